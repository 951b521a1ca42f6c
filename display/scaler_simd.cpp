// The shuffle stretcher: for every 16 output pixels the ColumnTable gives a
// source offset (its first entry) and a byte-shuffle control (each entry less
// that offset). When all 16 entries of a block lie within 16 bytes of its
// offset, which holds for every block at scales of 128 and more, a block is
// one unaligned load and one shuffle, stored straight onto the first screen
// row of the span, which the span's other rows then copy; where the screen's edges cut a block, the 16 outputs next to
// the edge are made with a control worked out from the ColumnTable on the
// spot, so that nothing left or right of the drawn pixels is touched.
// Otherwise the row goes to the portable stretcher.
#include <immintrin.h>

#include <cstring>

#include "display/scaler.h"
#include "display/scaler_simd.h"
#include "platform/platform.h"

namespace zoe {

namespace {

constexpr int kBlocks = kScalerLine / 16;
alignas(32) uint8_t blockControl[kBlocks][16];
uint16_t blockOffset[kBlocks];
int goodBlocks = 0;  // blocks from the first whose entries all fit their shuffle

bool portableOnly = false;
const bool haveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

__attribute__((target("avx2"))) inline __m128i shuffleBlock(const uint8_t* src, int32_t j) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + blockOffset[j]));
    return _mm_shuffle_epi8(s, _mm_load_si128(reinterpret_cast<const __m128i*>(blockControl[j])));
}

// The 16 outputs from output a (a + 15 below n), with a shuffle control made
// from the ColumnTable on the spot.
__attribute__((target("avx2"))) inline __m128i shuffleAt(const uint8_t* src, const uint16_t* table,
                                                         int32_t a) {
    const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + a));
    const __m256i rel = _mm256_sub_epi16(entries, _mm256_set1_epi16(static_cast<short>(table[a])));
    const __m128i control =
        _mm_packus_epi16(_mm256_castsi256_si128(rel), _mm256_extracti128_si256(rel, 1));
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + table[a])), control);
}

__attribute__((target("avx2"))) void stretchAvx2(const uint8_t* src, int16_t originX, int32_t n,
                                                 int32_t top, int32_t bottom) {
    uint8_t* screen = platform::screenMemory();
    const int32_t i0 = originX < 0 ? -originX : 0;
    const int32_t i1 = n;
    if (i0 >= i1) return;
    // Output i of the row lands at screen offset rowBase + i (>= 0 for i >= i0).
    const int32_t rowBase = top * platform::kScreenWidth + originX;
    const uint16_t* table = scaler.columnTable;
    int32_t i = i0;
    if (i1 - i0 < 16) {
        for (; i < i1; ++i) screen[rowBase + i] = src[table[i]];
        i = i1;
    } else if (i0 & 15) {
        // The 16 outputs from i0, then whole blocks from the next boundary;
        // the bytes drawn twice get the same values.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + rowBase + i0), shuffleAt(src, table, i0));
        i = (i0 + 15) & ~15;
    }
    for (; i + 32 <= i1; i += 32) {
        const int32_t j = i / 16;
        const __m256i s = _mm256_loadu2_m128i(
            reinterpret_cast<const __m128i*>(src + blockOffset[j + 1]),
            reinterpret_cast<const __m128i*>(src + blockOffset[j]));
        const __m256i v = _mm256_shuffle_epi8(
            s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blockControl[j])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(screen + rowBase + i), v);
    }
    for (; i + 16 <= i1; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + rowBase + i), shuffleBlock(src, i / 16));
    // The last 16 outputs, when a part block is left.
    if (i < i1)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + rowBase + i1 - 16), shuffleAt(src, table, i1 - 16));
    // The other rows of the span copy the row just drawn.
    for (int32_t sy = top + 1, off = rowBase + platform::kScreenWidth; sy <= bottom;
         ++sy, off += platform::kScreenWidth)
        std::memcpy(screen + off + i0, screen + rowBase + i0, static_cast<size_t>(i1 - i0));
}

}  // namespace

void buildScalerShuffles() {
    goodBlocks = 0;
    bool good = true;
    for (int j = 0; j < kBlocks; ++j) {
        const uint16_t first = scaler.columnTable[16 * j];
        blockOffset[j] = first;
        for (int k = 0; k < 16; ++k) {
            const uint32_t d = static_cast<uint32_t>(scaler.columnTable[16 * j + k]) - first;
            if (d > 15) good = false;
            blockControl[j][k] = static_cast<uint8_t>(d & 15);
        }
        if (good) goodBlocks = j + 1;
    }
}

void forcePortableScaler(bool portable) { portableOnly = portable; }

void stretchRow(const uint8_t* row, int32_t count, uint32_t readable, int16_t originX, int32_t n,
                int32_t top, int32_t bottom) {
    if (portableOnly || !haveAvx2 || (n + 15) / 16 > goodBlocks) {
        stretchRowPortable(row, count, originX, n, top, bottom);
        return;
    }
    // A block reads 16 bytes from its offset, which is below count.
    const uint8_t* src = row;
    if (readable < static_cast<uint32_t>(count) + 16) {
        std::memcpy(scalerSourceLine, row, static_cast<size_t>(count));
        src = scalerSourceLine;
    }
    stretchAvx2(src, originX, n, top, bottom);
}

}  // namespace zoe
