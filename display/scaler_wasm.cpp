// The scaler's WebAssembly SIMD path, the swizzle stretcher. A picture whose
// rows have at least 16 outputs on the screen is drawn by a row program
// worked out once a draw: its outputs cut into pieces of 16 (the last one
// ending at the last output, overlapping the one before, where they write the
// same bytes), each with the source offset of its first output and a 16-byte
// swizzle index. Where every 16 outputs come from 16 source bytes (scales of
// 128 and more) a piece is one load and one swizzle; where they come from 32
// (scales 64 to 127, which shrink) it is two, of the window's first and
// second 16 bytes, put together. Each piece is stored from its register
// straight onto every screen row its source row covers, so a row is stretched
// once, and nothing left or right of the drawn pixels is touched. Shorter
// rows, and rows whose outputs spread wider (scales below 64), go to the
// portable stretcher.
#include <wasm_simd128.h>

#include <cstring>

#include "display/cpu.h"
#include "display/picture.h"
#include "display/scaler.h"
#include "display/scaler_paths.h"
#include "platform/platform.h"

namespace zoe {

namespace {

constexpr int32_t kStride = platform::kScreenWidth;

// Rows of up to wideOutputs outputs have every 16 consecutive outputs within
// 16 source bytes of the first; rows of up to narrowOutputs, within 32.
int32_t wideOutputs = 15;
int32_t narrowOutputs = 15;

// The row program: for each piece, its first output, the source offset of
// that output, and the swizzle index of its 16 outputs from there.
constexpr int kMaxPieces = kScalerLine / 16 + 1;
int32_t pieceAt[kMaxPieces];
uint16_t pieceLow[kMaxPieces];
alignas(16) uint8_t pieceIndex[kMaxPieces][16];

// Makes the program for outputs i0 .. n - 1 (at least 16 of them); its
// piece count.
int buildProgram(int32_t i0, int32_t n) {
    const uint16_t* table = scaler.columnTable;
    int count = 0;
    auto add = [&](int32_t at) {
        pieceAt[count] = at;
        pieceLow[count] = table[at];
        for (int k = 0; k < 16; ++k)
            pieceIndex[count][k] = static_cast<uint8_t>(table[at + k] - table[at]);
        ++count;
    };
    int32_t a = i0;
    for (; a + 16 <= n; a += 16) add(a);
    if (a < n) add(n - 16);
    return count;
}

// The 16 outputs of a piece from the source bytes at `from`: its index picks
// from the first 16 bytes, and for a narrow piece the index less 16 from the
// next 16 (a swizzle gives 0 for an index past 15, so each picks only its
// own).
template <bool kNarrow>
inline v128_t stretchPiece(const uint8_t* from, v128_t index) {
    const v128_t low = wasm_i8x16_swizzle(wasm_v128_load(from), index);
    if (!kNarrow) return low;
    const v128_t high =
        wasm_i8x16_swizzle(wasm_v128_load(from + 16), wasm_i8x16_sub(index, wasm_i8x16_splat(16)));
    return wasm_v128_or(low, high);
}

template <bool kNarrow>
void programRows(const uint8_t* pixels, int32_t w, int32_t h, int32_t skip, int32_t count,
                 int32_t base, int16_t originY, int32_t sy, int pieces) {
    const ClipWindow& clip = scaler.clip;
    const uint32_t size = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    // A piece reads 16 bytes (32 when narrow) from its offset, which is below
    // count.
    const uint32_t reach = static_cast<uint32_t>(count) + (kNarrow ? 32 : 16);
    uint8_t* screen = platform::screenMemory();
    for (int32_t r = 0; r < h; ++r) {
        int32_t top, bottom;
        const RowPlace place = placeRow(r, sy, originY, clip.top, clip.bottom, &top, &bottom);
        if (place == RowPlace::Below) break;
        if (place == RowPlace::Off) continue;
        const uint32_t at =
            static_cast<uint32_t>(r) * static_cast<uint32_t>(w) + static_cast<uint32_t>(skip);
        const uint8_t* src = pixels + at;
        if (size - at < reach) {
            std::memcpy(scalerSourceLine, src, static_cast<size_t>(count));
            src = scalerSourceLine;
        }
        uint8_t* rowStart = screen + (top * kStride + base);
        const int32_t rows = bottom - top + 1;
        for (int p = 0; p < pieces; ++p) {
            const v128_t v =
                stretchPiece<kNarrow>(src + pieceLow[p], wasm_v128_load(pieceIndex[p]));
            uint8_t* to = rowStart + pieceAt[p];
            for (int32_t k = 0; k < rows; ++k, to += kStride) wasm_v128_store(to, v);
        }
    }
}

bool stretchPictureWasm(const uint8_t* pixels, int32_t w, int32_t h, int32_t skip, int32_t count,
                        int16_t originX, int16_t originY, int32_t n, int32_t sy) {
    if (n > narrowOutputs) return false;
    // Output i lands on screen column originX + i; those left of the clip
    // window are dropped, as the portable stretcher drops them.
    const int32_t i0 = scaler.clip.left > originX ? scaler.clip.left - originX : 0;
    if (n - i0 < 16) return false;
    const int pieces = buildProgram(i0, n);
    if (n > wideOutputs)
        programRows<true>(pixels, w, h, skip, count, originX, originY, sy, pieces);
    else
        programRows<false>(pixels, w, h, skip, count, originX, originY, sy, pieces);
    return true;
}

void columnTableChangedWasm() {
    // The table never decreases, so a window of 16 outputs fits 16 source
    // bytes when its last entry is within 15 of its first.
    const uint16_t* table = scaler.columnTable;
    wideOutputs = 15;
    while (wideOutputs < kScalerLine && table[wideOutputs] - table[wideOutputs - 15] <= 15)
        ++wideOutputs;
    narrowOutputs = wideOutputs;
    while (narrowOutputs < kScalerLine && table[narrowOutputs] - table[narrowOutputs - 15] <= 31)
        ++narrowOutputs;
}

}  // namespace

bool wasmScalerRoutines(ScalerPath path, ScalerRoutines* routines) {
    if (path != ScalerPath::WasmSimd || !cpuFeatures().simd128) return false;
    *routines =
        ScalerRoutines{path, stretchPictureWasm, stretchRowPortable, columnTableChangedWasm};
    return true;
}

}  // namespace zoe
