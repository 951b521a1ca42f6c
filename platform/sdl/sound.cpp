// The digital-sound driver over an SDL audio device: 8-bit unsigned mono
// blocks played at the record's rate, in samples per second.
//
// Like the resident driver it stands for, it shows the player the block that
// plays and at most one block waiting behind it. Queueing copies the
// samples, so a block plays on correctly after the player has freed its
// buffer. The device pulls samples on its own thread, as the driver ran on
// its interrupt, one device period (the samples of one call) at a time.
//
// A block starts when the device takes its first sample: the moment is
// reckoned from the time of the device's call and the block's place in the
// buffer it fills, so the queue-state answer follows the samples and not the
// size of the device's buffers.
//
// Blocks shorter than a period: the device takes a whole period at each
// call, so two short blocks could not fill it, and the rest of each period
// would be silence. While the samples held for the device stay under one
// period, a queued block counts as finished once its samples are held: the
// player may queue the next at once, and the device finds a full period at
// its next call.
//
// No device: when no audio device opens, the driver plays into nothing on
// the clock, at the record's rate, so that blocks finish as if heard and
// the video keeps its pace; this is said once on standard error, when the
// first block is queued.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/shared/sound_record.h"

namespace zoe {
namespace {

constexpr uint8_t kSilence = 0x80;
constexpr int kProbeRate = 11025;
constexpr int kMaxRate = 192000;
constexpr int64_t kSecondNs = 1'000'000'000;


struct Block {
    std::vector<uint8_t> samples;
    uint32_t id = 0;
};

struct Driver {
    std::mutex mutex;
    std::condition_variable pulled;
    // Blocks not yet taken whole by the device, oldest first: the front one
    // plays (or is about to), the others wait.
    std::deque<Block> blocks;
    size_t position = 0;  // samples of the front block already taken
    size_t held = 0;      // samples of all blocks not yet taken
    // When the front block's first sample is due; the block counts as
    // waiting until then. 0 for a block queued to an idle driver: it plays
    // at once.
    int64_t frontStartNs = 0;
    int64_t drainedNs = 0;   // when the last sample taken so far has played
    int64_t lastCallNs = 0;  // when the device last asked for samples
    uint64_t pulls = 0;      // calls of the device that took samples
    size_t period = 64;      // samples per call of the device
    int rate = 0;            // samples per second; 0: no device open
};

// A device that has not asked for samples for this long has gone (a sound
// card unplugged, a sound server stopped): its blocks will never end, and a
// player waiting for them would never see a key again.
constexpr int64_t kStalledNs = kSecondNs;

Driver driver;
bool probed = false;
bool present = false;
SDL_AudioDeviceID device = 0;
uint32_t nextBlockId = 0;
bool lookAfterQueue = false;

// The silent driver: no device, the samples taken on the clock.
bool silent = false;
std::string silentReason;
bool silentSaid = false;
int64_t silentClockNs = 0;  // when the next sample is taken

// Samples per device call: a buffer of 10 to 20 ms. When a block starts is
// reckoned to the sample, so the period only sets how often the device calls.
int periodFor(int rate) {
    int samples = 64;
    while (samples * 2 <= rate / 50) samples *= 2;
    return samples;
}

// Takes `length` samples for the device (into `stream` when given) as of
// `callNs`, the time the first of them plays. Locked by the caller.
void take(Uint8* stream, size_t length, int64_t callNs) {
    driver.lastCallNs = callNs;
    const int rate = driver.rate > 0 ? driver.rate : kProbeRate;
    size_t done = 0;
    while (done < length && !driver.blocks.empty()) {
        Block& block = driver.blocks.front();
        if (driver.position == 0) {
            const int64_t startNs = callNs + static_cast<int64_t>(done) * kSecondNs / rate;
            // A block queued to an idle driver plays at once (0); any other
            // begins with this sample.
            if (done > 0 || driver.frontStartNs != 0) driver.frontStartNs = startNs;
            sdl::logEvent(sdl::LogEvent::Start, block.id, startNs);
        }
        const size_t n = std::min(block.samples.size() - driver.position, length - done);
        if (stream != nullptr)
            std::memcpy(stream + done, block.samples.data() + driver.position, n);
        driver.position += n;
        driver.held -= n;
        done += n;
        if (driver.position >= block.samples.size()) {
            driver.blocks.pop_front();
            driver.position = 0;
            // The next block, if one waits, begins with the sample after this
            // one's last, in this call or the next.
            driver.frontStartNs = callNs + static_cast<int64_t>(done) * kSecondNs / rate;
        }
    }
    if (done > 0) {
        driver.drainedNs = callNs + static_cast<int64_t>(done) * kSecondNs / rate;
        ++driver.pulls;
    }
    if (stream != nullptr) std::memset(stream + done, kSilence, length - done);
}

void fill(void*, Uint8* stream, int length) {
    const int64_t callNs = sdl::nowNs();
    {
        std::lock_guard<std::mutex> lock(driver.mutex);
        take(stream, static_cast<size_t>(length), callNs);
    }
    driver.pulled.notify_all();
}

// The silent driver takes the samples that are due by `now`. Locked.
void takeSilently(int64_t now) {
    if (!silent || driver.rate <= 0) return;
    if (driver.blocks.empty()) {
        silentClockNs = now;  // nothing to play: no samples are owed
        return;
    }
    const int64_t due = (now - silentClockNs) * driver.rate / kSecondNs;
    if (due <= 0) return;
    const size_t before = driver.held;
    take(nullptr, static_cast<size_t>(due), silentClockNs);
    if (before - driver.held < static_cast<size_t>(due)) {
        silentClockNs = now;  // ran out of samples: the clock starts again
    } else {
        silentClockNs += due * kSecondNs / driver.rate;
    }
}

void dropBlocks() {
    driver.blocks.clear();
    driver.position = 0;
    driver.held = 0;
    driver.frontStartNs = 0;
}

void closeDevice() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    std::lock_guard<std::mutex> lock(driver.mutex);
    driver.rate = 0;
    dropBlocks();
}

// From now on the driver plays into nothing; `reason` says why.
void becomeSilent(const char* reason) {
    closeDevice();
    silent = true;
    silentReason = reason;
}

// Opens the device at `rate`, or keeps it when it already plays at that rate.
// A device that does not open makes the driver silent.
void openDevice(int rate) {
    if (driver.rate == rate) return;
    closeDevice();
    if (!silent) {
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = rate;
        want.format = AUDIO_U8;
        want.channels = 1;
        want.samples = static_cast<Uint16>(periodFor(rate));
        want.callback = fill;
        SDL_AudioSpec have;
        {
            // The device's thread reads them from its first call.
            std::lock_guard<std::mutex> lock(driver.mutex);
            driver.rate = rate;
            driver.period = static_cast<size_t>(periodFor(rate));
            driver.lastCallNs = sdl::nowNs();
        }
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            becomeSilent(SDL_GetError());
        } else {
            std::lock_guard<std::mutex> lock(driver.mutex);
            driver.period = have.samples > 0 ? have.samples : driver.period;
        }
    }
    std::lock_guard<std::mutex> lock(driver.mutex);
    driver.rate = rate;
    if (silent) {
        driver.period = static_cast<size_t>(periodFor(rate));
        silentClockNs = sdl::nowNs();
    }
    sdl::logEvent(sdl::LogEvent::Device, static_cast<uint32_t>(rate), sdl::nowNs());
    if (device != 0) SDL_PauseAudioDevice(device, 0);
}

