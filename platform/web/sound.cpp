// The digital-sound driver over Web Audio: 8-bit unsigned mono blocks played
// at the record's rate, in samples per second.
//
// Like the resident driver it stands for, it shows the player the block that
// plays and at most one block waiting behind it. Queueing copies the
// samples to the page's sound output (sound_library.js): a ring that an
// AudioWorklet plays from, or, without one, a chain of buffers. The queue
// state follows what the output reports it has played, so the pace is the
// sound's, and a block handed over late leaves a gap, never an overlap.
// Blocks shorter than the time between the output's reports would leave it
// dry between them: while less than kLeadMs of sound is held, a queued block
// counts as playing, not waiting, as a window's driver does for blocks
// shorter than the device's period. Rates below the 3000 samples per second
// that browsers accept are played by repeating each sample a whole number of
// times; the page makes its AudioContext at the rate played, so that the
// samples are not resampled.
//
// Without a running AudioContext (before the user's first gesture, or when
// the browser holds the sound back) the driver plays into nothing on the
// page's clock, at the record's rate, so that the video keeps the sound's
// pace; blocks go to the output again once it runs.

#include <algorithm>

#include "platform/platform.h"
#include "platform/shared/sound_record.h"
#include "platform/web/web_platform.h"

extern "C" {
// sound_library.js. 1: the output can take blocks; 0: it is being made
// ready; -1: no running AudioContext.
int zoe_js_sound_ready();
// Hands `count` samples at `rate`, each repeated `repeat` times, to the
// output after the blocks it holds; 0 when refused or impossible.
int zoe_js_sound_queue(const uint8_t* samples, int count, int rate, int repeat, double leadMs);
// 0 nothing held, 1 a block plays, 2 a block waits behind it.
int zoe_js_sound_state(double leadMs);
// Milliseconds until the output's state may change.
double zoe_js_sound_wait_ms(double leadMs);
// A figure that moves while the output plays.
double zoe_js_sound_progress();
void zoe_js_sound_stop();
}

namespace zoe {
namespace {

constexpr int kBrowserMinRate = 3000;
constexpr double kLeadMs = 20.0;

// An output that has not moved for this long with blocks held has stopped:
// its blocks will never end, and a player waiting for them would never see
// a key again. Measured on the page's clock, which stands still through a
// pause.
constexpr double kStalledMs = 1000.0;
// How long a video's open waits for the output to be made ready.
constexpr double kReadyWaitMs = 1000.0;

enum class Route : uint8_t { Output, Silent };

struct Driver {
    Route route = Route::Silent;
    bool held = false;        // the output holds blocks (Route::Output)
    double progress = -1;     // the output's progress figure at the last look
    double progressAtMs = 0;  // and when, on the page's clock
    // Route::Silent: when the last block queued starts and ends on the
    // page's clock (0: nothing queued).
    double silentStart = 0;
    double silentEnd = 0;
};
Driver driver;

void dropBlocks() {
    if (driver.held) zoe_js_sound_stop();
    driver.held = false;
    driver.silentStart = 0;
    driver.silentEnd = 0;
}

// The output's state; its blocks are dropped when the AudioContext no longer
// runs or the output has stopped moving.
int outputState() {
    if (!driver.held) return platform::kSoundIdle;
    if (zoe_js_sound_ready() != 1) {
        dropBlocks();
        return platform::kSoundIdle;
    }
    const double ms = web::nowMs();
    const double progress = zoe_js_sound_progress();
    if (progress != driver.progress) {
        driver.progress = progress;
        driver.progressAtMs = ms;
    } else if (ms - driver.progressAtMs > kStalledMs) {
        dropBlocks();
        return platform::kSoundIdle;
    }
    const int state = zoe_js_sound_state(kLeadMs);
    if (state == platform::kSoundIdle) driver.held = false;
    return state;
}

int silentState() {
    const double now = web::nowMs();
    if (driver.silentStart > now) return platform::kSoundBlockWaiting;
    return driver.silentEnd > now ? platform::kSoundPlaying : platform::kSoundIdle;
}

int currentState() { return driver.route == Route::Output ? outputState() : silentState(); }

// Ms until the current state may change.
double waitMs() {
    if (driver.route == Route::Output) return zoe_js_sound_wait_ms(kLeadMs);
    return driver.silentStart - web::nowMs();
}

}  // namespace

namespace web {

bool soundIdle() { return currentState() == platform::kSoundIdle; }

void soundStop() { dropBlocks(); }

}  // namespace web

namespace platform {

// Asked at each open of a video: always present, audible while the page's
// AudioContext runs. The output is made ready for the context first.
bool soundDriverPresent() {
    dropBlocks();
    const double until = web::nowMs() + kReadyWaitMs;
    while (zoe_js_sound_ready() == 0 && web::nowMs() < until) web::waitUntil(web::nowMs() + 2.0);
    return true;
}

uint16_t soundPrepare(const uint8_t* record) {
    (void)record;
    return 1;
}

uint16_t soundQueue(const uint8_t* record) {
    if (record == nullptr) return 0;
    const shared::SoundRecordFields fields = shared::readSoundRecord(record);
    const int rate = fields.rate;
    if (rate < platform::kSoundMinRate) return 0;
    uint32_t count = 0;
    const uint8_t* samples = shared::recordSamples(fields, &count);  // never past the block
    if (samples == nullptr || count == 0) return 0;
    if (currentState() == kSoundBlockWaiting) return 0;  // one block waits already: refused
    // Blocks go to the output whenever it runs: a silent run gives way to it
    // at the next block.
    const bool audible = zoe_js_sound_ready() == 1;
    if (audible) {
        if (driver.route == Route::Silent) dropBlocks();
        driver.route = Route::Output;
        const int repeat = (kBrowserMinRate + rate - 1) / rate;
        if (zoe_js_sound_queue(samples, static_cast<int>(count), rate, repeat, kLeadMs) == 0) {
            return 0;
        }
        if (!driver.held) {
            driver.held = true;
            driver.progress = zoe_js_sound_progress();
            driver.progressAtMs = web::nowMs();
        }
        return 1;
    }
    if (driver.route == Route::Output) dropBlocks();
    driver.route = Route::Silent;
    const double now = web::nowMs();
    const double start = driver.silentEnd > now ? driver.silentEnd : now;
    driver.silentStart = start;
    driver.silentEnd = start + static_cast<double>(count) * 1000.0 / rate;
    return 1;
}

uint16_t soundQueueState() {
    web::serviceScreen(true);
    if (currentState() == kSoundBlockWaiting) {
        // A block waits: give the browser the processor until it may start
        // (at least a millisecond, at most until the next refresh, whose
        // picture is shown on the way), or until the output reports.
        const double now = web::nowMs();
        const double refresh = web::refreshStart(web::refreshIndex(now) + 1);
        web::waitUntilWoken(std::clamp(now + waitMs(), now + 1.0, std::max(refresh, now + 1.0)));
        web::serviceScreen();
    }
    return static_cast<uint16_t>(currentState());
}

}  // namespace platform
}  // namespace zoe
