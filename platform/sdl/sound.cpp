// The digital-sound driver over an SDL audio device: 8-bit unsigned mono
// blocks played at the record's rate, in samples per second.
//
// Like the resident driver it stands for, it holds the block that plays and
// at most one block waiting behind it. Queueing copies the samples, so a
// block plays on correctly after the player has freed its buffer. The device
// pulls samples on its own thread, as the driver ran on its interrupt.
//
// A block starts when the device takes its first sample: the moment is
// reckoned from the time of the device's call and the block's place in the
// buffer it fills, so the queue-state answer follows the samples and not the
// size of the device's buffers.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe {
namespace {

constexpr uint8_t kSilence = 0x80;
constexpr int kProbeRate = 11025;
constexpr int kMaxRate = 192000;
constexpr int kMinRate = 1000;

// The queue state answers.
constexpr uint16_t kIdle = 0;
constexpr uint16_t kPlaying = 1;
constexpr uint16_t kBlockWaiting = 2;

struct Block {
    std::vector<uint8_t> samples;
    uint32_t id = 0;
};

struct Driver {
    std::mutex mutex;
    std::condition_variable changed;
    bool playing = false;
    Block current;
    size_t position = 0;
    // When the current block's first sample is due; the block counts as
    // waiting until then. 0 once it has begun.
    int64_t currentStartNs = 0;
    bool waiting = false;
    Block next;
    int64_t lastCallNs = 0;  // when the device last asked for samples
};

// A device that has not asked for samples for this long has gone (a sound
// card unplugged, a sound server stopped): its blocks will never end, and a
// player waiting for them would never see a key again.
constexpr int64_t kStalledNs = 1'000'000'000;

Driver driver;
bool probed = false;
bool present = false;
SDL_AudioDeviceID device = 0;
std::atomic<int> deviceRate{0};  // read by the device's thread
uint32_t nextBlockId = 0;
bool lookAfterQueue = false;

void fill(void*, Uint8* stream, int length) {
    const int64_t callNs = sdl::nowNs();
    std::unique_lock<std::mutex> lock(driver.mutex);
    driver.lastCallNs = callNs;
    const int deviceNow = deviceRate.load();
    const int rate = deviceNow > 0 ? deviceNow : kProbeRate;
    int done = 0;
    bool promoted = false;
    while (done < length) {
        if (!driver.playing) {
            if (!driver.waiting) break;
            driver.current = std::move(driver.next);
            driver.waiting = false;
            driver.playing = true;
            driver.position = 0;
            driver.currentStartNs = callNs + int64_t{done} * 1'000'000'000 / rate;
            promoted = true;
        }
        if (driver.position == 0) sdl::logEvent(sdl::LogEvent::Start, driver.current.id, callNs + int64_t{done} * 1'000'000'000 / rate);
        const size_t left = driver.current.samples.size() - driver.position;
        const size_t n = std::min(left, static_cast<size_t>(length - done));
        std::memcpy(stream + done, driver.current.samples.data() + driver.position, n);
        driver.position += n;
        done += static_cast<int>(n);
        if (driver.position >= driver.current.samples.size()) driver.playing = false;
    }
    std::memset(stream + done, kSilence, static_cast<size_t>(length - done));
    lock.unlock();
    if (promoted) driver.changed.notify_all();
}

void closeDevice() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    deviceRate = 0;
    std::lock_guard<std::mutex> lock(driver.mutex);
    driver.playing = false;
    driver.waiting = false;
    driver.currentStartNs = 0;
}

// Opens the device at `rate`, or keeps it when it already plays at that rate.
bool openDevice(int rate) {
    if (device != 0 && deviceRate == rate) return true;
    closeDevice();
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    // A buffer of 10 to 20 ms. When a block starts is reckoned to the
    // sample, so the buffer's length only sets how often the device calls.
    int samples = 64;
    while (samples * 2 <= rate / 50) samples *= 2;
    want.samples = static_cast<Uint16>(samples);
    want.callback = fill;
    SDL_AudioSpec have;
    deviceRate = rate;  // the device's thread reads it from its first call
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        deviceRate = 0;
        return false;
    }
    sdl::logEvent(sdl::LogEvent::Device, static_cast<uint32_t>(rate), sdl::nowNs());
    {
        std::lock_guard<std::mutex> lock(driver.mutex);
        driver.lastCallNs = sdl::nowNs();
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

bool busyLocked(int64_t now) {
    return driver.waiting || (driver.playing && driver.currentStartNs > now);
}

// Reads the record: the samples through their far address, the count and
// the rate. False when the samples cannot be found or the rate is unusable.
bool readRecord(const uint8_t* record, const uint8_t** samples, uint32_t* count, int* rate) {
    if (record == nullptr) return false;
    const uint32_t farAddress = uint32_t{record[0]} | uint32_t{record[1]} << 8 |
                                uint32_t{record[2]} << 16 | uint32_t{record[3]} << 24;
    *count = uint32_t{record[4]} | uint32_t{record[5]} << 8;
    *rate = int{record[10]} | int{record[11]} << 8;
    if (*rate < kMinRate || *rate > kMaxRate) return false;
    uint32_t available = 0;
    *samples = platform::farToPointer(farAddress, &available);
    if (*samples == nullptr) return false;
    *count = std::min(*count, available);  // never read past the block
    return *count > 0;
}

}  // namespace

namespace sdl {

bool soundIdle() {
    if (device == 0) return true;
    std::lock_guard<std::mutex> lock(driver.mutex);
    return !driver.playing && !driver.waiting;
}

}  // namespace sdl

namespace platform {

bool soundDriverPresent() {
    if (!probed) {
        probed = true;
        sdl::startSdl();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            present = openDevice(kProbeRate);
            if (!present) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    return present;
}

uint16_t soundPrepare(const uint8_t* record) {
    if (!present || record == nullptr) return 0;
    const int rate = int{record[10]} | int{record[11]} << 8;
    if (rate < kMinRate || rate > kMaxRate) return 0;
    return openDevice(rate) ? 1 : 0;
}

uint16_t soundQueue(const uint8_t* record) {
    if (!present) return 0;
    const uint8_t* samples = nullptr;
    uint32_t count = 0;
    int rate = 0;
    lookAfterQueue = true;
    if (!readRecord(record, &samples, &count, &rate)) return 0;
    if (!openDevice(rate)) return 0;
    Block block;
    block.samples.assign(samples, samples + count);
    block.id = nextBlockId++;
    sdl::logEvent(sdl::LogEvent::Queue, block.id, sdl::nowNs());
    std::lock_guard<std::mutex> lock(driver.mutex);
    if (!driver.playing && !driver.waiting) {
        driver.current = std::move(block);
        driver.position = 0;
        driver.currentStartNs = 0;  // plays at once
        driver.playing = true;
        return 1;
    }
    if (driver.waiting) return 0;  // one block waits already: refused
    driver.next = std::move(block);
    driver.waiting = true;
    return 1;
}

uint16_t soundQueueState() {
    // The first poll after a block was queued follows the drawing of its
    // frame: show it now rather than at the next refresh's comparison.
    sdl::serviceWindow(lookAfterQueue);
    lookAfterQueue = false;
    if (!present || device == 0) return kIdle;
    std::unique_lock<std::mutex> lock(driver.mutex);
    int64_t now = sdl::nowNs();
    if (busyLocked(now) && now - driver.lastCallNs > kStalledNs) {
        driver.playing = false;  // the device is gone: drop what it held
        driver.waiting = false;
        return kIdle;
    }
    if (busyLocked(now)) {
        // Give the processor away for a moment (at most 1 ms) before
        // answering 2, so that the player's busy poll does not take a whole
        // core; wake early when the waiting block is taken or begins.
        const int64_t until = now + 1'000'000;
        driver.changed.wait_for(lock, std::chrono::nanoseconds(until - now), [] { return !driver.waiting; });
        now = sdl::nowNs();
        if (!driver.waiting && driver.playing && driver.currentStartNs > now) {
            // Taken by the device, its first sample still to come.
            const int64_t start = std::min(driver.currentStartNs, until);
            lock.unlock();
            sdl::sleepUntil(start);
            lock.lock();
            now = sdl::nowNs();
        }
        if (busyLocked(now)) return kBlockWaiting;
    }
    return driver.playing ? kPlaying : kIdle;
}

}  // namespace platform
}  // namespace zoe
