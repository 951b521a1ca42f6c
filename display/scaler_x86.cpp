// The scaler's AVX2 path, the shuffle stretcher. A row of at least 32 outputs
// is drawn by a row program worked out once for the ColumnTable and the row's
// place on the screen (the first drawn output, the output count and the screen
// address modulo 32, which are the same for every row of a draw): a list of
// 32-output pieces, each with the source offsets of its two 16-output halves
// and a 32-byte shuffle control. The pieces lie on 32-byte boundaries of the
// screen, except the first, which starts at the first drawn output, and the
// last, which ends at the last; where they overlap they write the same bytes.
// Where all of a piece's outputs come from 16 source bytes (every piece at
// scales of 256 and more) it is one broadcast load and one shuffle. Each piece
// is stored from its register straight onto every screen row of the span, so a
// row is stretched once and never copied back from the screen, and nothing left
// or right of the drawn pixels is touched. Where every 16 outputs come from 16
// source bytes (scales of 128 and more) a half is one shuffle of 16 bytes;
// where they come from 32 (scales 64 to 127, which shrink) a half is two
// shuffles, of the window's first and second 16 bytes, put together. Rows whose
// outputs spread wider (scales below 64) go to the portable stretcher. Source
// rows that each cover one screen row (scales below 256) go through the program
// two at a time, so that each piece's controls are loaded once for both.
#include <immintrin.h>

#include <cstring>

#include "display/cpu.h"
#include "display/scaler.h"
#include "display/scaler_paths.h"
#include "platform/platform.h"

namespace zoe {

namespace {

#define ZOE_AVX2 __attribute__((target("avx2")))
#define ZOE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define ZOE_AVX2_LAMBDA __attribute__((target("avx2"), always_inline))

constexpr int32_t kStride = platform::kScreenWidth;

// Rows of up to goodOutputs outputs have every 16 consecutive outputs within
// 16 source bytes of the first; rows of up to narrowOutputs, within 32.
int32_t goodOutputs = 15;
int32_t narrowOutputs = 15;

// How a program's pieces take their source bytes: two 16-byte windows, one
// (broadcast to both halves), or two 32-byte windows.
constexpr int kSplit = 0, kWide = 1, kNarrow = 2;

// The row program.
struct Piece {
    uint16_t low, high;  // source offsets of the first and second 16 outputs
    int32_t at;          // the first output
};
constexpr int kMaxPieces = kScalerLine / 32 + 2;
Piece pieces[kMaxPieces];
alignas(32) uint8_t pieceControl[kMaxPieces][32];
// kNarrow: pieceControl picks from the first 16 bytes of each window, this
// from the second (0x80, giving 0, where the other one picks).
alignas(32) uint8_t pieceControlHigh[kMaxPieces][32];
int32_t pieceCount = 0;
int programForm = kSplit;  // kWide: every piece takes its 32 outputs from 16 bytes at `low`
// The pieces between the first and the last (at least two of them) lie 32
// outputs apart, share the second piece's control and read source bytes
// `uniformStep` apart (as at scales that are whole multiples of 128).
bool piecesUniform = false;
int32_t uniformStep = 0;
// What the program was made for; programFirst < 0: nothing yet, or the
// ColumnTable changed since.
int32_t programFirst = -1, programEnd = 0, programPhase = 0;

// Makes the program for outputs i0 .. i1 - 1 (at least 32 of them, i1 at most
// narrowOutputs; the pieces are kNarrow when i1 passes goodOutputs) when output
// 0 lies at a screen address that is `phase` modulo 32.
void buildProgram(int32_t i0, int32_t i1, int32_t phase) {
    const uint16_t* table = scaler.columnTable;
    int32_t starts[kMaxPieces];
    int32_t count = 0;
    starts[count++] = i0;
    int32_t a = ((i0 + phase + 31) & ~31) - phase;
    if (a == i0) a += 32;
    for (; a + 32 <= i1; a += 32) starts[count++] = a;
    if (starts[count - 1] + 32 < i1) starts[count++] = i1 - 32;
    programForm = i1 > goodOutputs ? kNarrow : kWide;
    for (int p = 0; programForm == kWide && p < count; ++p)
        if (table[starts[p] + 31] - table[starts[p]] > 15) programForm = kSplit;
    for (int p = 0; p < count; ++p) {
        const int32_t at = starts[p];
        const uint16_t low = table[at], high = programForm == kWide ? low : table[at + 16];
        pieces[p] = Piece{low, high, at};
        for (int k = 0; k < 32; ++k) {
            const uint32_t offset = table[at + k] - (k < 16 ? low : high);
            pieceControl[p][k] = static_cast<uint8_t>(offset < 16 ? offset : 0x80);
            pieceControlHigh[p][k] = static_cast<uint8_t>(offset < 16 ? 0x80 : offset - 16);
        }
    }
    pieceCount = count;
    piecesUniform = count >= 4;
    uniformStep = count >= 4 ? pieces[2].low - pieces[1].low : 0;
    for (int p = 2; piecesUniform && p < count - 1; ++p)
        piecesUniform = pieces[p].at == pieces[1].at + 32 * (p - 1) &&
                        pieces[p].low == pieces[1].low + uniformStep * (p - 1) &&
                        pieces[p].high - pieces[p].low == pieces[1].high - pieces[1].low &&
                        std::memcmp(pieceControl[p], pieceControl[1], 32) == 0 &&
                        (programForm != kNarrow ||
                         std::memcmp(pieceControlHigh[p], pieceControlHigh[1], 32) == 0);
    programFirst = i0;
    programEnd = i1;
    programPhase = phase;
}

// The 16 outputs from output a (a + 15 below goodOutputs), with a shuffle
// control made from the ColumnTable on the spot.
ZOE_AVX2_INLINE __m128i shuffleAt(const uint8_t* src, const uint16_t* table, int32_t a) {
    const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + a));
    const __m256i rel = _mm256_sub_epi16(entries, _mm256_set1_epi16(static_cast<short>(table[a])));
    const __m128i control =
        _mm_packus_epi16(_mm256_castsi256_si128(rel), _mm256_extracti128_si256(rel, 1));
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + table[a])),
                            control);
}

