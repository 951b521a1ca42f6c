// The soak: one video played for 100000 frame steps on the headless platform,
// with the memory looked at after the first 1000 steps and again at the end.
// The player's heap (its live and peak bytes, its live blocks) must be the
// same at both points, and so must the process's resident size, within 1 MB
// (a leak of 11 bytes a step would go over it). The headless sound driver
// keeps no block; the headless platform only keeps the size of every file
// read (recorder_kb), four bytes a read, which stays well inside that margin.
//
//   build/bench/soak_bench                       (all three soaks)
//   build/bench/soak_bench --benchmark_filter=Stream
//
// The run fails (exit status 1) when the player's heap or the resident size
// grew, or a step failed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/player.h"
#include "app/run.h"
#include "platform/headless/headless.h"
#include "video/runs.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSteps = 100000;
constexpr int kWarmSteps = 1000;
constexpr int kWidth = 160, kHeight = 100;
constexpr uint16_t kSoundLength = 735;
bool soakFailed = false;

void appendWord(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes packedBlock(const Bytes& input) {
    Bytes out(packedBound(static_cast<uint32_t>(input.size())));
    out.resize(packRuns(input.data(), static_cast<uint16_t>(input.size()), out.data()));
    return out;
}

Bytes picture(int seed) {
    Bytes p(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(16 + (seed + (i % kWidth) / 6 + (i / kWidth) / 5) % 200);
    return p;
}

// Every `every`-th pixel of the picture changes; the mask raw or packed, the
// change bytes raw or packed (a packed mask only where it packs smaller: a
// regular pattern).
Bytes changePart(int every, int seed, bool rowCopy, bool packedMask, bool packedBytes) {
    const int pixels = kWidth * kHeight;
    Bytes mask(static_cast<size_t>(pixels) / 8, 0), changes;
    for (int i = 0; i < pixels; ++i) {
        if ((i + seed) % every == 0) {
            mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            changes.push_back(static_cast<uint8_t>(16 + (seed + i) % 200));
        }
    }
    Bytes out;
    if (rowCopy) appendWord(out, 2);
    if (packedMask) {
        const Bytes block = packedBlock(mask);
        appendWord(out, static_cast<uint16_t>(0x8000 | block.size()));
        append(out, block);
    } else {
        appendWord(out, static_cast<uint16_t>(mask.size()));
        append(out, mask);
    }
    if (packedBytes) {
        const Bytes block = packedBlock(changes);
        appendWord(out, 0xFFFF);
        appendWord(out, static_cast<uint16_t>(block.size()));
        append(out, block);
    } else {
        appendWord(out, static_cast<uint16_t>(changes.size()));
        append(out, changes);
    }
    return out;
}

// A packed sound block: the first sample, then literals (0x80 | v / 2) and
// repeats of the current sample (0x40 | n), a slow saw tooth.
Bytes soundPart(int seed) {
    Bytes block{128};
    int made = 1;
    while (made < kSoundLength) {
        const int v = 64 + (seed * 7 + made) % 128;
        block.push_back(static_cast<uint8_t>(0x80 | (v >> 1)));
        ++made;
        const int repeat = std::min(20, kSoundLength - made);
        if (repeat > 0) block.push_back(static_cast<uint8_t>(0x40 | repeat));
        made += repeat;
    }
    Bytes out;
    appendWord(out, static_cast<uint16_t>(block.size()));
    append(out, block);
    return out;
}

// 48 records of every kind, each with packed sound: about 250 KB, several
// read-ahead buffers long.
Bytes soakVideo() {
    Bytes file(kHeaderBytes);
    VideoHeader h;
    h.width = kWidth;
    h.height = kHeight;
    h.colorCount = 216;
    h.soundMode = 2;
    h.soundLength = kSoundLength;
    h.soundRate = 11025;
    h.frameCount = 48;
    formatHeader(h, file.data());
    for (int i = 0; i < 216 * 3; ++i) file.push_back(static_cast<uint8_t>(i * 5));
    for (int r = 0; r < h.frameCount; ++r) {
        Bytes part;
        switch (r % 8) {
            case 0:
                appendWord(part, 1);
                {
                    const Bytes block = packedBlock(picture(r));
                    appendWord(part, static_cast<uint16_t>(block.size()));
                    append(part, block);
                }
                break;
            case 1: part = changePart(3, r, false, false, false); break;
            case 2: part = changePart(4, r, false, true, true); break;
            case 3: part = changePart(7, r, true, false, true); break;
            case 4: part = changePart(8, r, true, true, false); break;
            case 5: appendWord(part, 0); break;
            default: part = changePart(2, r, false, false, true); break;
        }
        append(file, part);
        append(file, soundPart(r));
    }
    return file;
}

// The process's resident size and its high-water mark, in KB.
void residentKb(double* rss, double* hwm) {
    std::ifstream status("/proc/self/status");
    std::string key;
    *rss = *hwm = 0;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> *rss;
        else if (key == "VmHWM:")
            status >> *hwm;
        else
            status.ignore(1 << 12, '\n');
    }
}

// What the headless platform keeps on record, in bytes (its sound driver
// keeps no block: none is collected here).
double recorderBytes() {
    double bytes = 0;
    bytes +=
        static_cast<double>(headless::readSizes().capacity() + headless::writeSizes().capacity()) *
        4;
    return bytes;
}

struct Snapshot {
    uint64_t live = 0, peak = 0;
    int blocks = 0;
    double rss = 0, hwm = 0, recorder = 0;
};

Snapshot snapshot() {
    Snapshot s;
    s.live = headless::liveBytes();
    s.peak = headless::peakBytes();
    s.blocks = headless::liveBlocks();
    residentKb(&s.rss, &s.hwm);
    s.recorder = recorderBytes() / 1024;
    return s;
}

enum Setup { kExpandedMemory, kStream, kStreamZoomedTv };

struct SoakResult {
    Snapshot warm, end;
    int failedSteps = 0;
    bool opened = false;
};

SoakResult playSoak(Setup setup, const Bytes& video) {
    SoakResult result;
    resetRun();
    headless::reset();
    if (setup == kExpandedMemory) headless::setExpandedMemory(true);
    headless::setSoundDriver(true);
    // The driver is busy for one poll now and then, so the waits top up the
    // read-ahead buffer.
    for (int i = 0; i < kWarmSteps / 4; ++i) {
        headless::scriptQueueState(2, 1);
        headless::scriptQueueState(0, 3);
    }
    headless::addFile("SOAK.ZTR", video);
    int16_t zoom = 128, x = 0, y = 0;
    if (setup == kStreamZoomedTv) {
        Bytes tv(4 + 64000);
        tv[0] = 64, tv[1] = 1, tv[2] = 200;  // 320 x 200
        for (size_t i = 4; i < tv.size(); ++i) tv[i] = static_cast<uint8_t>(i % 16);
        headless::addFile("TV.BLT", tv);
        headless::addFile("TV.PAL", Bytes(kPaletteBytes, 40));
        zoom = 180;
        x = 46;
        y = 26;
    }
    if (openVideo("SOAK.ZTR") == 0) return result;
    result.opened = true;
    if (setup == kStreamZoomedTv) {
        buildReservation();
        showBackground("TV", 0, 0);
        fitPalette(playerState.reservation);
    }
    for (int s = 0; s < kSteps; ++s) {
        if (stepVideo(x, y, zoom) < 0) ++result.failedSteps;
        if (s + 1 == kWarmSteps) result.warm = snapshot();
    }
    result.end = snapshot();
    closeVideo();
    return result;
}

// The resident size may grow by this much between the two looks (allocator
// bookkeeping and the record of file reads).
constexpr double kRssSlackKb = 1024;

void soak(benchmark::State& state) {
    const auto setup = static_cast<Setup>(state.range(0));
    const Bytes video = soakVideo();
    SoakResult r;
    for (auto _ : state) r = playSoak(setup, video);
    if (!r.opened) {
        state.SkipWithError("the soak video did not open");
        soakFailed = true;
        return;
    }
    state.counters["failed_steps"] = r.failedSteps;
    state.counters["heap_live_warm"] = static_cast<double>(r.warm.live);
    state.counters["heap_live_end"] = static_cast<double>(r.end.live);
    state.counters["heap_peak_warm"] = static_cast<double>(r.warm.peak);
    state.counters["heap_peak_end"] = static_cast<double>(r.end.peak);
    state.counters["rss_kb_warm"] = r.warm.rss;
    state.counters["rss_kb_end"] = r.end.rss;
    state.counters["recorder_kb_end"] = r.end.recorder;
    state.counters["steps_per_s"] = benchmark::Counter(kSteps, benchmark::Counter::kIsRate);
    const bool heapGrew =
        r.end.live != r.warm.live || r.end.peak != r.warm.peak || r.end.blocks != r.warm.blocks;
    const bool rssGrew = r.end.rss - r.warm.rss > kRssSlackKb;
    if (heapGrew || rssGrew || r.failedSteps != 0 || headless::liveBlocks() != 0) {
        std::fprintf(stderr, "soak %d: %s\n", static_cast<int>(setup),
                     heapGrew  ? "the player's heap grew"
                     : rssGrew ? "the resident size grew"
                               : "a step failed");
        soakFailed = true;
    }
}

BENCHMARK(soak)
    ->Name("Soak/ExpandedMemory")
    ->Arg(kExpandedMemory)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(soak)->Name("Soak/Stream")->Arg(kStream)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(soak)
    ->Name("Soak/StreamZoomedTv")
    ->Arg(kStreamZoomedTv)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zoe

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return zoe::soakFailed ? 1 : 0;
}
