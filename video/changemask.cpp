// Change-mask application: the plain kind and the row-copy kind on a Picture,
// and the plain kind straight onto the screen.
//
// All three walk spans of mask bytes with one routine. The portable one skips
// zero mask bytes with one test (eight zero bytes, 64 pixels, at a time),
// copies eight change bytes for 0xFF, and takes the pixels of any other value
// from the MaskStepTable, one lookup per byte.
//
// The SSSE3 and AVX2 routines look at 16 or 32 mask bytes at once: a run of
// zero bytes costs one compare, a run of full bytes is one straight copy, and
// every pair (SSSE3) or quad (AVX2) of mask bytes that is neither expands 16
// or 32 change bytes with one byte shuffle. The shuffle control of a pixel is
// its rank among the set pixels, a prefix sum of the mask bits spread to
// bytes; the result is blended over the old pixels under the mask bits, so a
// pixel whose bit is clear gets its own value back. A shuffle loads 32 change
// bytes at most; it is used only where the rest of the mask still asks for at
// least that many (vectorLimit), so no byte past the last change byte is read.
#include "video/changemask.h"

#include <immintrin.h>

#include <cstring>

#include "display/picture.h"
#include "platform/platform.h"
#include "video/changemask_simd.h"

namespace zoe {

MaskStepTable maskSteps;

namespace {

// Applies `bytes` mask bytes to the pixels from `dst`; returns the change
// bytes that follow the ones used. A vector step may start at mask byte i
// of the span only when i < vectorBytes (see vectorLimit).
using SpanFn = const uint8_t* (*)(uint8_t* dst, const uint8_t* mask, uint32_t bytes,
                                  const uint8_t* changes, int32_t vectorBytes);

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One mask byte, by the table.
inline __attribute__((always_inline)) const uint8_t* stepByte(uint8_t* dst, uint8_t v,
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

const uint8_t* spanPortable(uint8_t* dst, const uint8_t* mask, uint32_t bytes,
                            const uint8_t* changes, int32_t) {
    uint32_t i = 0;
    while (i < bytes) {
        if (i + 8 <= bytes && load64(mask + i) == 0) {
            i += 8;
            continue;
        }
        const uint8_t v = mask[i];
        if (v) changes = stepByte(dst + 8 * i, v, changes);
        ++i;
    }
    return changes;
}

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
    const __m128i fresh = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(changes)), control);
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
        const uint32_t zeroPairs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        if (zeroPairs == 0xFFFF) continue;
        const uint32_t fullPairs = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, full)));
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
                changes = pairSsse3(d, static_cast<uint32_t>(mask[at] | (mask[at + 1] << 8)), changes);
            } else {
                if (mask[at]) changes = stepByte(d, mask[at], changes);
                if (mask[at + 1]) changes = stepByte(d + 8, mask[at + 1], changes);
            }
        }
    }
    for (; i + 2 <= bytes; i += 2) {
        const uint32_t m2 = static_cast<uint32_t>(mask[i] | (mask[i + 1] << 8));
        uint8_t* d = dst + 8 * i;
        if (m2 == 0) continue;
        if (m2 == 0xFFFF) {
            std::memcpy(d, changes, 16);
            changes += 16;
        } else if (static_cast<int32_t>(i) < vectorBytes) {
            changes = pairSsse3(d, m2, changes);
        } else {
            if (mask[i]) changes = stepByte(d, mask[i], changes);
            if (mask[i + 1]) changes = stepByte(d + 8, mask[i + 1], changes);
        }
    }
    for (; i < bytes; ++i)
        if (mask[i]) changes = stepByte(dst + 8 * i, mask[i], changes);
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
        if (live == 0xFF && fullQuads == 0 && static_cast<int32_t>(i + 28) < vectorBytes) {
            // Every quad mixed, as in noisy pictures: eight expansions in a row.
            for (uint32_t q = 0; q < 8; ++q)
                changes = quadAvx2(dst + 8 * (i + 4 * q), load32(mask + i + 4 * q), changes);
            continue;
        }
        while (live) {
            const uint32_t q = static_cast<uint32_t>(__builtin_ctz(live));
            live &= live - 1;
            const uint32_t at = i + 4 * q;
            uint8_t* d = dst + 8 * at;
            if (fullQuads & (1u << q)) {
                std::memcpy(d, changes, 32);
                changes += 32;
            } else if (static_cast<int32_t>(at) < vectorBytes) {
                changes = quadAvx2(d, load32(mask + at), changes);
            } else {
                for (uint32_t k = 0; k < 4; ++k)
                    if (mask[at + k]) changes = stepByte(d + 8 * k, mask[at + k], changes);
            }
        }
    }
    // The rest (and rows shorter than a chunk): eight bytes, then four, at a
    // time.
    for (; i + 8 <= bytes; i += 8) {
        const uint64_t m8 = load64(mask + i);
        if (m8 == 0) continue;
        if (m8 == ~0ull) {
            std::memcpy(dst + 8 * i, changes, 64);
            changes += 64;
            continue;
        }
        for (uint32_t at = i; at < i + 8; at += 4) {
            const uint32_t m4 = load32(mask + at);
            uint8_t* d = dst + 8 * at;
            if (m4 == 0) continue;
            if (m4 == 0xFFFFFFFFu) {
                std::memcpy(d, changes, 32);
                changes += 32;
            } else if (static_cast<int32_t>(at) < vectorBytes) {
                changes = quadAvx2(d, m4, changes);
            } else {
                for (uint32_t k = 0; k < 4; ++k)
                    if (mask[at + k]) changes = stepByte(d + 8 * k, mask[at + k], changes);
            }
        }
    }
    for (; i + 4 <= bytes; i += 4) {
        const uint32_t m4 = load32(mask + i);
        uint8_t* d = dst + 8 * i;
        if (m4 == 0) continue;
        if (m4 == 0xFFFFFFFFu) {
            std::memcpy(d, changes, 32);
            changes += 32;
        } else if (static_cast<int32_t>(i) < vectorBytes) {
            changes = quadAvx2(d, m4, changes);
        } else {
            for (uint32_t k = 0; k < 4; ++k)
                if (mask[i + k]) changes = stepByte(d + 8 * k, mask[i + k], changes);
        }
    }
    for (; i < bytes; ++i)
        if (mask[i]) changes = stepByte(dst + 8 * i, mask[i], changes);
    return changes;
}