// Outputs i0 .. i1 - 1 (16 to 31 of them) of a row whose output i lands at
// screen offset rowBase + i on each of `rows` rows: the first 16 and the last
// 16, overlapping.
ZOE_AVX2 void stretchShort(const uint8_t* src, int32_t rowBase, int32_t i0, int32_t i1,
                           int32_t rows) {
    uint8_t* screen = platform::screenMemory();
    const uint16_t* table = scaler.columnTable;
    const __m128i first = shuffleAt(src, table, i0), last = shuffleAt(src, table, i1 - 16);
    for (int32_t r = 0, off = rowBase; r < rows; ++r, off += kStride) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + off + i0), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + off + i1 - 16), last);
    }
}

// The 32 outputs of the piece whose windows start at `low` and `high`: the
// source bytes (one 16-byte load broadcast to both halves for kWide, one for
// each half for kSplit, two for each half for kNarrow) through the controls.
template <int kForm>
ZOE_AVX2_INLINE __m256i stretchPiece(const uint8_t* low, const uint8_t* high, __m256i control,
                                     __m256i controlHigh) {
    if (kForm == kWide)
        return _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
            control);
    const __m256i s = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                                          reinterpret_cast<const __m128i*>(low));
    if (kForm == kSplit) return _mm256_shuffle_epi8(s, control);
    const __m256i t = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high + 16),
                                          reinterpret_cast<const __m128i*>(low + 16));
    return _mm256_or_si256(_mm256_shuffle_epi8(s, control), _mm256_shuffle_epi8(t, controlHigh));
}

// The 32 outputs of piece p.
template <int kForm>
ZOE_AVX2_INLINE __m256i runPiece(const uint8_t* src, int32_t p) {
    const Piece piece = pieces[p];
    return stretchPiece<kForm>(
        src + piece.low, src + piece.high,
        _mm256_load_si256(reinterpret_cast<const __m256i*>(pieceControl[p])),
        kForm == kNarrow ? _mm256_load_si256(reinterpret_cast<const __m256i*>(pieceControlHigh[p]))
                         : _mm256_setzero_si256());
}

template <int kRows>
ZOE_AVX2_INLINE void putPiece(uint8_t* at, int32_t rows, __m256i v) {
    const int32_t k = kRows ? kRows : rows;
    for (int32_t r = 0; r < k; ++r)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + r * kStride), v);
}

// Runs the row program on the span's rows (kRows of them, or `rows` when
// kRows is 0), the program's output i landing at screen offset rowBase + i
// on the first. The middle pieces go four at a time: four loads and
// shuffles, then their stores.
template <int kRows, int kForm>
ZOE_AVX2_INLINE void runProgram(uint8_t* screen, const uint8_t* src, int32_t rowBase,
                                int32_t rows) {
    const int32_t first = programFirst;
    uint8_t* out = screen + (rowBase + first);  // the first drawn byte
    if (piecesUniform) {
        // The first piece, the run of like pieces, the last piece.
        const int32_t last = pieceCount - 1;
        putPiece<kRows>(out + (pieces[0].at - first), rows, runPiece<kForm>(src, 0));
        const __m256i control =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(pieceControl[1]));
        const __m256i controlHigh =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(pieceControlHigh[1]));
        const int32_t gap = pieces[1].high - pieces[1].low;
        const uint8_t* from = src + pieces[1].low;
        uint8_t* to = out + (pieces[1].at - first);
        auto like = [&](const uint8_t* at) ZOE_AVX2_LAMBDA {
            return stretchPiece<kForm>(at, at + gap, control, controlHigh);
        };
        int32_t p = 1;
        for (; p + 4 <= last; p += 4, from += 4 * uniformStep, to += 128) {
            const __m256i v0 = like(from), v1 = like(from + uniformStep);
            const __m256i v2 = like(from + 2 * uniformStep), v3 = like(from + 3 * uniformStep);
            putPiece<kRows>(to, rows, v0);
            putPiece<kRows>(to + 32, rows, v1);
            putPiece<kRows>(to + 64, rows, v2);
            putPiece<kRows>(to + 96, rows, v3);
        }
        for (; p < last; ++p, from += uniformStep, to += 32) putPiece<kRows>(to, rows, like(from));
        putPiece<kRows>(out + (pieces[last].at - first), rows, runPiece<kForm>(src, last));
        return;
    }
    // The first piece, the middle ones 32 outputs apart, the last piece.
    const int32_t last = pieceCount - 1;
    putPiece<kRows>(out + (pieces[0].at - first), rows, runPiece<kForm>(src, 0));
    if (last == 0) return;
    uint8_t* to = out + (pieces[1].at - first);
    int32_t p = 1;
    for (; p + 4 <= last; p += 4, to += 128) {
        const __m256i v0 = runPiece<kForm>(src, p), v1 = runPiece<kForm>(src, p + 1);
        const __m256i v2 = runPiece<kForm>(src, p + 2), v3 = runPiece<kForm>(src, p + 3);
        putPiece<kRows>(to, rows, v0);
        putPiece<kRows>(to + 32, rows, v1);
        putPiece<kRows>(to + 64, rows, v2);
        putPiece<kRows>(to + 96, rows, v3);
    }
    for (; p < last; ++p, to += 32) putPiece<kRows>(to, rows, runPiece<kForm>(src, p));
    putPiece<kRows>(out + (pieces[last].at - first), rows, runPiece<kForm>(src, last));
}

