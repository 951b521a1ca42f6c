// Change masks: one bit per pixel (bit 7 the leftmost of eight), set where the
// pixel takes the next change byte.
#pragma once

#include <cstdint>

namespace zoe {

// For each mask-byte value, the steps that update its eight pixels; built
// once, and the appliers do nothing until it is ready.
struct MaskStepTable {
    bool ready = false;
    // For each value: the change bytes it consumes, and the pixel (0..7)
    // each of them goes to, in order.
    uint8_t setBits[256] = {};
    uint8_t positions[256][8] = {};
};
extern MaskStepTable maskSteps;

void buildMaskSteps();

// Mask bytes each kind reads: the plain kind (width * height, 16-bit) / 8; the
// row-copy kind and the screen applier height * (width / 8).
uint32_t plainMaskBytes(uint16_t width, uint16_t height);
uint32_t rowMaskBytes(uint16_t width, uint16_t height);
// Set bits in `bytes` mask bytes: the change bytes the mask asks for.
uint32_t countMaskBits(const uint8_t* mask, uint32_t bytes);

// Preconditions (checked by the caller): the mask holds the bytes its kind
// reads, the change bytes hold one byte per set bit, width * height >= 8.
// The appliers read nothing beyond those bytes.
void applyChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes);
// Width a multiple of 8 and at least 8; other widths change nothing.
void applyRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes);
// The row-copy kind applied to the picture with each row drawn on the screen
// at (x, y) as soon as it is made: the picture and the screen end as
// applyRowChangeMask followed by a blit leaves them. False, with nothing done,
// when the picture does not lie wholly on the screen or applyRowChangeMask
// would change nothing.
bool drawRowChangeMask(uint8_t* picture, const uint8_t* mask, const uint8_t* changes, int16_t x,
                       int16_t y);
// Draws the plain kind on the screen at (x, y); a picture that does not lie
// wholly on the screen (or whose width is not a multiple of 8) draws nothing.
void drawChangeMask(const uint8_t* picture, const uint8_t* mask, const uint8_t* changes, int16_t x,
                    int16_t y);

}  // namespace zoe
