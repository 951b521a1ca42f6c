// The digital-sound driver over Web Audio: 8-bit unsigned mono blocks played
// at the record's rate, in samples per second.
//
// Like the resident driver it stands for, it holds the block that plays and
// at most one block waiting behind it. Queueing copies the samples into an
// AudioBuffer whose start is set exactly at the end of the block before it
// (or at once on an idle driver), so that the blocks follow each other with
// no gap and no overlap; the queue state is read from the audio clock. Rates
// below the 3000 samples per second that browsers accept are played by
// repeating each sample a whole number of times.
//
// The page creates or resumes its AudioContext in a gesture of the user (the
// choice of a file, a drop, a click); until it runs, no driver is reported
// and a video plays silently, paced by the screen.

#include "platform/platform.h"
#include "platform/shared/sound_record.h"
#include "platform/web/web_platform.h"

extern "C" {
// zoetron_library.js. The audio clock in seconds, or -1 without a running
// AudioContext.
double zoe_js_audio_time();
// Plays `count` samples at `rate` x `repeat` per second, each repeated
// `repeat` times, from `when` on the audio clock; 0 when it cannot.
int zoe_js_audio_play(const uint8_t* samples, int count, int rate, int repeat, double when);
void zoe_js_audio_stop();
}

namespace zoe {
namespace {

constexpr int kBrowserMinRate = 3000;

// An audio clock that has not moved for this long has stopped: its blocks
// will never end, and a player waiting for them would never see a key again.
constexpr double kStalledMs = 1000.0;

struct Driver {
    bool probed = false;
    bool present = false;
    double lastStart = 0;      // audio time at which the last queued block starts
    double lastEnd = 0;        // and ends; 0: nothing queued
    double clockSeen = -1;     // the audio clock at the last look
    double clockSeenAtMs = 0;  // and when, on the page's clock
};
Driver driver;

// Forgets every block and stops those Web Audio still holds, so that a
// context that runs again does not play them all at once.
void dropBlocks() {
    if (driver.lastEnd != 0) zoe_js_audio_stop();
    driver.lastStart = 0;
    driver.lastEnd = 0;
}

// The audio clock, or -1 when the page's AudioContext does not run. Blocks
// are dropped when it stops running, or when its clock stands still (the
// browser holds the sound back): they would never end.
double audioTime() {
    const double t = zoe_js_audio_time();
    const double ms = web::nowMs();
    if (t < 0) {
        dropBlocks();
    } else if (t != driver.clockSeen) {
        driver.clockSeenAtMs = ms;
    } else if (driver.lastEnd > t && ms - driver.clockSeenAtMs > kStalledMs) {
        dropBlocks();
    }
    driver.clockSeen = t;
    return t;
}

}  // namespace

namespace web {

bool soundIdle() {
    if (!driver.present) return true;
    const double now = audioTime();
    return now < 0 || now >= driver.lastEnd;
}

void soundStop() { dropBlocks(); }

}  // namespace web

namespace platform {

// Asked at each open of a video: present while the page's AudioContext runs.
bool soundDriverPresent() {
    driver.present = zoe_js_audio_time() >= 0;
    return driver.present;
}

uint16_t soundPrepare(const uint8_t* record) {
    (void)record;
    return driver.present ? 1 : 0;
}

uint16_t soundQueue(const uint8_t* record) {
    if (!driver.present || record == nullptr) return 0;
    const shared::SoundRecordFields fields = shared::readSoundRecord(record);
    const int rate = fields.rate;
    if (rate < platform::kSoundMinRate) return 0;
    uint32_t count = 0;
    const uint8_t* samples = shared::recordSamples(fields, &count);  // never past the block
    if (samples == nullptr || count == 0) return 0;
    const double now = audioTime();
    if (now < 0) return 0;
    if (driver.lastStart > now) return 0;  // one block waits already: refused
    const double start = driver.lastEnd > now ? driver.lastEnd : now;
    const int repeat = (kBrowserMinRate + rate - 1) / rate;
    if (zoe_js_audio_play(samples, static_cast<int>(count), rate, repeat, start) == 0) return 0;
    driver.lastStart = start;
    driver.lastEnd = start + static_cast<double>(count) / rate;
    return 1;
}

uint16_t soundQueueState() {
    web::serviceScreen(true);
    if (!driver.present) return platform::kSoundIdle;
    const double now = audioTime();
    if (now < 0) return platform::kSoundIdle;
    if (driver.lastStart > now) {
        // A block waits: give the browser the processor until it starts (at
        // least a millisecond: the audio clock moves in steps of a few).
        web::waitUntil(web::nowMs() + std::clamp((driver.lastStart - now) * 1000.0, 1.0, 50.0));
        web::serviceScreen();
        const double later = audioTime();
        if (later >= 0 && driver.lastStart > later) return platform::kSoundBlockWaiting;
    }
    const double at = audioTime();
    return at >= 0 && driver.lastEnd > at ? platform::kSoundPlaying : platform::kSoundIdle;
}

}  // namespace platform
}  // namespace zoe
