// Zoomed drawing of a Picture onto the screen, clipped to the screen.
#pragma once

#include <cstdint>

namespace zoe {

constexpr int kScalerLine = 1600;  // entries of the source, output and column lines

// a * b / c on 16-bit signed values with a 32-bit product, truncated toward
// zero, the result taken to 16 bits. A divisor of 0 gives 0.
int16_t mulDiv(int16_t a, int16_t b, int16_t c);

struct ClipWindow {
    int16_t left = 0, top = 0, right = 319, bottom = 199;
};

// Module-level state of the scaler; lives for the whole run.
struct ScalerState {
    ClipWindow clip;
    int16_t originX = 0, originY = 0;
    int16_t scaleX = 0, scaleY = 0;
    int16_t lastBuiltScale = 0;  // 0: the column table was never built
    uint16_t columnTable[kScalerLine] = {};
    int columnTableBuilds = 0;  // how often the table was rebuilt
};
extern ScalerState scaler;

void setScale(int16_t sx, int16_t sy);
void drawScaled(const uint8_t* picture, int16_t x, int16_t y, int16_t sx, int16_t sy);
void drawLineClipped(int16_t x, int16_t y, int16_t count, const uint8_t* line);

}  // namespace zoe
