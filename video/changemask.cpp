// Change-mask application: the plain kind and the row-copy kind on a Picture,
// and the plain kind straight onto the screen.
//
// All three walk spans of mask bytes with one routine. A zero mask byte is
// skipped with one test (eight zero bytes, 64 pixels, at a time); 0xFF copies
// eight change bytes; any other value takes the positions of its set bits from
// the MaskStepTable, one lookup per byte. The SSSE3 and AVX2 paths expand 16
// or 32 change bytes at a time with a byte shuffle whose control comes from
// the table, then blend them over the old pixels under the mask bits, so a
// pixel whose bit is clear gets its own value back. They only load change
// bytes that exist: each applier counts the set bits of its mask once, and
// near the end of the change bytes the spans finish byte by byte.
#include "video/changemask.h"

#include <immintrin.h>

#include <cstring>

#include "display/picture.h"
#include "platform/platform.h"
#include "video/changemask_simd.h"

namespace zoe {

MaskStepTable maskSteps;

namespace {

using SpanFn = const uint8_t* (*)(uint8_t* dst, const uint8_t* mask, uint32_t bytes,
                                  const uint8_t* changes, const uint8_t* changesEnd);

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
                            const uint8_t* changes, const uint8_t*) {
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

constexpr uint64_t kByteOnes = 0x0101010101010101ull;

__attribute__((target("ssse3,popcnt"))) const uint8_t* spanSsse3(uint8_t* dst,
                                                                 const uint8_t* mask,
                                                                 uint32_t bytes,
                                                                 const uint8_t* changes,
                                                                 const uint8_t* changesEnd) {
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_setr_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40,
                                       0x20, 0x10, 8, 4, 2, 1);
    uint32_t i = 0;
    while (i < bytes) {
        if (i + 8 <= bytes && load64(mask + i) == 0) {
            i += 8;
            continue;
        }
        if (i + 2 <= bytes && changes + 16 <= changesEnd) {
            const uint32_t m0 = mask[i], m1 = mask[i + 1];
            uint8_t* d = dst + 8 * i;
            if ((m0 & m1) == 0xFF) {
                std::memcpy(d, changes, 16);
                changes += 16;
            } else if (m0 | m1) {
                const uint32_t p0 = maskSteps.setBits[m0];
                const __m128i control = _mm_set_epi64x(
                    static_cast<long long>(maskSteps.shuffle[m1] + p0 * kByteOnes),
                    static_cast<long long>(maskSteps.shuffle[m0]));
                const __m128i fresh = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(changes)), control);
                const __m128i m = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(m0 | (m1 << 8))), spread);
                const __m128i sel = _mm_cmpeq_epi8(_mm_and_si128(m, bits), bits);
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                 _mm_or_si128(_mm_and_si128(sel, fresh), _mm_andnot_si128(sel, old)));
                changes += p0 + maskSteps.setBits[m1];
            }
            i += 2;
            continue;
        }
        const uint8_t v = mask[i];
        if (v) changes = stepByte(dst + 8 * i, v, changes);
        ++i;
    }
    return changes;
}

__attribute__((target("avx2,popcnt"))) const uint8_t* spanAvx2(uint8_t* dst, const uint8_t* mask,
                                                               uint32_t bytes,
                                                               const uint8_t* changes,
                                                               const uint8_t* changesEnd) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(0x0102040810204080ll);
    uint32_t i = 0;
    while (i < bytes) {
        if (i + 8 <= bytes) {
            const uint64_t m8 = load64(mask + i);
            if (m8 == 0) {
                i += 8;
                continue;
            }
            if (m8 == ~0ull) {
                std::memcpy(dst + 8 * i, changes, 64);
                changes += 64;
                i += 8;
                continue;
            }
        }
        if (i + 4 <= bytes && changes + 32 <= changesEnd) {
            const uint32_t m4 = load32(mask + i);
            uint8_t* d = dst + 8 * i;
            if (m4 == 0xFFFFFFFFu) {
                std::memcpy(d, changes, 32);
                changes += 32;
            } else if (m4) {
                const uint32_t m0 = m4 & 0xFF, m1 = (m4 >> 8) & 0xFF;
                const uint32_t m2 = (m4 >> 16) & 0xFF, m3 = m4 >> 24;
                const uint32_t p0 = maskSteps.setBits[m0];
                const uint32_t p01 = p0 + maskSteps.setBits[m1];
                const uint32_t p2 = maskSteps.setBits[m2];
                const __m128i cLo = _mm_set_epi64x(
                    static_cast<long long>(maskSteps.shuffle[m1] + p0 * kByteOnes),
                    static_cast<long long>(maskSteps.shuffle[m0]));
                const __m128i cHi = _mm_set_epi64x(
                    static_cast<long long>(maskSteps.shuffle[m3] + p2 * kByteOnes),
                    static_cast<long long>(maskSteps.shuffle[m2]));
                const __m256i control = _mm256_set_m128i(cHi, cLo);
                const __m256i src = _mm256_loadu2_m128i(
                    reinterpret_cast<const __m128i*>(changes + p01),
                    reinterpret_cast<const __m128i*>(changes));
                const __m256i fresh = _mm256_shuffle_epi8(src, control);
                const __m256i m = _mm256_shuffle_epi8(_mm256_set1_epi32(int(m4)), spread);
                const __m256i sel = _mm256_cmpeq_epi8(_mm256_and_si256(m, bits), bits);
                const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                                    _mm256_blendv_epi8(old, fresh, sel));
                changes += p01 + p2 + maskSteps.setBits[m3];
            }
            i += 4;
            continue;
        }
        const uint8_t v = mask[i];
        if (v) changes = stepByte(dst + 8 * i, v, changes);
        ++i;
    }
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
        uint64_t control = 0;
        for (int pixel = 0; pixel < 8; ++pixel) {
            maskSteps.positions[v][pixel] = 0;
        }
        for (int pixel = 0; pixel < 8; ++pixel) {
            if (v & (0x80 >> pixel)) {
                control |= static_cast<uint64_t>(n) << (8 * pixel);
                maskSteps.positions[v][n++] = static_cast<uint8_t>(pixel);
            }
        }
        maskSteps.setBits[v] = n;
        maskSteps.shuffle[v] = control;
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
    const uint8_t* changesEnd = changes + countMaskBits(mask, bytes);
    span(picturePixels(picture), mask, bytes, changes, changesEnd);
}

void applyRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return;
    const uint32_t rowBytes = width / 8;
    const uint8_t* changesEnd = changes + countMaskBits(mask, rowBytes * height);
    uint8_t* row = picturePixels(picture);
    for (uint32_t r = 0; r < height; ++r, row += width, mask += rowBytes) {
        if (r > 0) std::memcpy(row, row - width, width);
        changes = span(row, mask, rowBytes, changes, changesEnd);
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
    const uint8_t* changesEnd = changes + countMaskBits(mask, rowBytes * static_cast<uint32_t>(height));
    uint8_t* row = platform::screenMemory() + y * platform::kScreenWidth + x;
    for (int r = 0; r < height; ++r, row += platform::kScreenWidth, mask += rowBytes)
        changes = span(row, mask, rowBytes, changes, changesEnd);
}

}  // namespace zoe
