// The VGA adapter's memory in a window: the 320 x 200 screen memory and the
// DAC (the shared model, platform/shared/dac.h) live in memory, as the
// player writes them, and the window shows them (present.cpp). The retrace status follows the 70 Hz refresh clock.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/shared/dac.h"

namespace zoe {
namespace {

alignas(64) std::array<uint8_t, platform::kScreenBytes + platform::kScreenPadding> screenBytes{};
shared::Dac dac;
bool dacWritten = true;  // since the shown picture took its colours

}  // namespace

namespace sdl {

void resetScreen() {
    std::memset(screenBytes.data(), 0, platform::kScreenBytes);
    shared::dacLoadDefault(dac);
    dacWritten = true;
}

void resetDacIndex() { shared::dacSetIndex(dac, 0); }

const uint8_t* dacValues() { return dac.registers.data(); }
bool dacChanged() { return dacWritten; }
void markDacShown() { dacWritten = false; }

}  // namespace sdl

namespace platform {

void readDacBlock(uint16_t first, uint16_t count, uint8_t* dest) {
    shared::dacReadBlock(dac, first, count, dest);
}

bool retraceActive() {
    sdl::serviceWindow();
    const int64_t now = sdl::nowNs();
    const int64_t phase = now % sdl::kRefreshNs;
    if (phase < sdl::kRetraceNs) return true;
    // Between retraces: give the processor away until the next retrace
    // begins, or for 1 ms, whichever comes first.
    const int64_t next = now - phase + sdl::kRefreshNs;
    sdl::sleepUntil(std::min(next, now + 1'000'000));
    return false;
}

void dacWriteIndex(uint8_t index) { shared::dacSetIndex(dac, index); }

void dacWriteData(uint8_t value) {
    shared::dacWrite(dac, value);
    dacWritten = true;
}

// The DAC is written and shown by the player's one thread, and nothing here
// runs on an interrupt: there is nothing to keep out.
void interruptsOff() {}
void interruptsOn() {}

uint8_t* screenMemory() { return screenBytes.data(); }

}  // namespace platform
}  // namespace zoe
