// The VGA BIOS's default colour table for mode 0x13, shared by every
// platform: the background fitting and the pixels left around a centred video
// depend on it.
#pragma once

#include <array>
#include <cstdint>

#include "base/dac.h"

namespace zoe::shared {

// 256 registers of three 6-bit values: the 16 EGA colours, 16 greys, the 216
// entries of the hue circle in three intensities and three saturations, then
// 8 blacks.
std::array<uint8_t, kPaletteBytes> biosDefaultPalette();

}  // namespace zoe::shared
