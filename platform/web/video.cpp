// The VGA adapter in a page: the 320 x 200 screen memory and the colour
// table live in memory, as the player writes them, and are shown in the
// page's canvas.
//
// The picture: each screen byte goes through the colour table, whose 6-bit
// values v are shown as a VGA DAC shows them (v x 255 / 63 rounded). This
// side hands the page's script (zoetron_picture.js) the screen as it was
// shown, the rows that changed since the picture before, and the 256
// colours; the script shows them sharply at 4:3 (by the largest whole
// multiple that fits, with no smoothing, then smoothly to the final size).
//
// When: the player has one thread and no call that shows a frame, so the
// picture is shown from inside the calls that may wait, at most once per
// 70 Hz refresh and only when the screen or the colour table changed. The
// page's own animation frames (often 60 a second) play no part in it. The
// cleared screen of the graphics mode is black, as the empty canvas is: the
// first picture of a run is the first that shows something else, and it is
// shown at once, in the refresh of the mode switch.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/dac.h"
#include "platform/platform.h"
#include "platform/shared/dac.h"
#include "platform/web/web_platform.h"

extern "C" {
// zoetron_picture.js: shows `screen` (320 x 200 indices) through `colours`
// (256 RGBA colours in memory order), of which rows firstRow to
// firstRow + rows - 1 changed since the picture before (all of them, with
// the colours, when `coloursChanged`). Both stay as they are until the next
// call, so that the script can draw them again (a new size, a lost context).
void zoe_js_present(const uint8_t* screen, const uint32_t* colours, int firstRow, int rows,
                    int coloursChanged);
// Shows or hides the canvas for the graphics mode or the text mode.
void zoe_js_screen_mode(int graphics);
}

namespace zoe {
namespace {

using platform::kScreenBytes;

uint8_t videoMode = platform::kTextMode;
alignas(64) std::array<uint8_t, kScreenBytes + platform::kScreenPadding> screenBytes{};
shared::Dac dac;
bool dacChanged = true;
bool interruptFlag = true;  // nothing here runs on an interrupt; kept for form

struct Presenter {
    bool shown = false;
    int64_t lastPresented = -1;  // refresh index of the last picture shown
    int64_t lastLooked = -1;     // refresh index of the last screen comparison
    int64_t lastRetrace = -1;    // refresh whose retrace a look has seen
    alignas(64) std::array<uint8_t, kScreenBytes> shownScreen{};
    std::array<uint32_t, 256> colours{};  // RGBA in memory order
};
Presenter presenter;

constexpr int kRowBytes = platform::kScreenWidth;
constexpr int kRows = kScreenBytes / kRowBytes;

bool sameRow(int row) {
    const size_t at = static_cast<size_t>(row) * kRowBytes;
    return std::memcmp(presenter.shownScreen.data() + at, screenBytes.data() + at, kRowBytes) == 0;
}

// The graphics mode's cleared screen through colour 0 at black: what the
// canvas shows before the first picture.
bool clearedAndBlack() {
    if (dac.registers[0] != 0 || dac.registers[1] != 0 || dac.registers[2] != 0) return false;
    for (int i = 0; i < kScreenBytes; ++i)
        if (screenBytes[i] != 0) return false;
    return true;
}

void present(int64_t refresh) {
    const bool coloursChanged = dacChanged || !presenter.shown;
    if (dacChanged) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t r = dacShown(dac.registers[i * 3]);
            const uint32_t g = dacShown(dac.registers[i * 3 + 1]);
            const uint32_t b = dacShown(dac.registers[i * 3 + 2]);
            presenter.colours[i] = 0xFF000000u | b << 16 | g << 8 | r;
        }
        dacChanged = false;
    }
    int first = 0;
    int last = kRows - 1;
    if (!coloursChanged) {
        while (first < kRows && sameRow(first)) ++first;
        while (last > first && sameRow(last)) --last;
    }
    const int rows = last - first + 1;
    if (rows > 0) {
        const size_t at = static_cast<size_t>(first) * kRowBytes;
        std::memcpy(presenter.shownScreen.data() + at, screenBytes.data() + at,
                    static_cast<size_t>(rows) * kRowBytes);
    }
    zoe_js_present(presenter.shownScreen.data(), presenter.colours.data(), first, std::max(rows, 0),
                   coloursChanged ? 1 : 0);
    presenter.lastPresented = refresh;
    presenter.shown = true;
}

}  // namespace

namespace web {

bool graphicsMode() { return videoMode == platform::kGraphicsMode; }

void serviceScreen(bool lookNow) {
    if (videoMode != platform::kGraphicsMode) return;
    const int64_t refresh = refreshIndex(nowMs());
    if (refresh <= presenter.lastPresented) return;     // one picture per refresh
    if (!presenter.shown && clearedAndBlack()) return;  // the canvas shows it already
    bool changed = dacChanged || !presenter.shown;
    if (!changed) {
        // Comparing the screen costs little but not nothing: once per
        // refresh, and whenever the caller knows that a frame was just drawn.
        if (!lookNow && refresh == presenter.lastLooked) return;
        presenter.lastLooked = refresh;
        changed = std::memcmp(presenter.shownScreen.data(), screenBytes.data(), kScreenBytes) != 0;
    }
    if (changed) present(refresh);
}

}  // namespace web

namespace platform {

void setVideoMode(uint8_t mode) {
    shared::dacSetIndex(dac, 0);
    if (mode == kGraphicsMode) {
        std::memset(screenBytes.data(), 0, kScreenBytes);
        shared::dacLoadDefault(dac);
        dacChanged = true;
        presenter.shown = false;
        presenter.lastPresented = -1;
        web::startRun();
        zoe_js_screen_mode(1);
    } else {
        web::soundStop();
        zoe_js_screen_mode(0);
    }
    videoMode = mode;
}

uint8_t currentVideoMode() { return videoMode; }

void readDacBlock(uint16_t first, uint16_t count, uint8_t* dest) {
    shared::dacReadBlock(dac, first, count, dest);
}

// The retrace bit is set for the first millisecond of each refresh, and at
// the first look in a refresh whose retrace no look has seen yet: a page
// that got the processor back late still sees one retrace per refresh, so a
// wait for the next retrace never skips a whole refresh.
bool retraceActive() {
    web::serviceScreen();
    const double now = web::nowMs();
    const int64_t refresh = web::refreshIndex(now);
    if (now - web::refreshStart(refresh) < web::kRetraceMs || refresh > presenter.lastRetrace) {
        presenter.lastRetrace = refresh;
        return true;
    }
    // Between retraces: give the browser the processor until the next one.
    web::waitUntil(web::refreshStart(refresh + 1));
    return false;
}

void dacWriteIndex(uint8_t index) { shared::dacSetIndex(dac, index); }

void dacWriteData(uint8_t value) {
    shared::dacWrite(dac, value);
    dacChanged = true;
}

void interruptsOff() { interruptFlag = false; }
void interruptsOn() { interruptFlag = true; }

uint8_t* screenMemory() { return screenBytes.data(); }

}  // namespace platform
}  // namespace zoe

// For the page's tests: the screen memory and the colour table's 6-bit values.
extern "C" {
EMSCRIPTEN_KEEPALIVE const uint8_t* zoe_screen() { return zoe::screenBytes.data(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* zoe_dac() { return zoe::dac.registers.data(); }
}
