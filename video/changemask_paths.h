// The change-mask appliers' paths (see display/cpu.h): the portable path,
// the SSSE3 and AVX2 ones and the WebAssembly SIMD one give the same bytes.
// The x86 routines are in changemask_x86.cpp, the WebAssembly ones in
// changemask_wasm.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "video/changemask.h"

namespace zoe {

enum class MaskPath : uint8_t { Portable, Ssse3, Avx2, WasmSimd };

// The fastest path this processor supports.
MaskPath bestMaskPath();
// Makes the appliers and the bit count use `path`; false (and no change) when
// the processor or the build lacks it.
bool selectMaskPath(MaskPath path);
MaskPath currentMaskPath();

// Applies `bytes` mask bytes to the pixels from `dst`; returns the change
// bytes that follow the ones used. A vector step may start at mask byte i of
// the span only when i < vectorBytes (see MaskRoutines::vectorLimit).
using MaskSpanFn = const uint8_t* (*)(uint8_t* dst, const uint8_t* mask, uint32_t bytes,
                                      const uint8_t* changes, int32_t vectorBytes);
using MaskCountFn = uint32_t (*)(const uint8_t* mask, uint32_t bytes);
// Copies `width` bytes (a multiple of 8) from `from` to both `to` and `also`.
using RowCopyFn = void (*)(uint8_t* to, uint8_t* also, const uint8_t* from, uint32_t width);

struct MaskRoutines {
    MaskPath path;
    MaskSpanFn span;
    // One past the last mask byte at which a vector step may start: a vector
    // step loads up to 32 change bytes from the first one its mask bytes use,
    // so it may start at mask byte i when the mask bytes from i on ask for at
    // least 32 change bytes. 0 for a path without vector steps.
    MaskCountFn vectorLimit;
    MaskCountFn countBits;   // the set bits of the mask bytes
    RowCopyFn copyRowTwice;  // a row-copy row with no change, to the picture and the screen
};

// The portable row copy, which the SSSE3 path uses too.
void copyRowTwicePortable(uint8_t* to, uint8_t* also, const uint8_t* from, uint32_t width);

// Fills `routines` with the x86 path's routines when the processor has what
// it needs; false otherwise (changemask_x86.cpp).
bool x86MaskRoutines(MaskPath path, MaskRoutines* routines);
// The same for the WebAssembly SIMD path (changemask_wasm.cpp).
bool wasmMaskRoutines(MaskPath path, MaskRoutines* routines);

// Shared by the paths.
inline uint64_t loadMask64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t loadMask32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One mask byte, by the MaskStepTable.
inline __attribute__((always_inline)) const uint8_t* stepMaskByte(uint8_t* dst, uint8_t v,
                                                                  const uint8_t* changes) {
    if (v == 0xFF) {
        std::memcpy(dst, changes, 8);
        return changes + 8;
    }
    const uint32_t n = maskSteps.setBits[v];
    const uint8_t* at = maskSteps.positions[v];
    for (uint32_t k = 0; k < n; ++k) dst[at[k]] = changes[k];
    return changes + n;
}

// The set bits of `bytes` mask bytes, eight bytes at a time.
inline __attribute__((always_inline)) uint32_t countBitsBody(const uint8_t* mask, uint32_t bytes) {
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    uint32_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        t0 += static_cast<uint64_t>(__builtin_popcountll(loadMask64(mask + i)));
        t1 += static_cast<uint64_t>(__builtin_popcountll(loadMask64(mask + i + 8)));
        t2 += static_cast<uint64_t>(__builtin_popcountll(loadMask64(mask + i + 16)));
        t3 += static_cast<uint64_t>(__builtin_popcountll(loadMask64(mask + i + 24)));
    }
    for (; i + 8 <= bytes; i += 8)
        t0 += static_cast<uint64_t>(__builtin_popcountll(loadMask64(mask + i)));
    for (; i < bytes; ++i) t0 += static_cast<uint64_t>(__builtin_popcount(mask[i]));
    return static_cast<uint32_t>(t0 + t1 + t2 + t3);
}

// The vector limit (MaskRoutines::vectorLimit) of `bytes` mask bytes, found
// from the end of the mask, so it costs little unless the end is nearly
// empty.
inline __attribute__((always_inline)) uint32_t vectorLimitBody(const uint8_t* mask,
                                                               uint32_t bytes) {
    uint32_t bits = 0, i = bytes;
    while (i >= 32) {
        const uint32_t more = countBitsBody(mask + i - 32, 32);
        if (bits + more >= 32) break;
        bits += more;
        i -= 32;
    }
    while (i >= 8) {
        const uint32_t more = static_cast<uint32_t>(__builtin_popcountll(loadMask64(mask + i - 8)));
        if (bits + more >= 32) break;
        bits += more;
        i -= 8;
    }
    while (i > 0) {
        --i;
        bits += static_cast<uint32_t>(__builtin_popcount(mask[i]));
        if (bits >= 32) return i + 1;
    }
    return 0;
}

}  // namespace zoe
