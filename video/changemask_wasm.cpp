// The change-mask appliers' WebAssembly SIMD path.
//
// Mask bytes are looked at 16 at a time (128 pixels): a run of zero bytes
// costs one test, a run of full bytes is one straight copy, and every pair of
// mask bytes that is neither expands 16 change bytes with one byte swizzle.
// The swizzle index of a pixel is its rank among the set pixels, from a table
// of each mask byte's ranks; the result is blended over the old pixels, so a
// pixel whose bit is clear gets its own value back.
// A swizzle loads 16 change bytes; it is used only where the rest of the mask
// still asks for at least 32 (the vector limit), so no byte past the last
// change byte is read.
#include <wasm_simd128.h>

#include <cstring>

#include "base/words.h"
#include "display/cpu.h"
#include "video/changemask_paths.h"

namespace zoe {

namespace {

// For each mask byte, the swizzle index of its eight pixels: a set pixel's
// rank among the byte's set pixels, 0x80 for a clear one (a swizzle gives 0
// there, and the index's top bit marks the pixel to keep).
struct RankTable {
    uint64_t index[256];
};
constexpr RankTable makeRanks() {
    RankTable t{};
    for (int v = 0; v < 256; ++v) {
        uint64_t lanes = 0;
        int rank = 0;
        for (int pixel = 0; pixel < 8; ++pixel) {
            const uint64_t lane = v & (0x80 >> pixel) ? rank++ : 0x80;
            lanes |= lane << (8 * pixel);
        }
        t.index[v] = lanes;
    }
    return t;
}
constexpr RankTable kRanks = makeRanks();

// 16 pixels under a mixed mask pair `m2` (its low byte the first eight): the
// second byte's ranks follow the first byte's set pixels (its clear pixels'
// 0x80 stays at 0x80 or more).
inline const uint8_t* pairWasm(uint8_t* d, uint32_t m2, const uint8_t* changes) {
    const uint32_t first = m2 & 0xFF, second = m2 >> 8;
    const uint32_t before = static_cast<uint32_t>(__builtin_popcount(first));
    const v128_t index = wasm_i64x2_make(
        static_cast<int64_t>(kRanks.index[first]),
        static_cast<int64_t>(kRanks.index[second] + before * 0x0101010101010101ull));
    const v128_t fresh = wasm_i8x16_swizzle(wasm_v128_load(changes), index);
    const v128_t keep = wasm_i8x16_shr(index, 7);
    wasm_v128_store(d, wasm_v128_or(fresh, wasm_v128_and(wasm_v128_load(d), keep)));
    return changes + before + __builtin_popcount(second);
}

// One mixed, full or zero pair at mask byte `at`.
inline const uint8_t* stepPair(uint8_t* d, const uint8_t* mask, uint32_t at, const uint8_t* changes,
                               int32_t vectorBytes) {
    const uint32_t m2 = readWord(mask + at);
    if (m2 == 0) return changes;
    if (m2 == 0xFFFF) {
        wasm_v128_store(d, wasm_v128_load(changes));
        return changes + 16;
    }
    if (static_cast<int32_t>(at) < vectorBytes) return pairWasm(d, m2, changes);
    if (mask[at]) changes = stepMaskByte(d, mask[at], changes);
    if (mask[at + 1]) changes = stepMaskByte(d + 8, mask[at + 1], changes);
    return changes;
}

const uint8_t* spanWasm(uint8_t* dst, const uint8_t* mask, uint32_t bytes, const uint8_t* changes,
                        int32_t vectorBytes) {
    const v128_t zero = wasm_i64x2_const(0, 0);
    const v128_t full = wasm_i64x2_const(-1, -1);
    uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const v128_t v = wasm_v128_load(mask + i);
        if (!wasm_v128_any_true(v)) continue;
        const uint32_t fullPairs = wasm_i16x8_bitmask(wasm_i16x8_eq(v, full));
        if (fullPairs == 0xFF) {
            for (uint32_t k = 0; k < 128; k += 16)
                wasm_v128_store(dst + 8 * i + k, wasm_v128_load(changes + k));
            changes += 128;
            continue;
        }
        uint32_t live = ~wasm_i16x8_bitmask(wasm_i16x8_eq(v, zero)) & 0xFF;
        if (live == 0xFF && static_cast<int32_t>(i + 14) < vectorBytes) {
            // No zero pair, as in noisy pictures: eight expansions in a row
            // (a full pair expands to a straight copy), with no branch on
            // what each pair holds.
            for (uint32_t k = 0; k < 16; k += 2)
                changes = pairWasm(dst + 8 * (i + k), readWord(mask + i + k), changes);
            continue;
        }
        while (live) {
            const uint32_t pair = static_cast<uint32_t>(__builtin_ctz(live));
            live &= live - 1;
            const uint32_t at = i + 2 * pair;
            uint8_t* d = dst + 8 * at;
            if (fullPairs & (1u << pair)) {
                wasm_v128_store(d, wasm_v128_load(changes));
                changes += 16;
            } else {
                changes = stepPair(d, mask, at, changes, vectorBytes);
            }
        }
    }
    for (; i + 2 <= bytes; i += 2) changes = stepPair(dst + 8 * i, mask, i, changes, vectorBytes);
    for (; i < bytes; ++i)
        if (mask[i]) changes = stepMaskByte(dst + 8 * i, mask[i], changes);
    return changes;
}

uint32_t countWasm(const uint8_t* mask, uint32_t bytes) { return countBitsBody(mask, bytes); }

uint32_t vectorLimitWasm(const uint8_t* mask, uint32_t bytes) {
    return vectorLimitBody(mask, bytes);
}

// One load and two stores for every 16 bytes.
void copyRowTwiceWasm(uint8_t* to, uint8_t* also, const uint8_t* from, uint32_t width) {
    uint32_t i = 0;
    for (; i + 16 <= width; i += 16) {
        const v128_t v = wasm_v128_load(from + i);
        wasm_v128_store(to + i, v);
        wasm_v128_store(also + i, v);
    }
    for (; i < width; i += 8) {
        const uint64_t v = loadMask64(from + i);
        std::memcpy(to + i, &v, 8);
        std::memcpy(also + i, &v, 8);
    }
}

}  // namespace

bool wasmMaskRoutines(MaskPath path, MaskRoutines* routines) {
    if (path != MaskPath::WasmSimd || !cpuFeatures().simd128) return false;
    *routines = MaskRoutines{path, spanWasm, vectorLimitWasm, countWasm, copyRowTwiceWasm};
    return true;
}

}  // namespace zoe
