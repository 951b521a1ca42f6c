// The VGA screen: mode switches, palette output in step with the retrace,
// palette read-back and scaling, blits and fills.
#pragma once

#include <cstdint>

#include "base/dac.h"

namespace zoe {

void setGraphicsMode();
void setTextMode();

// Sends `count` palette entries (8-bit components) from the start of
// `palette` to DAC registers first .. first + count - 1. A count of 0 or a
// range past register 255 sends only the entries that exist (nothing when
// none does).
void setPalette(const uint8_t* palette, int first, int count);
// The kPaletteBytes DAC components widened by widenDacValue (`dac` may be
// `palette768`).
void widenPalette(const uint8_t* dac, uint8_t* palette768);
// All 256 DAC registers, widened to 8 bits by widenPalette.
void readPalette(uint8_t* palette768);
// Each byte b becomes (b * L) / 32, or 255 when b * L >= 8192, L being the
// low 8 bits of `level`.
void scalePalette(const uint8_t* source, uint8_t* destination, int16_t level, uint32_t byteCount);
// Copies a Picture to the screen with its top-left pixel at (x, y), clipped
// to the screen.
void blitPicture(const uint8_t* picture, int16_t x, int16_t y);
// Sets the Picture's width and height and fills width x height pixels (the
// product taken to 16 bits) with the colour.
void fillPicture(uint8_t* picture, uint16_t width, uint16_t height, uint8_t colour);

}  // namespace zoe
