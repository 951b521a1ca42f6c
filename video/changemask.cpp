// Change-mask application: the plain kind and the row-copy kind on a Picture,
// and the plain kind straight onto the screen.
//
// All three walk spans of mask bytes with one routine of the path in use
// (changemask_paths.h). The portable one skips zero mask bytes with one test
// (eight zero bytes, 64 pixels, at a time), copies eight change bytes for
// 0xFF, and takes the pixels of any other value from the MaskStepTable, one
// lookup per byte; the x86 ones are in changemask_x86.cpp, the WebAssembly
// SIMD one in changemask_wasm.cpp.
#include "video/changemask.h"

#include <cstring>

#include "display/cpu.h"
#include "display/picture.h"
#include "platform/platform.h"
#include "video/changemask_paths.h"

namespace zoe {

MaskStepTable maskSteps;

void copyRowTwicePortable(uint8_t* to, uint8_t* also, const uint8_t* from, uint32_t width) {
    std::memcpy(to, from, width);
    std::memcpy(also, from, width);
}

namespace {

const uint8_t* spanPortable(uint8_t* dst, const uint8_t* mask, uint32_t bytes,
                            const uint8_t* changes, int32_t) {
    uint32_t i = 0;
    while (i < bytes) {
        if (i + 8 <= bytes && loadMask64(mask + i) == 0) {
            i += 8;
            continue;
        }
        const uint8_t v = mask[i];
        if (v) changes = stepMaskByte(dst + 8 * i, v, changes);
        ++i;
    }
    return changes;
}

uint32_t countPortable(const uint8_t* mask, uint32_t bytes) { return countBitsBody(mask, bytes); }

// The portable span has no vector steps.
uint32_t noVectorSteps(const uint8_t*, uint32_t) { return 0; }

// True when none of the `bytes` mask bytes has a bit set.
bool noBitSet(const uint8_t* mask, uint32_t bytes) {
    uint64_t any = 0;
    uint32_t i = 0;
    for (; i + 8 <= bytes; i += 8) any |= loadMask64(mask + i);
    for (; i < bytes; ++i) any |= mask[i];
    return any == 0;
}

bool processorRoutines(MaskPath path, MaskRoutines* routines) {
    if constexpr (kX86Paths) return x86MaskRoutines(path, routines);
    if constexpr (kWasmSimdPaths) return wasmMaskRoutines(path, routines);
    return false;
}

constexpr PathTable<MaskPath, MaskRoutines, 3> kPaths{
    {MaskPath::Portable, spanPortable, noVectorSteps, countPortable, copyRowTwicePortable},
    processorRoutines,
    {MaskPath::Avx2, MaskPath::Ssse3, MaskPath::WasmSimd}};

// The routines in use.
MaskRoutines& routines() {
    static MaskRoutines inUse = kPaths.initial();
    return inUse;
}

}  // namespace

MaskPath bestMaskPath() { return kPaths.best(); }

bool selectMaskPath(MaskPath path) { return kPaths.select(path, &routines()); }

MaskPath currentMaskPath() { return routines().path; }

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
    return routines().countBits(mask, bytes);
}

void applyChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t bytes = plainMaskBytes(pictureWidth(picture), pictureHeight(picture));
    const MaskRoutines& r = routines();
    r.span(picturePixels(picture), mask, bytes, changes,
           static_cast<int32_t>(r.vectorLimit(mask, bytes)));
}

namespace {

// The row-copy kind; with `screenRow`, each row is also drawn there (and on
// the screen rows below) as soon as it is made, while it is in the cache.
void rowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes,
                   uint8_t* screenRow) {
    const uint32_t width = pictureWidth(picture), height = pictureHeight(picture);
    const uint32_t rowBytes = width / 8;
    const MaskRoutines& routine = routines();
    int32_t vectorBytes = static_cast<int32_t>(routine.vectorLimit(mask, rowBytes * height));
    uint8_t* row = picturePixels(picture);
    for (uint32_t r = 0; r < height; ++r, row += width, mask += rowBytes) {
        // A row whose mask bytes are all zero is the row above it (the
        // picture's own row 0 for the first).
        const bool unchanged = noBitSet(mask, rowBytes);
        if (unchanged && r > 0 && screenRow != nullptr) {
            routine.copyRowTwice(row, screenRow, row - width, width);
        } else {
            if (r > 0) std::memcpy(row, row - width, width);
            if (!unchanged) changes = routine.span(row, mask, rowBytes, changes, vectorBytes);
            if (screenRow != nullptr) std::memcpy(screenRow, row, width);
        }
        vectorBytes -= static_cast<int32_t>(rowBytes);
        if (screenRow != nullptr) screenRow += platform::kScreenWidth;
    }
}

}  // namespace

void applyRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return;
    rowChangeMask(picture, mask, changes, nullptr);
}

bool drawRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes, int16_t x,
                       int16_t y) {
    if (!maskSteps.ready) return false;
    const int width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return false;
    if (x < 0 || y < 0 || x + width > platform::kScreenWidth ||
        y + height > platform::kScreenHeight)
        return false;
    rowChangeMask(picture, mask, changes,
                  platform::screenMemory() + y * platform::kScreenWidth + x);
    return true;
}

void drawChangeMask(const uint8_t* picture, const uint8_t* mask, const uint8_t* changes, int16_t x,
                    int16_t y) {
    if (!maskSteps.ready) return;
    const int width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return;
    if (x < 0 || y < 0 || x + width > platform::kScreenWidth ||
        y + height > platform::kScreenHeight)
        return;
    const uint32_t rowBytes = static_cast<uint32_t>(width) / 8;
    const MaskRoutines& routine = routines();
    int32_t vectorBytes =
        static_cast<int32_t>(routine.vectorLimit(mask, rowBytes * static_cast<uint32_t>(height)));
    uint8_t* row = platform::screenMemory() + y * platform::kScreenWidth + x;
    for (int r = 0; r < height; ++r, row += platform::kScreenWidth, mask += rowBytes) {
        changes = routine.span(row, mask, rowBytes, changes, vectorBytes);
        vectorBytes -= static_cast<int32_t>(rowBytes);
    }
}

}  // namespace zoe
