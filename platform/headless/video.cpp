// The VGA adapter in memory: the mode, the 64000-byte screen, the DAC with its
// write index, the retrace bit and the interrupt flag.
#include <array>
#include <cstring>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"
#include "platform/shared/bios_palette.h"
#include "platform/shared/dac.h"

namespace zoe {
namespace {

uint8_t videoMode = platform::kTextMode;
alignas(64) std::array<uint8_t, platform::kScreenBytes + platform::kScreenPadding> screenBytes{};
shared::Dac dacModel;
bool retraceBit = false;
bool interruptFlag = true;
int modeSwitchCount = 0;
int paletteWriteCount = 0;
int unguardedWriteCount = 0;
int retraceReadCount = 0;


}  // namespace

namespace platform {

void setVideoMode(uint8_t mode) {
    videoMode = mode;
    ++modeSwitchCount;
    shared::dacSetIndex(dacModel, 0);
    if (mode == kGraphicsMode) {
        std::memset(screenBytes.data(), 0, kScreenBytes);
        shared::dacLoadDefault(dacModel);
    }
    // The text mode's screen lives elsewhere (segment 0xB800); the graphics
    // screen and the DAC are left as they are.
}

uint8_t currentVideoMode() { return videoMode; }

void readDacBlock(uint16_t first, uint16_t count, uint8_t* dest) {
    shared::dacReadBlock(dacModel, first, count, dest);
}

bool retraceActive() {
    // Each look at the status register sees the other phase, so that a wait
    // for either phase ends at the next look.
    ++retraceReadCount;
    retraceBit = !retraceBit;
    return retraceBit;
}

void dacWriteIndex(uint8_t index) { shared::dacSetIndex(dacModel, index); }

void dacWriteData(uint8_t value) {
    ++paletteWriteCount;
    if (interruptFlag) ++unguardedWriteCount;
    shared::dacWrite(dacModel, value);
}

void interruptsOff() { interruptFlag = false; }
void interruptsOn() { interruptFlag = true; }

uint8_t* screenMemory() { return screenBytes.data(); }

}  // namespace platform

namespace headless {

const uint8_t* screen() { return screenBytes.data(); }
const uint8_t* dac() { return dacModel.registers.data(); }
int modeSwitches() { return modeSwitchCount; }
int paletteWrites() { return paletteWriteCount; }
int unguardedPaletteWrites() { return unguardedWriteCount; }
bool interruptsEnabled() { return interruptFlag; }
int retraceReads() { return retraceReadCount; }
const uint8_t* biosDefaultPalette() {
    static const std::array<uint8_t, kPaletteBytes> palette = shared::biosDefaultPalette();
    return palette.data();
}

namespace detail {
void resetVideo() {
    videoMode = platform::kTextMode;
    screenBytes.fill(0);
    dacModel = shared::Dac{};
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
