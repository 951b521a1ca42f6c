// Change-mask application: the plain kind and the row-copy kind on a Picture,
// and the plain kind straight onto the screen.
//
// All three walk spans of mask bytes with one routine of the path in use
// (changemask_paths.h). The portable one skips zero mask bytes with one test
// (eight zero bytes, 64 pixels, at a time), copies eight change bytes for
// 0xFF, and takes the pixels of any other value from the MaskStepTable, one
// lookup per byte; the x86 ones are in changemask_x86.cpp.
#include "video/changemask.h"

#include <cstring>

#include "display/cpu.h"
#include "display/picture.h"
#include "platform/platform.h"
#include "video/changemask_paths.h"

namespace zoe {

MaskStepTable maskSteps;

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

bool x86Routines(MaskPath path, MaskRoutines* routines) {
    if constexpr (kX86Paths)
        return x86MaskRoutines(path, routines);
    else
        return false;
}

constexpr PathTable<MaskPath, MaskRoutines, 2> kPaths{
    {MaskPath::Portable, spanPortable, noVectorSteps, countPortable},
    x86Routines,
    {MaskPath::Avx2, MaskPath::Ssse3}};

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

uint32_t countMaskBits(const uint8_t* mask, uint32_t bytes) { return routines().countBits(mask, bytes); }

void applyChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t bytes = plainMaskBytes(pictureWidth(picture), pictureHeight(picture));
    const MaskRoutines& r = routines();
    r.span(picturePixels(picture), mask, bytes, changes, static_cast<int32_t>(r.vectorLimit(mask, bytes)));
}

void applyRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes) {
    if (!maskSteps.ready) return;
    const uint32_t width = pictureWidth(picture), height = pictureHeight(picture);
    if (width < 8 || width % 8 != 0 || height < 1) return;
    const uint32_t rowBytes = width / 8;
    const MaskRoutines& routine = routines();
    int32_t vectorBytes = static_cast<int32_t>(routine.vectorLimit(mask, rowBytes * height));
    uint8_t* row = picturePixels(picture);
    for (uint32_t r = 0; r < height; ++r, row += width, mask += rowBytes) {
        if (r > 0) std::memcpy(row, row - width, width);
        changes = routine.span(row, mask, rowBytes, changes, vectorBytes);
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
    const MaskRoutines& routine = routines();
    int32_t vectorBytes = static_cast<int32_t>(routine.vectorLimit(mask, rowBytes * static_cast<uint32_t>(height)));
    uint8_t* row = platform::screenMemory() + y * platform::kScreenWidth + x;
    for (int r = 0; r < height; ++r, row += platform::kScreenWidth, mask += rowBytes) {
        changes = routine.span(row, mask, rowBytes, changes, vectorBytes);
        vectorBytes -= static_cast<int32_t>(rowBytes);
    }
}

}  // namespace zoe
