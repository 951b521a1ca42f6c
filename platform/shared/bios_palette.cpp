#include "platform/shared/bios_palette.h"

namespace zoe::shared {

// The VGA BIOS's default DAC contents for mode 0x13, in 6-bit values.
std::array<uint8_t, kPaletteBytes> biosDefaultPalette() {
    std::array<uint8_t, kPaletteBytes> p{};
    int n = 0;
    auto put = [&](int r, int g, int b) {
        p[n * 3] = static_cast<uint8_t>(r);
        p[n * 3 + 1] = static_cast<uint8_t>(g);
        p[n * 3 + 2] = static_cast<uint8_t>(b);
        ++n;
    };
    // The 16 colours of the EGA: blue, green, red bits at 2/3 intensity (42),
    // the intensity bit adding 1/3 (21) to every component; colour 6 is brown
    // (its green halved).
    for (int c = 0; c < 16; ++c) {
        const int high = (c & 8) ? 21 : 0;
        int r = ((c & 4) ? 42 : 0) + high;
        int g = ((c & 2) ? 42 : 0) + high;
        const int b = ((c & 1) ? 42 : 0) + high;
        if (c == 6) g = 21;
        put(r, g, b);
    }
    // 16 greys.
    static constexpr uint8_t greys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                          28, 32, 36, 40, 45, 50, 56, 63};
    for (const uint8_t v : greys) put(v, v, v);
    // Three intensities, each in three saturations, of a 24-step hue circle
    // blue, magenta, red, yellow, green, cyan and back. Each ramp gives the
    // five levels a component steps through, from its lowest to its highest.
    static constexpr uint8_t ramps[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (const auto& level : ramps) {
        const int lo = level[0];
        const int hi = level[4];
        for (int k = 0; k <= 4; ++k) put(level[k], lo, hi);  // blue to magenta
        for (int k = 3; k >= 1; --k) put(hi, lo, level[k]);  // magenta to red
        for (int k = 0; k <= 4; ++k) put(hi, level[k], lo);  // red to yellow
        for (int k = 3; k >= 1; --k) put(level[k], hi, lo);  // yellow to green
        for (int k = 0; k <= 4; ++k) put(lo, hi, level[k]);  // green to cyan
        for (int k = 3; k >= 1; --k) put(lo, level[k], hi);  // cyan to blue
    }
    // The last 8 registers stay black.
    return p;
}

}  // namespace zoe::shared