bool supports(MaskPath path) {
    __builtin_cpu_init();
    switch (path) {
        case MaskPath::portable: return true;
        case MaskPath::ssse3: return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
        case MaskPath::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }
    return false;
}

SpanFn spanFor(MaskPath path) {
    switch (path) {
        case MaskPath::ssse3: return spanSsse3;
        case MaskPath::avx2: return spanAvx2;
        default: return spanPortable;
    }
}

MaskPath chosenPath = bestMaskPath();
SpanFn span = spanFor(chosenPath);

uint32_t countPortable(const uint8_t* mask, uint32_t bytes) {
    uint32_t total = 0, i = 0;
    for (; i + 8 <= bytes; i += 8) total += static_cast<uint32_t>(__builtin_popcountll(load64(mask + i)));
    for (; i < bytes; ++i) total += static_cast<uint32_t>(__builtin_popcount(mask[i]));
    return total;
}

__attribute__((target("popcnt"))) uint32_t countPopcnt(const uint8_t* mask, uint32_t bytes) {
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0;
    uint32_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        t0 += static_cast<uint64_t>(__builtin_popcountll(load64(mask + i)));
        t1 += static_cast<uint64_t>(__builtin_popcountll(load64(mask + i + 8)));
        t2 += static_cast<uint64_t>(__builtin_popcountll(load64(mask + i + 16)));
        t3 += static_cast<uint64_t>(__builtin_popcountll(load64(mask + i + 24)));
    }
    for (; i + 8 <= bytes; i += 8) t0 += static_cast<uint64_t>(__builtin_popcountll(load64(mask + i)));
    for (; i < bytes; ++i) t0 += static_cast<uint64_t>(__builtin_popcount(mask[i]));
    return static_cast<uint32_t>(t0 + t1 + t2 + t3);
}