// Runs the row program on two rows of one screen row each, from `srcA` and
// `srcB`, whose output i lands at screen offsets baseA + i and baseB + i.
template <int kForm>
ZOE_AVX2_INLINE void runPair(uint8_t* screen, const uint8_t* srcA, int32_t baseA,
                             const uint8_t* srcB, int32_t baseB) {
    const int32_t first = programFirst;
    uint8_t* outA = screen + (baseA + first);  // the first drawn bytes
    uint8_t* outB = screen + (baseB + first);
    for (int32_t p = 0; p < pieceCount; ++p) {
        const Piece piece = pieces[p];
        const __m256i control =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(pieceControl[p]));
        const __m256i controlHigh =
            kForm == kNarrow
                ? _mm256_load_si256(reinterpret_cast<const __m256i*>(pieceControlHigh[p]))
                : _mm256_setzero_si256();
        const __m256i a =
            stretchPiece<kForm>(srcA + piece.low, srcA + piece.high, control, controlHigh);
        const __m256i b =
            stretchPiece<kForm>(srcB + piece.low, srcB + piece.high, control, controlHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + (piece.at - first)), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB + (piece.at - first)), b);
    }
}

template <int kForm>
ZOE_AVX2_INLINE void runRows(uint8_t* screen, const uint8_t* src, int32_t rowBase, int32_t rows) {
    switch (rows) {
        case 1: runProgram<1, kForm>(screen, src, rowBase, rows); break;
        case 2: runProgram<2, kForm>(screen, src, rowBase, rows); break;
        case 3: runProgram<3, kForm>(screen, src, rowBase, rows); break;
        default: runProgram<0, kForm>(screen, src, rowBase, rows); break;
    }
}

template <int kForm>
ZOE_AVX2 void runRowsOnce(const uint8_t* src, int32_t rowBase, int32_t rows) {
    runRows<kForm>(platform::screenMemory(), src, rowBase, rows);
}

// The picture's rows at least 32 outputs long, through the row program.
template <int kForm>
ZOE_AVX2 void programRows(const uint8_t* pixels, int32_t w, int32_t h, int32_t skip, int32_t count,
                          int16_t originX, int16_t originY, int32_t sy) {
    const ClipWindow& clip = scaler.clip;
    const uint32_t size = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    uint8_t* screen = platform::screenMemory();
    // A row that covers one screen row waits for the next such row, and the
    // two go through the program together, each piece's control loaded once.
    const uint8_t* waiting = nullptr;
    int32_t waitingBase = 0;
    for (int32_t r = 0; r < h; ++r) {
        int32_t top, bottom;
        const RowPlace place = placeRow(r, sy, originY, clip.top, clip.bottom, &top, &bottom);
        if (place == RowPlace::Below) break;
        if (place == RowPlace::Off) continue;
        const uint32_t at =
            static_cast<uint32_t>(r) * static_cast<uint32_t>(w) + static_cast<uint32_t>(skip);
        // A piece reads 16 bytes (32 for kNarrow) from its offsets, which
        // are below count. Only the last rows can be that near the end of the
        // pixels, so a row copied to the SourceLine is never left waiting.
        const uint8_t* src = pixels + at;
        bool copied = false;
        if (size - at < static_cast<uint32_t>(count) + 32) {
            if (waiting != nullptr) runRows<kForm>(screen, waiting, waitingBase, 1);
            waiting = nullptr;
            std::memcpy(scalerSourceLine, src, static_cast<size_t>(count));
            src = scalerSourceLine;
            copied = true;
        }
        const int32_t rowBase = top * kStride + originX;
        if (bottom == top && !copied) {
            if (waiting == nullptr) {
                waiting = src;
                waitingBase = rowBase;
            } else {
                runPair<kForm>(screen, waiting, waitingBase, src, rowBase);
                waiting = nullptr;
            }
            continue;
        }
        runRows<kForm>(screen, src, rowBase, bottom - top + 1);
    }
    if (waiting != nullptr) runRows<kForm>(screen, waiting, waitingBase, 1);
}

void columnTableChangedAvx2() {
    // The table never decreases, so a window of 16 outputs fits 16 source
    // bytes when its last entry is within 15 of its first.
    const uint16_t* table = scaler.columnTable;
    goodOutputs = 15;
    while (goodOutputs < kScalerLine && table[goodOutputs] - table[goodOutputs - 15] <= 15)
        ++goodOutputs;
    narrowOutputs = goodOutputs;
    while (narrowOutputs < kScalerLine && table[narrowOutputs] - table[narrowOutputs - 15] <= 31)
        ++narrowOutputs;
    programFirst = -1;
}

void stretchRowAvx2(const uint8_t* row, int32_t count, uint32_t readable, int16_t originX,
                    int32_t n, int32_t top, int32_t bottom) {
    if (n > goodOutputs) {
        stretchRowPortable(row, count, readable, originX, n, top, bottom);
        return;
    }
    // Output i lands at screen offset rowBase + i (>= 0 for i >= i0).
    const int32_t i0 = originX < 0 ? -originX : 0;
    if (i0 >= n) return;
    uint8_t* screen = platform::screenMemory();
    const int32_t rowBase = top * kStride + originX;
    const int32_t rows = bottom - top + 1;
    if (n - i0 < 16) {
        const uint16_t* table = scaler.columnTable;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t i = i0; i < n; ++i) screen[rowBase + r * kStride + i] = row[table[i]];
        return;
    }
    // A piece reads 16 bytes from its offsets, which are below count.
    const uint8_t* src = row;
    if (readable < static_cast<uint32_t>(count) + 16) {
        std::memcpy(scalerSourceLine, row, static_cast<size_t>(count));
        src = scalerSourceLine;
    }
    if (n - i0 < 32) {
        stretchShort(src, rowBase, i0, n, rows);
        return;
    }
    // Rows are 320 bytes, a multiple of 32, so the phase is the same on every row.
    const int32_t phase = static_cast<int32_t>(
        (reinterpret_cast<uintptr_t>(screen) + static_cast<uintptr_t>(rowBase)) & 31);
    if (i0 != programFirst || n != programEnd || phase != programPhase) buildProgram(i0, n, phase);
    if (programForm == kWide)
        runRowsOnce<kWide>(src, rowBase, rows);
    else
        runRowsOnce<kSplit>(src, rowBase, rows);
}

bool stretchPictureAvx2(const uint8_t* pixels, int32_t w, int32_t h, int32_t skip, int32_t count,
                        int16_t originX, int16_t originY, int32_t n, int32_t sy) {
    if (n > narrowOutputs) return false;
    const int32_t i0 = originX < 0 ? -originX : 0;
    // Shorter rows go row by row.
    if (n - i0 < 32) return false;
    const int32_t phase = static_cast<int32_t>(
        (reinterpret_cast<uintptr_t>(platform::screenMemory()) + static_cast<uintptr_t>(originX)) &
        31);
    if (i0 != programFirst || n != programEnd || phase != programPhase) buildProgram(i0, n, phase);
    if (programForm == kWide)
        programRows<kWide>(pixels, w, h, skip, count, originX, originY, sy);
    else if (programForm == kSplit)
        programRows<kSplit>(pixels, w, h, skip, count, originX, originY, sy);
    else
        programRows<kNarrow>(pixels, w, h, skip, count, originX, originY, sy);
    return true;
}

}  // namespace

bool x86ScalerRoutines(ScalerPath path, ScalerRoutines* routines) {
    if (path != ScalerPath::Avx2 || !cpuFeatures().avx2) return false;
    *routines = ScalerRoutines{path, stretchPictureAvx2, stretchRowAvx2, columnTableChangedAvx2};
    return true;
}

}  // namespace zoe
