// The change-mask appliers' WebAssembly SIMD path.
//
// Mask bytes are looked at 16 at a time (128 pixels): a run of zero bytes
// costs one test, a run of full bytes is one straight copy, and every pair of
// mask bytes that is neither expands 16 change bytes with one byte swizzle.
// The swizzle index of a pixel is its rank among the set pixels, a prefix sum
// of the mask bits spread to bytes; the result is blended over the old pixels
// under the mask bits, so a pixel whose bit is clear gets its own value back.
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

// The 16 bytes of `x` moved up by one, two, four and eight lanes, zeros
// coming in at lane 0.
inline v128_t up1(v128_t x) {
    return wasm_i8x16_shuffle(wasm_i64x2_const(0, 0), x, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                              26, 27, 28, 29, 30);
}
inline v128_t up2(v128_t x) {
    return wasm_i8x16_shuffle(wasm_i64x2_const(0, 0), x, 0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                              25, 26, 27, 28, 29);
}
inline v128_t up4(v128_t x) {
    return wasm_i8x16_shuffle(wasm_i64x2_const(0, 0), x, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23,
                              24, 25, 26, 27);
}
inline v128_t up8(v128_t x) {
    return wasm_i8x16_shuffle(wasm_i64x2_const(0, 0), x, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20,
                              21, 22, 23);
}

// 16 pixels under a mixed mask pair `m2` (its low byte the first eight).
inline const uint8_t* pairWasm(uint8_t* d, uint32_t m2, const uint8_t* changes) {
    const v128_t both = wasm_i16x8_splat(static_cast<int16_t>(m2));
    const v128_t m = wasm_i8x16_shuffle(both, both, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const v128_t bits = wasm_i64x2_splat(0x0102040810204080ll);
    const v128_t sel = wasm_i8x16_eq(wasm_v128_and(m, bits), bits);
    // Inclusive prefix sum of sel (-1 per set pixel); its complement is the
    // rank of each set pixel.
    v128_t x = wasm_i8x16_add(sel, up1(sel));
    x = wasm_i8x16_add(x, up2(x));
    x = wasm_i8x16_add(x, up4(x));
    x = wasm_i8x16_add(x, up8(x));
    const v128_t fresh = wasm_i8x16_swizzle(wasm_v128_load(changes), wasm_v128_not(x));
    wasm_v128_store(d, wasm_v128_bitselect(fresh, wasm_v128_load(d), sel));
    return changes + __builtin_popcount(m2);
}

// One mixed, full or zero pair at mask byte `at`.
inline const uint8_t* stepPair(uint8_t* d, const uint8_t* mask, uint32_t at, const uint8_t* changes,
                               int32_t vectorBytes) {
    const uint32_t m2 = readWord(mask + at);
    if (m2 == 0) return changes;
    if (m2 == 0xFFFF) {
        std::memcpy(d, changes, 16);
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
            std::memcpy(dst + 8 * i, changes, 128);
            changes += 128;
            continue;
        }
        uint32_t live = ~wasm_i16x8_bitmask(wasm_i16x8_eq(v, zero)) & 0xFF;
        while (live) {
            const uint32_t pair = static_cast<uint32_t>(__builtin_ctz(live));
            live &= live - 1;
            const uint32_t at = i + 2 * pair;
            uint8_t* d = dst + 8 * at;
            if (fullPairs & (1u << pair)) {
                std::memcpy(d, changes, 16);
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