const bool havePopcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));

// A vector step loads up to 32 change bytes from the first one its mask bytes
// use. It may start at mask byte i when the mask bytes from i on ask for at
// least 32 change bytes; the result is one past the last such i (0 when
// none). Found from the end of the mask, so it costs little unless the end
// is nearly empty.
int32_t vectorLimit(const uint8_t* mask, uint32_t bytes) {
    uint32_t bits = 0, i = bytes;
    while (i >= 8) {
        const uint32_t more = static_cast<uint32_t>(__builtin_popcountll(load64(mask + i - 8)));
        if (bits + more >= 32) break;
        bits += more;
        i -= 8;
    }
    while (i > 0) {
        --i;
        bits += static_cast<uint32_t>(__builtin_popcount(mask[i]));
        if (bits >= 32) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

}  // namespace

MaskPath bestMaskPath() {
    if (supports(MaskPath::avx2)) return MaskPath::avx2;
    if (supports(MaskPath::ssse3)) return MaskPath::ssse3;
    return MaskPath::portable;
}

bool selectMaskPath(MaskPath path) {
    if (!supports(path)) return false;
    chosenPath = path;
    span = spanFor(path);
    return true;
}

MaskPath currentMaskPath() { return chosenPath; }

void buildMaskSteps() {
    for (int v = 0; v < 256; ++v) {
        uint8_t n = 0;
        for (int pixel = 0; pixel < 8; ++pixel) maskSteps.positions[v][pixel] = 0;
        for (int pixel = 0; pixel < 8; ++pixel)
            if (v & (0x80 >> pixel)) maskSteps.positions[v][n++] = static_cast<uint8_t>(pixel);
        maskSteps.setBits[v] = n;
    }
    maskSteps.ready = true;
}

uint32_t plainMaskBytes(uint16_t width, uint16_t height) {
    return static_cast<uint16_t>(width * height) / 8u;
}

uint32_t rowMaskBytes(uint16_t width, uint16_t height) {
    return static_cast<uint32_t>(height) * (width / 8u);
}

uint32_t countMaskBits(const uint8_t* mask, uint32_t bytes) {
    return havePopcnt ? countPopcnt(mask, bytes) : countPortable(mask, bytes);
}

void applyChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t bytes = plainMaskBytes(pictureWidth(picture), pictureHeight(picture));
    span(picturePixels(picture), mask, bytes, changes, vectorLimit(mask, bytes));
}

void applyRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return;
    const uint32_t rowBytes = width / 8;
    int32_t vectorBytes = vectorLimit(mask, rowBytes * height);
    uint8_t* row = picturePixels(picture);
    for (uint32_t r = 0; r < height; ++r, row += width, mask += rowBytes) {
        if (r > 0) std::memcpy(row, row - width, width);
        changes = span(row, mask, rowBytes, changes, vectorBytes);
        vectorBytes -= static_cast<int32_t>(rowBytes);
    }
}

void drawChangeMask(const uint8_t* picture, const uint8_t* mask, const uint8_t* changes, int16_t x,
                    int16_t y) {
    if (!maskSteps.ready) return;
    const int width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return;
    if (x < 0 || y < 0 || x + width > platform::kScreenWidth || y + height > platform::kScreenHeight)
        return;
    const uint32_t rowBytes = static_cast<uint32_t>(width) / 8;
    int32_t vectorBytes = vectorLimit(mask, rowBytes * static_cast<uint32_t>(height));
    uint8_t* row = platform::screenMemory() + y * platform::kScreenWidth + x;
    for (int r = 0; r < height; ++r, row += platform::kScreenWidth, mask += rowBytes) {
        changes = span(row, mask, rowBytes, changes, vectorBytes);
        vectorBytes -= static_cast<int32_t>(rowBytes);
    }
}

}  // namespace zoe