// A block waits behind the one that plays, or the one that plays has not
// begun, and the samples held fill at least a period. Locked.
bool busyLocked(int64_t now) {
    const bool waiting =
        driver.blocks.size() >= 2 || (driver.blocks.size() == 1 && driver.frontStartNs > now);
    return waiting && driver.held >= driver.period;
}

// Reads the record: the samples through their far address, the count and
// the rate. False when the samples cannot be found or the rate is unusable.
bool readRecord(const uint8_t* record, const uint8_t** samples, uint32_t* count, int* rate) {
    if (record == nullptr) return false;
    const shared::SoundRecordFields fields = shared::readSoundRecord(record);
    *rate = fields.rate;
    if (*rate < platform::kSoundMinRate || *rate > kMaxRate) return false;
    *samples = shared::recordSamples(fields, count);  // never past the block
    return *samples != nullptr && *count > 0;
}

}  // namespace

namespace sdl {

bool soundIdle() {
    if (!present) return true;
    std::lock_guard<std::mutex> lock(driver.mutex);
    const int64_t now = nowNs();
    takeSilently(now);
    return driver.blocks.empty() && now >= driver.drainedNs;
}

}  // namespace sdl

namespace platform {

bool soundDriverPresent() {
    if (!probed) {
        probed = true;
        present = true;
        sdl::startSdl();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            becomeSilent(SDL_GetError());
        } else {
            openDevice(kProbeRate);
            if (silent) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    return present;
}

uint16_t soundPrepare(const uint8_t* record) {
    if (!present || record == nullptr) return 0;
    const int rate = shared::readSoundRecord(record).rate;
    if (rate < platform::kSoundMinRate || rate > kMaxRate) return 0;
    openDevice(rate);
    return 1;
}

uint16_t soundQueue(const uint8_t* record) {
    if (!present) return 0;
    const uint8_t* samples = nullptr;
    uint32_t count = 0;
    int rate = 0;
    lookAfterQueue = true;
    if (!readRecord(record, &samples, &count, &rate)) return 0;
    openDevice(rate);
    if (silent && !silentSaid) {
        silentSaid = true;
        std::fprintf(stderr,
                     "zoetron: no sound device (%s): playing silently at the sound's pace\n",
                     silentReason.c_str());
    }
    Block block;
    block.samples.assign(samples, samples + count);
    block.id = nextBlockId++;
    sdl::logEvent(sdl::LogEvent::Queue, block.id, sdl::nowNs());
    std::lock_guard<std::mutex> lock(driver.mutex);
    const int64_t now = sdl::nowNs();
    takeSilently(now);
    if (busyLocked(now)) return 0;  // a block waits, and a period is held: refused
    if (driver.blocks.empty()) {
        driver.frontStartNs = 0;  // plays at once
        if (silent) silentClockNs = now;
    }
    driver.held += block.samples.size();
    driver.blocks.push_back(std::move(block));
    return 1;
}

uint16_t soundQueueState() {
    // The first poll after a block was queued follows the drawing of its
    // frame: show it now rather than at the next refresh's comparison.
    sdl::serviceWindow(lookAfterQueue);
    lookAfterQueue = false;
    if (!present || driver.rate == 0) return platform::kSoundIdle;
    std::unique_lock<std::mutex> lock(driver.mutex);
    int64_t now = sdl::nowNs();
    takeSilently(now);
    if (!silent && busyLocked(now) && now - driver.lastCallNs > kStalledNs) {
        dropBlocks();  // the device is gone: drop what it held
        return platform::kSoundIdle;
    }
    if (busyLocked(now)) {
        // Give the processor away for a moment (at most 1 ms) before
        // answering 2, so that the player's busy poll does not take a whole
        // core; wake early when the device takes samples, or when the block
        // taken begins.
        const int64_t until = now + 1'000'000;
        const bool begins = driver.blocks.size() == 1 && driver.frontStartNs > now;
        const int64_t wake = begins ? std::min(until, driver.frontStartNs) : until;
        if (silent) {
            lock.unlock();
            sdl::sleepUntil(wake);
            lock.lock();
        } else {
            const uint64_t pulls = driver.pulls;
            driver.pulled.wait_for(lock, std::chrono::nanoseconds(wake - now),
                                   [pulls] { return driver.pulls != pulls; });
        }
        now = sdl::nowNs();
        takeSilently(now);
        if (busyLocked(now) && driver.blocks.size() == 1) {
            // Taken by the device, its first sample still to come.
            const int64_t start = std::min(driver.frontStartNs, until);
            lock.unlock();
            sdl::sleepUntil(start);
            lock.lock();
            now = sdl::nowNs();
            takeSilently(now);
        }
        if (busyLocked(now)) return platform::kSoundBlockWaiting;
    }
    return driver.blocks.empty() ? platform::kSoundIdle : platform::kSoundPlaying;
}

}  // namespace platform
}  // namespace zoe
