// Zoomed drawing: each source row is copied to the SourceLine, stretched once
// through the ColumnTable into the OutputLine, and the OutputLine is drawn on
// every screen row the source row covers, clipped to the screen.
//
// Whatever the scale, position or picture size, nothing is written outside
// the screen and no line is indexed outside its 1600 entries: a row takes at
// most 1600 source bytes and at most 1600 output pixels, and row positions are
// worked out in 32 bits so that rows far above or below the screen stay off it.
#include "display/scaler.h"

#include <cstring>

#include "base/view.h"
#include "display/cpu.h"
#include "display/picture.h"
#include "display/scaler_paths.h"
#include "platform/platform.h"

namespace zoe {

ScalerState scaler;

namespace {

// The lines carry spare bytes so that wide loads and stores near their ends
// stay inside them.
alignas(64) uint8_t outputLine[kScalerLine + 64];

bool noPictureStretch(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int16_t, int16_t, int32_t,
                      int32_t) {
    return false;
}
void noTableWork() {}

bool processorRoutines(ScalerPath path, ScalerRoutines* routines) {
    if constexpr (kX86Paths) return x86ScalerRoutines(path, routines);
    if constexpr (kWasmSimdPaths) return wasmScalerRoutines(path, routines);
    return false;
}

constexpr PathTable<ScalerPath, ScalerRoutines, 2> kPaths{
    {ScalerPath::Portable, noPictureStretch, stretchRowPortable, noTableWork},
    processorRoutines,
    {ScalerPath::Avx2, ScalerPath::WasmSimd}};

// The routines in use.
ScalerRoutines& routines() {
    static ScalerRoutines inUse = [] {
        const ScalerRoutines r = kPaths.initial();
        r.columnTableChanged();
        return r;
    }();
    return inUse;
}

}  // namespace

ScalerPath bestScalerPath() { return kPaths.best(); }

bool selectScalerPath(ScalerPath path) {
    if (!kPaths.select(path, &routines())) return false;
    routines().columnTableChanged();
    return true;
}

ScalerPath currentScalerPath() { return routines().path; }

alignas(64) uint8_t scalerSourceLine[kScalerLine + 64];

int16_t mulDiv(int16_t a, int16_t b, int16_t c) {
    if (c == 0) return 0;
    const int32_t product = static_cast<int32_t>(a) * b;
    // -32768 * -32768 / -1 is the one quotient that does not fit 32 bits.
    const int64_t q = static_cast<int64_t>(product) / c;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(q) & 0xFFFF));
}

void setScale(int16_t sx, int16_t sy) {
    scaler.scaleX = sx;
    scaler.scaleY = sy;
    if (sx == scaler.lastBuiltScale || sx < 1) return;
    for (uint32_t i = 0; i < kScalerLine; ++i) {
        const uint32_t q = i * uint32_t{kNaturalZoom} / static_cast<uint32_t>(sx);
        scaler.columnTable[i] = q > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(q);
    }
    scaler.lastBuiltScale = sx;
    ++scaler.columnTableBuilds;
    routines().columnTableChanged();
}

void drawLineClipped(int16_t x, int16_t y, int16_t count, const uint8_t* line) {
    const ClipWindow& clip = scaler.clip;
    if (y < clip.top || y > clip.bottom || x > clip.right) return;
    int32_t n = count < kScalerLine ? count : kScalerLine;
    int32_t at = x;
    if (at < clip.left) {
        const int32_t drop = clip.left - at;
        if (drop >= n) return;
        line += drop;
        n -= drop;
        at = clip.left;
    }
    if (at + n - 1 > clip.right) n = clip.right + 1 - at;
    if (n <= 0) return;
    // y and at are on the screen here.
    const size_t offset = static_cast<size_t>(y) * platform::kScreenWidth + static_cast<size_t>(at);
    std::memcpy(platform::screenMemory() + offset, line, static_cast<size_t>(n));
}

void drawScaled(const uint8_t* picture, int16_t x, int16_t y, int16_t sx, int16_t sy) {
    if (sx < 1 || sy < 1) return;
    const ClipWindow& clip = scaler.clip;
    const int32_t w = pictureWidth(picture), h = pictureHeight(picture);
    int32_t skip = 0;
    int32_t left = x;
    if (left < clip.left && sx >= kNaturalZoom) {
        const int32_t outside = clip.left - left;
        skip = static_cast<int32_t>(static_cast<int64_t>(outside) * kNaturalZoom / sx);
        left += static_cast<int32_t>(static_cast<int64_t>(skip) * sx / kNaturalZoom);
    }
    if (skip >= w) return;
    scaler.originX = static_cast<int16_t>(left);
    scaler.originY = y;
    setScale(sx, sy);

    int32_t count = w - skip;
    if (count > kScalerLine) count = kScalerLine;
    int32_t n = static_cast<int32_t>(static_cast<int64_t>(count) * sx / kNaturalZoom);
    if (left + n > clip.right) n = clip.right - left + 1;
    if (n > kScalerLine) n = kScalerLine;
    if (n <= 0) return;
    if (left + n <= clip.left) return;  // every output pixel lies left of the screen

    const uint8_t* pixels = picturePixels(picture);
    const ScalerRoutines& r = routines();
    if (r.stretchPicture(pixels, w, h, skip, count, static_cast<int16_t>(left), y, n, sy)) return;
    for (int32_t row = 0; row < h; ++row) {
        int32_t top, bottom;
        const RowPlace place = placeRow(row, sy, y, clip.top, clip.bottom, &top, &bottom);
        if (place == RowPlace::Below) break;
        if (place == RowPlace::Off) continue;
        const uint32_t at =
            static_cast<uint32_t>(row) * static_cast<uint32_t>(w) + static_cast<uint32_t>(skip);
        r.stretchRow(pixels + at, count, static_cast<uint32_t>(w) * static_cast<uint32_t>(h) - at,
                     static_cast<int16_t>(left), n, top, bottom);
    }
}

// The plain means: copy the source bytes, run the copy steps for the
// first n output pixels, draw the line on every screen row of the span.
void stretchRowPortable(const uint8_t* row, int32_t count, uint32_t, int16_t originX, int32_t n,
                        int32_t top, int32_t bottom) {
    std::memcpy(scalerSourceLine, row, static_cast<size_t>(count));
    const uint16_t* table = scaler.columnTable;
    // Four pixels a turn: a loop of one pixel ran at one or two cycles a
    // pixel as the code before it moved its start across a 32-byte line.
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i) outputLine[i] = scalerSourceLine[table[i]];
    for (int32_t sy = top; sy <= bottom; ++sy)
        drawLineClipped(originX, static_cast<int16_t>(sy), static_cast<int16_t>(n), outputLine);
}

}  // namespace zoe
