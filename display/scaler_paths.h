// The scaler's paths (see display/cpu.h): the portable stretcher (the copy
// steps over the lines), the AVX2 shuffle stretcher in scaler_x86.cpp and the
// WebAssembly SIMD swizzle stretcher in scaler_wasm.cpp, which give the same
// screen bytes.
#pragma once

#include <cstdint>

#include "base/view.h"

namespace zoe {

enum class ScalerPath : uint8_t { Portable, Avx2, WasmSimd };

// The fastest path this processor supports.
ScalerPath bestScalerPath();
// Makes drawScaled use `path`; false (and no change) when the processor or
// the build lacks it.
bool selectScalerPath(ScalerPath path);
ScalerPath currentScalerPath();

// Stretches `count` (1..1600) source bytes at `row`, of which `readable`
// may be read, to `n` (1..1600) output pixels through the ColumnTable (every
// entry used is below count) and draws them from screen column originX
// (originX + n - 1 on the screen) on the screen rows top..bottom (all on the
// screen), dropping what lies left of column 0.
using StretchRowFn = void (*)(const uint8_t* row, int32_t count, uint32_t readable, int16_t originX,
                              int32_t n, int32_t top, int32_t bottom);
// Draws source rows 0 .. h - 1 of the w-wide pixels, `count` bytes from
// column skip of each, as drawScaled's row loop does (row r covers the screen
// rows placeRow gives); false, having drawn nothing,
// when the rows are left to the row stretcher.
using StretchPictureFn = bool (*)(const uint8_t* pixels, int32_t w, int32_t h, int32_t skip,
                                  int32_t count, int16_t originX, int16_t originY, int32_t n,
                                  int32_t sy);

struct ScalerRoutines {
    ScalerPath path;
    StretchPictureFn stretchPicture;
    StretchRowFn stretchRow;
    void (*columnTableChanged)();  // after every rebuild of the ColumnTable
};

// Fills `routines` with the x86 path's routines when the processor has what
// it needs; false otherwise (scaler_x86.cpp).
bool x86ScalerRoutines(ScalerPath path, ScalerRoutines* routines);
// The same for the WebAssembly SIMD path (scaler_wasm.cpp).
bool wasmScalerRoutines(ScalerPath path, ScalerRoutines* routines);

// The portable row stretcher, which the others fall back on.
void stretchRowPortable(const uint8_t* row, int32_t count, uint32_t readable, int16_t originX,
                        int32_t n, int32_t top, int32_t bottom);

// Where source row r of a picture scaled by sy (in 128ths) from screen row
// originY falls: it covers the screen rows [ya, yb), worked out in 32 bits;
// On, with those inside the clip window's rows clipTop..clipBottom in
// *top..*bottom; Off when it covers none of them; Below when it, and so
// every later row, lies below them.
enum class RowPlace : uint8_t { On, Off, Below };
inline RowPlace placeRow(int32_t r, int32_t sy, int32_t originY, int32_t clipTop,
                         int32_t clipBottom, int32_t* top, int32_t* bottom) {
    const int32_t ya = static_cast<int32_t>(static_cast<int64_t>(r) * sy / kNaturalZoom) + originY;
    const int32_t yb =
        static_cast<int32_t>(static_cast<int64_t>(r + 1) * sy / kNaturalZoom) + originY;
    if (ya > clipBottom) return RowPlace::Below;
    if (yb <= ya || yb <= clipTop) return RowPlace::Off;
    *top = ya < clipTop ? clipTop : ya;
    *bottom = yb - 1 > clipBottom ? clipBottom : yb - 1;
    return RowPlace::On;
}

// The SourceLine, with 64 spare bytes.
extern uint8_t scalerSourceLine[];

}  // namespace zoe
