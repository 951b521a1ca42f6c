// The change-mask appliers' SSSE3 and AVX2 paths and the POPCNT bit count.
//
// The SSSE3 and AVX2 routines look at 16 or 32 mask bytes at once: a run of
// zero bytes costs one compare, a run of full bytes is one straight copy, and
// every pair (SSSE3) or quad (AVX2) of mask bytes that is neither expands 16
// or 32 change bytes with one byte shuffle. The shuffle control of a pixel is
// its rank among the set pixels, a prefix sum of the mask bits spread to
// bytes; the result is blended over the old pixels under the mask bits, so a
// pixel whose bit is clear gets its own value back. A shuffle loads 32 change
// bytes at most; it is used only where the rest of the mask still asks for at
// least that many (the vector limit), so no byte past the last change byte is
// read.
#include <immintrin.h>

#include "base/words.h"
#include "display/cpu.h"
#include "video/changemask_paths.h"

namespace zoe {

namespace {

// 16 pixels under a mixed mask pair `m2`, as the quads below.
__attribute__((target("ssse3,popcnt"))) inline const uint8_t* pairSsse3(uint8_t* d, uint32_t m2,
                                                                        const uint8_t* changes) {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_set1_epi64x(0x0102040810204080ll);
    const __m128i m = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(m2)), spread);
    const __m128i sel = _mm_cmpeq_epi8(_mm_and_si128(m, bits), bits);
    __m128i x = _mm_add_epi8(sel, _mm_slli_si128(sel, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    const __m128i control = _mm_xor_si128(x, _mm_set1_epi8(-1));
    const __m128i fresh =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(changes)), control);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(_mm_and_si128(sel, fresh), _mm_andnot_si128(sel, old)));
    return changes + __builtin_popcount(m2);
}

__attribute__((target("ssse3,popcnt"))) const uint8_t* spanSsse3(uint8_t* dst, const uint8_t* mask,
                                                                 uint32_t bytes,
                                                                 const uint8_t* changes,
                                                                 int32_t vectorBytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(-1);
    uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        const uint32_t zeroPairs =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        if (zeroPairs == 0xFFFF) continue;
        const uint32_t fullPairs =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, full)));
        if (fullPairs == 0xFFFF) {
            std::memcpy(dst + 8 * i, changes, 128);
            changes += 128;
            continue;
        }
        uint32_t live = ~zeroPairs & 0x5555;
        while (live) {
            const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(live));
            live &= live - 1;
            const uint32_t at = i + bit;  // bit 2p stands for the pair at byte 2p
            uint8_t* d = dst + 8 * at;
            if (fullPairs & (1u << bit)) {
                std::memcpy(d, changes, 16);
                changes += 16;
            } else if (static_cast<int32_t>(at) < vectorBytes) {
                changes = pairSsse3(d, readWord(mask + at), changes);
            } else {
                if (mask[at]) changes = stepMaskByte(d, mask[at], changes);
                if (mask[at + 1]) changes = stepMaskByte(d + 8, mask[at + 1], changes);
            }
        }
    }
    for (; i + 2 <= bytes; i += 2) {
        const uint32_t m2 = readWord(mask + i);
        uint8_t* d = dst + 8 * i;
        if (m2 == 0) continue;
        if (m2 == 0xFFFF) {
            std::memcpy(d, changes, 16);
            changes += 16;
        } else if (static_cast<int32_t>(i) < vectorBytes) {
            changes = pairSsse3(d, m2, changes);
        } else {
            if (mask[i]) changes = stepMaskByte(d, mask[i], changes);
            if (mask[i + 1]) changes = stepMaskByte(d + 8, mask[i + 1], changes);
        }
    }
    for (; i < bytes; ++i)
        if (mask[i]) changes = stepMaskByte(dst + 8 * i, mask[i], changes);
    return changes;
}

// 32 pixels under a mixed mask quad `m4` (its first byte the first eight
// pixels): the shuffle control of each pixel is its rank among the set
// pixels of its 16, a prefix sum of the expanded mask bits.
__attribute__((target("avx2,popcnt"))) inline const uint8_t* quadAvx2(uint8_t* d, uint32_t m4,
                                                                      const uint8_t* changes) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i m = _mm256_shuffle_epi8(_mm256_set1_epi32(int(m4)), spread);
    const __m256i sel = _mm256_cmpeq_epi8(_mm256_and_si256(m, bits), bits);
    // Inclusive prefix sum of sel (-1 per set pixel) within each 16 pixels;
    // its complement is the rank of each set pixel.
    __m256i x = _mm256_add_epi8(sel, _mm256_slli_si256(sel, 1));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
    const __m256i control = _mm256_xor_si256(x, _mm256_set1_epi8(-1));
    const uint32_t low = static_cast<uint32_t>(__builtin_popcount(m4 & 0xFFFF));
    const __m256i src = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(changes + low),
                                            reinterpret_cast<const __m128i*>(changes));
    const __m256i fresh = _mm256_shuffle_epi8(src, control);
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(old, fresh, sel));
    return changes + __builtin_popcount(m4);
}

// Mask bytes are looked at 32 at a time (256 pixels): a chunk of zero bytes
// costs one compare; otherwise its quads of four bytes are visited, a zero
// quad skipped, a full one copied, a mixed one expanded. Quads starting at
// or after `vectorBytes` are done byte by byte, so that no change byte past
// the last is loaded.
__attribute__((target("avx2,popcnt,bmi"))) const uint8_t* spanAvx2(uint8_t* dst,
                                                                   const uint8_t* mask,
                                                                   uint32_t bytes,
                                                                   const uint8_t* changes,
                                                                   int32_t vectorBytes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi8(-1);
    uint32_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + i));
        uint32_t zeroQuads = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero))));
        if (zeroQuads == 0xFF) continue;
        const uint32_t fullQuads = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, full))));
        if (fullQuads == 0xFF) {
            std::memcpy(dst + 8 * i, changes, 256);
            changes += 256;
            continue;
        }
        uint32_t live = ~zeroQuads & 0xFF;
        if (live == 0xFF && static_cast<int32_t>(i + 28) < vectorBytes) {
            // No zero quad, as in noisy pictures: eight expansions in a row
            // (a full quad expands to a straight copy), with no branch on
            // what each quad holds.
            for (uint32_t q = 0; q < 8; ++q)
                changes = quadAvx2(dst + 8 * (i + 4 * q), loadMask32(mask + i + 4 * q), changes);
            continue;
        }
        while (live) {
            const uint32_t q = static_cast<uint32_t>(__builtin_ctz(live));
            live &= live - 1;
            const uint32_t at = i + 4 * q;
            uint8_t* d = dst + 8 * at;
            // A chunk with zero quads holds clustered changes, whose full
            // quads come in runs: a straight copy, on a branch that is
            // foreseen, costs much less than an expansion.
            if (fullQuads & (1u << q)) {
                std::memcpy(d, changes, 32);
                changes += 32;
            } else if (static_cast<int32_t>(at) < vectorBytes) {
                changes = quadAvx2(d, loadMask32(mask + at), changes);
            } else {
                for (uint32_t k = 0; k < 4; ++k)
                    if (mask[at + k]) changes = stepMaskByte(d + 8 * k, mask[at + k], changes);
            }
        }
    }
    // The rest (and rows shorter than a chunk): eight bytes, then four, at a
    // time.
    for (; i + 8 <= bytes; i += 8) {
        const uint64_t m8 = loadMask64(mask + i);
        if (m8 == 0) continue;
        if (m8 == ~0ull) {
            std::memcpy(dst + 8 * i, changes, 64);
            changes += 64;
            continue;
        }
        for (uint32_t at = i; at < i + 8; at += 4) {
            const uint32_t m4 = loadMask32(mask + at);
            uint8_t* d = dst + 8 * at;
            if (m4 == 0) continue;
            if (m4 == 0xFFFFFFFFu) {
                std::memcpy(d, changes, 32);
                changes += 32;
            } else if (static_cast<int32_t>(at) < vectorBytes) {
                changes = quadAvx2(d, m4, changes);
            } else {
                for (uint32_t k = 0; k < 4; ++k)
                    if (mask[at + k]) changes = stepMaskByte(d + 8 * k, mask[at + k], changes);
            }
        }
    }
    for (; i + 4 <= bytes; i += 4) {
        const uint32_t m4 = loadMask32(mask + i);
        uint8_t* d = dst + 8 * i;
        if (m4 == 0) continue;
        if (m4 == 0xFFFFFFFFu) {
            std::memcpy(d, changes, 32);
            changes += 32;
        } else if (static_cast<int32_t>(i) < vectorBytes) {
            changes = quadAvx2(d, m4, changes);
        } else {
            for (uint32_t k = 0; k < 4; ++k)
                if (mask[i + k]) changes = stepMaskByte(d + 8 * k, mask[i + k], changes);
        }
    }
    for (; i < bytes; ++i)
        if (mask[i]) changes = stepMaskByte(dst + 8 * i, mask[i], changes);
    return changes;
}

__attribute__((target("popcnt"))) uint32_t countPopcnt(const uint8_t* mask, uint32_t bytes) {
    return countBitsBody(mask, bytes);
}

__attribute__((target("popcnt"))) uint32_t vectorLimitPopcnt(const uint8_t* mask, uint32_t bytes) {
    return vectorLimitBody(mask, bytes);
}

// One load and two stores for every 32 bytes.
__attribute__((target("avx2"))) void copyRowTwiceAvx2(uint8_t* to, uint8_t* also,
                                                      const uint8_t* from, uint32_t width) {
    uint32_t i = 0;
    for (; i + 32 <= width; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(also + i), v);
    }
    for (; i < width; i += 8) {
        const uint64_t v = loadMask64(from + i);
        std::memcpy(to + i, &v, 8);
        std::memcpy(also + i, &v, 8);
    }
}

}  // namespace

bool x86MaskRoutines(MaskPath path, MaskRoutines* routines) {
    const CpuFeatures& cpu = cpuFeatures();
    switch (path) {
        case MaskPath::Ssse3:
            if (!cpu.ssse3 || !cpu.popcnt) return false;
            *routines =
                MaskRoutines{path, spanSsse3, vectorLimitPopcnt, countPopcnt, copyRowTwicePortable};
            return true;
        case MaskPath::Avx2:
            if (!cpu.avx2 || !cpu.popcnt || !cpu.bmi) return false;
            *routines =
                MaskRoutines{path, spanAvx2, vectorLimitPopcnt, countPopcnt, copyRowTwiceAvx2};
            return true;
        case MaskPath::Portable:
        case MaskPath::WasmSimd: break;
    }
    return false;
}

}  // namespace zoe
