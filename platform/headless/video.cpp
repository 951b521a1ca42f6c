// The VGA adapter in memory: the mode, the 64000-byte screen, the DAC with its
// write index, the retrace bit and the interrupt flag.
#include <array>
#include <cstring>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace zoe {
namespace {

uint8_t videoMode = platform::kTextMode;
alignas(64) std::array<uint8_t, platform::kScreenBytes + platform::kScreenPadding> screenBytes{};
std::array<uint8_t, 768> dacRegisters{};
uint8_t dacIndex = 0;
int dacComponent = 0;  // 0 red, 1 green, 2 blue of the register being loaded
bool retraceBit = false;
bool interruptFlag = true;
int modeSwitchCount = 0;
int paletteWriteCount = 0;
int unguardedWriteCount = 0;
int retraceReadCount = 0;

// The VGA BIOS's default DAC contents for mode 0x13, in 6-bit values.
std::array<uint8_t, 768> defaultPalette() {
    std::array<uint8_t, 768> p{};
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
    static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (const uint8_t v : greys) put(v, v, v);
    // Three intensities, each in three saturations, of a 24-step hue circle
    // blue, magenta, red, yellow, green, cyan and back. Each ramp gives the
    // five levels a component steps through, from its lowest to its highest.
    static constexpr uint8_t ramps[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (const auto& level : ramps) {
        const int lo = level[0];
        const int hi = level[4];
        for (int k = 0; k <= 4; ++k) put(level[k], lo, hi);      // blue to magenta
        for (int k = 3; k >= 1; --k) put(hi, lo, level[k]);      // magenta to red
        for (int k = 0; k <= 4; ++k) put(hi, level[k], lo);      // red to yellow
        for (int k = 3; k >= 1; --k) put(level[k], hi, lo);      // yellow to green
        for (int k = 0; k <= 4; ++k) put(lo, hi, level[k]);      // green to cyan
        for (int k = 3; k >= 1; --k) put(lo, level[k], hi);      // cyan to blue
    }
    // The last 8 registers stay black.
    return p;
}

}  // namespace

namespace platform {

void setVideoMode(uint8_t mode) {
    videoMode = mode;
    ++modeSwitchCount;
    dacIndex = 0;
    dacComponent = 0;
    if (mode == kGraphicsMode) {
        std::memset(screenBytes.data(), 0, kScreenBytes);
        dacRegisters = defaultPalette();
    }
    // The text mode's screen lives elsewhere (segment 0xB800); the graphics
    // screen and the DAC are left as they are.
}

uint8_t currentVideoMode() { return videoMode; }

void readDacBlock(uint16_t first, uint16_t count, uint8_t* dest) {
    if (dest == nullptr) return;
    for (uint32_t r = first; r < 256u && r < uint32_t{first} + count; ++r) {
        std::memcpy(dest + (r - first) * 3, dacRegisters.data() + r * 3, 3);
    }
}

bool retraceActive() {
    // Each look at the status register sees the other phase, so that a wait
    // for either phase ends at the next look.
    ++retraceReadCount;
    retraceBit = !retraceBit;
    return retraceBit;
}

void dacWriteIndex(uint8_t index) {
    dacIndex = index;
    dacComponent = 0;
}

void dacWriteData(uint8_t value) {
    ++paletteWriteCount;
    if (interruptFlag) ++unguardedWriteCount;
    dacRegisters[dacIndex * 3 + dacComponent] = value & 0x3F;
    if (++dacComponent == 3) {
        dacComponent = 0;
        dacIndex = static_cast<uint8_t>(dacIndex + 1);
    }
}

void interruptsOff() { interruptFlag = false; }
void interruptsOn() { interruptFlag = true; }

uint8_t* screenMemory() { return screenBytes.data(); }

}  // namespace platform

namespace headless {

const uint8_t* screen() { return screenBytes.data(); }
const uint8_t* dac() { return dacRegisters.data(); }
int modeSwitches() { return modeSwitchCount; }
int paletteWrites() { return paletteWriteCount; }
int unguardedPaletteWrites() { return unguardedWriteCount; }
bool interruptsEnabled() { return interruptFlag; }
int retraceReads() { return retraceReadCount; }
const uint8_t* biosDefaultPalette() {
    static const std::array<uint8_t, 768> palette = defaultPalette();
    return palette.data();
}

namespace detail {
void resetVideo() {
    videoMode = platform::kTextMode;
    screenBytes.fill(0);
    dacRegisters.fill(0);
    dacIndex = 0;
    dacComponent = 0;
    retraceBit = false;
    interruptFlag = true;
    modeSwitchCount = 0;
    paletteWriteCount = 0;
    unguardedWriteCount = 0;
    retraceReadCount = 0;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe
