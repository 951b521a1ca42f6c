// The refresh clock and the measurement log.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_platform.h"

namespace zoe::sdl {
namespace {

using Clock = std::chrono::steady_clock;

// The first call, from whichever function here makes it, fixes time zero; all later readings and
// sleeps count from that same instant, so their nanoseconds can be compared.
const Clock::time_point& epoch() {
    static const Clock::time_point start = Clock::now();
    return start;
}

struct Entry {
    LogEvent event;
    // For Device this holds the sample rate; for Present it is not written out.
    uint32_t block;
    int64_t ns;
};

std::mutex logMutex;
// Never freed, so the entries are still there when writeLog runs at exit.
std::vector<Entry>* logEntries = nullptr;  // null: no log asked for
const char* logPath = nullptr;
bool logChecked = false;

void writeLog() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logEntries == nullptr || logPath == nullptr) return;
    std::FILE* out = std::fopen(logPath, "w");
    if (out == nullptr) return;
    // Lines come out in the order the calls took the lock; since callers pass their own ns, times
    // need not ascend.
    for (const Entry& e : *logEntries) {
        switch (e.event) {
            case LogEvent::Queue:
                std::fprintf(out, "queue %u %lld\n", e.block, static_cast<long long>(e.ns));
                break;
            case LogEvent::Start:
                std::fprintf(out, "start %u %lld\n", e.block, static_cast<long long>(e.ns));
                break;
            case LogEvent::Present:
                std::fprintf(out, "present %lld\n", static_cast<long long>(e.ns));
                break;
            case LogEvent::Device:
                std::fprintf(out, "device %u %lld\n", e.block, static_cast<long long>(e.ns));
                break;
        }
    }
    std::fclose(out);
}

}  // namespace

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch()).count();
}

// Division drops the part of a refresh already gone: 30000000 ns gives index 2, and
// refreshStart(3) gives 42857142, the next refresh.
int64_t refreshIndex(int64_t ns) { return ns / kRefreshNs; }
int64_t refreshStart(int64_t index) { return index * kRefreshNs; }

void sleepUntil(int64_t ns) {
    std::this_thread::sleep_until(epoch() + std::chrono::nanoseconds(ns));
}

void logEvent(LogEvent event, uint32_t block, int64_t ns) {
    std::lock_guard<std::mutex> lock(logMutex);
    // The environment is read on the first event only; setting the variable later starts no log.
    if (!logChecked) {
        logChecked = true;
        logPath = std::getenv("ZOE_SDL_TIMING_LOG");
        if (logPath != nullptr && logPath[0] != '\0') {
            logEntries = new std::vector<Entry>();
            logEntries->reserve(1 << 16);
            std::atexit(writeLog);
        }
    }
    // At 4194304 entries further events are dropped, which bounds the memory of a long run.
    if (logEntries != nullptr && logEntries->size() < (1u << 22))
        logEntries->push_back({event, block, ns});
}

}  // namespace zoe::sdl
