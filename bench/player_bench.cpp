// Speed of the frame step over the headless platform: key frames, change
// frames by each drawing path, the colour-mapped path of a video inside the
// background, packed sound, and whole clips coded by the compressor. One
// iteration is one stepVideo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/run.h"
#include "bench/memcpy_rate.h"
#include "display/picture.h"
#include "platform/headless/headless.h"
#include "video/runs.h"
#include "video/videostate.h"
#if ZOE_BENCH_CLIPS
#include "coding.h"
#endif

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes packedBlock(const Bytes& input) {
    Bytes out(packedBound(static_cast<uint32_t>(input.size())));
    out.resize(packRuns(input.data(), static_cast<uint16_t>(input.size()), out.data()));
    return out;
}

// A picture of short runs, the kind of content a palettised video has.
Bytes picture(int w, int h, int seed) {
    Bytes p(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(seed + (i % w) / 6 + (i / w) / 5);
    return p;
}

Bytes keyRecord(const Bytes& pixels) {
    Bytes out;
    appendWord(out, 1);
    const Bytes block = packedBlock(pixels);
    appendWord(out, static_cast<uint16_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// A plain change frame in which every `every`-th pixel changes, raw mask and
// raw change bytes.
Bytes changeRecord(int pixels, int every, int seed, bool rowCopy) {
    Bytes mask(static_cast<size_t>(pixels) / 8, 0), changes;
    for (int i = 0; i < pixels; ++i) {
        if (i % every == 0) {
            mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            changes.push_back(static_cast<uint8_t>(seed + i));
        }
    }
    Bytes out;
    if (rowCopy) appendWord(out, 2);
    appendWord(out, static_cast<uint16_t>(mask.size()));
    out.insert(out.end(), mask.begin(), mask.end());
    appendWord(out, static_cast<uint16_t>(changes.size()));
    out.insert(out.end(), changes.begin(), changes.end());
    return out;
}

enum Kind { kKeyFrames, kChangeFrames, kRowCopyFrames };

// Opens a 16-frame video of w x h; `soundLength` samples of packed sound per
// frame when not 0.
bool openBenchVideo(int w, int h, Kind kind, int every, uint16_t soundLength) {
    resetRun();
    headless::reset();
    headless::setSoundDriver(soundLength != 0);
    Bytes file(kHeaderBytes);
    VideoHeader header;
    header.width = static_cast<int16_t>(w);
    header.height = static_cast<int16_t>(h);
    header.colorCount = 256;
    header.frameCount = 16;
    header.soundMode = soundLength != 0 ? kPackedSound : kNoSound;
    header.soundLength = soundLength;
    header.soundRate = 11025;
    formatHeader(header, file.data());
    for (int i = 0; i < kPaletteBytes; ++i) file.push_back(static_cast<uint8_t>(i));
    for (int f = 0; f < 16; ++f) {
        const Bytes record = f == 0 || kind == kKeyFrames
                                 ? keyRecord(picture(w, h, f))
                                 : changeRecord(w * h, every, f, kind == kRowCopyFrames);
        file.insert(file.end(), record.begin(), record.end());
        if (soundLength != 0) {
            // A first sample, then 1-bit delta groups of 32 samples each.
            Bytes block{128};
            for (int s = 1; s + 32 <= soundLength; s += 32) {
                block.push_back(0x13);
                for (int b = 0; b < 4; ++b) block.push_back(static_cast<uint8_t>(0x5A + f + b));
            }
            while (block.size() < 2) block.push_back(0x40);
            appendWord(file, static_cast<uint16_t>(block.size()));
            file.insert(file.end(), block.begin(), block.end());
        }
    }
    headless::addFile("BENCH.ZTR", file);
    return openVideo("BENCH.ZTR") != 0;
}

void runSteps(benchmark::State& state, int w, int h, int16_t zoom) {
    const int16_t x = static_cast<int16_t>(160 - w / 2), y = static_cast<int16_t>(100 - h / 2);
    for (auto _ : state) benchmark::DoNotOptimize(stepVideo(x, y, zoom));
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h,
                                                    benchmark::Counter::kIsRate);
    closeVideo();
}

// Full-screen key frames, unpacked into the frame buffer and blitted.
void BM_StepKeyFrames(benchmark::State& state) {
    if (!openBenchVideo(320, 200, kKeyFrames, 1, 0)) return state.SkipWithError("open failed");
    runSteps(state, 320, 200, 128);
}
BENCHMARK(BM_StepKeyFrames);

// Full-screen change frames changing one pixel in `every`: the direct path
// at natural size (width 320), the frame-buffer path (width 316), and zoomed.
void BM_StepChangeFrames(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int every = static_cast<int>(state.range(1));
    const auto zoom = static_cast<int16_t>(state.range(2));
    if (!openBenchVideo(w, 200, kChangeFrames, every, 0)) return state.SkipWithError("open failed");
    runSteps(state, w, 200, zoom);
}
BENCHMARK(BM_StepChangeFrames)
    ->ArgNames({"width", "every", "zoom"})
    ->Args({320, 10, 128})
    ->Args({320, 2, 128})
    ->Args({316, 10, 128})
    ->Args({320, 10, 132})
    ->Args({320, 10, 256});

void BM_StepRowCopyFrames(benchmark::State& state) {
    if (!openBenchVideo(320, 200, kRowCopyFrames, 10, 0)) return state.SkipWithError("open failed");
    runSteps(state, 320, 200, 128);
}
BENCHMARK(BM_StepRowCopyFrames);

// A 160 x 120 video inside the background: every pixel byte remapped.
void BM_StepColourMapped(benchmark::State& state) {
    if (!openBenchVideo(160, 120, state.range(0) ? kKeyFrames : kChangeFrames, 4, 0)) {
        return state.SkipWithError("open failed");
    }
    for (int i = 0; i < 256; ++i) videoState.colorMap[i] = static_cast<uint8_t>(255 - i);
    videoState.colorMapOn = true;
    runSteps(state, 160, 120, 128);
}
BENCHMARK(BM_StepColourMapped)->ArgName("keyFrames")->Arg(0)->Arg(1);

// Change frames with a packed sound block of 736 samples per frame, queued
// with a driver that takes every block at once.
void BM_StepWithPackedSound(benchmark::State& state) {
    if (!openBenchVideo(320, 200, kChangeFrames, 10, 736))
        return state.SkipWithError("open failed");
    runSteps(state, 320, 200, 128);
}
// The headless driver keeps a copy of every block: a fixed count bounds it.
BENCHMARK(BM_StepWithPackedSound)->Iterations(20000);

#if ZOE_BENCH_CLIPS
// Whole clips, 320 x 200 at natural size, coded by the compressor as it codes
// any video (it picks each record's kind and packing) and played through the
// read-ahead buffer, as on a machine without expanded memory: one iteration is
// one picture, the player's own step. `memcpys` is the time of a step in
// 64000-byte memcpys.
enum Clip { kCartoon, kScrolling, kBusiest };
constexpr int kClipFrames = 48;

// Picture `f` of a clip, as colour indices.
Bytes clipPicture(Clip clip, int f) {
    Bytes p(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t v = 0;
            switch (clip) {
                case kCartoon: {
                    // Flat sky and ground, three flat sprites moving a few
                    // pixels a picture.
                    v = y < 130 ? static_cast<uint8_t>(1 + y / 26) : 20;
                    for (int s = 0; s < 3; ++s) {
                        const int cx = 40 + s * 90 + f * (s + 1) * 2 % 200, cy = 60 + s * 35;
                        const int dx = x - cx, dy = y - cy;
                        if (dx * dx + 2 * dy * dy < 900)
                            v = static_cast<uint8_t>(40 + s * 10 + (dx > 0));
                    }
                    break;
                }
                case kScrolling: {
                    // A landscape of columns of every height, panning two
                    // pixels a picture: each row much like the one above.
                    const int c = x + 2 * f;
                    const int top = 60 + (c * 37 % 101) + (c / 7 % 13);
                    v = y < top ? static_cast<uint8_t>(2 + y / 50)
                                : static_cast<uint8_t>(60 + c / 3 % 40);
                    break;
                }
                case kBusiest: {
                    // Film grain over a moving texture: every pixel changes
                    // in every picture and little of it packs.
                    // A hash of the place and the picture, in unsigned
                    // arithmetic, which wraps.
                    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^
                                 static_cast<uint32_t>(y) * 19349663u ^
                                 static_cast<uint32_t>(f) * 83492791u;
                    h = (h ^ (h >> 13)) * 0x5bd1e995u;
                    v = static_cast<uint8_t>(((x + 3 * f) / 4 + (y + f) / 5) % 64 * 3 +
                                             (h >> 24) % 40);
                    break;
                }
            }
            p[static_cast<size_t>(y) * 320 + x] = v;
        }
    return p;
}

const Bytes& clipFile(Clip clip, std::string* kinds) {
    static Bytes files[3];
    static std::string kindText[3];
    Bytes& file = files[clip];
    if (file.empty()) {
        zoe::zoemak::VideoPlan plan;
        plan.width = 320;
        plan.height = 200;
        for (int i = 0; i < 256 * 3; ++i) plan.palette.push_back(static_cast<uint8_t>(i % 256));
        for (int f = 0; f < kClipFrames; ++f) {
            plan.pictures.push_back(clipPicture(clip, f));
            plan.recordPicture.push_back(static_cast<uint32_t>(f));
        }
        zoe::zoemak::SoundTrack sound;
        zoe::zoemak::CodingStats stats;
        std::string error;
        if (!zoe::zoemak::buildVideoFile(plan, sound, file, stats, error)) return file;
        for (int k = 0; k < zoe::kRecordKinds; ++k) {
            const zoe::RecordKind kind = zoe::kRecordKindOrder[k];
            kindText[clip] += std::string(k ? " " : "") + zoe::recordKindName(kind) + "=" +
                              std::to_string(stats.kinds[static_cast<int>(kind)]);
        }
    }
    *kinds = kindText[clip];
    return file;
}

// The clip at `zoom`, centred as the player places it.
void BM_Clip(benchmark::State& state, Clip clip, int16_t zoom) {
    std::string kinds;
    const Bytes& file = clipFile(clip, &kinds);
    resetRun();
    headless::reset();
    headless::setExpandedMemory(false);
    headless::setSoundDriver(false);
    headless::addFile("CLIP.ZTR", file);
    if (file.empty() || openVideo("CLIP.ZTR") == 0) return state.SkipWithError("clip not made");
    const auto x = static_cast<int16_t>((320 - 320 * zoom / 128) / 2);
    const auto y = static_cast<int16_t>((200 - 200 * zoom / 128) / 2);
    for (auto _ : state) benchmark::DoNotOptimize(stepVideo(x, y, zoom));
    closeVideo();
    const double perStep = 64000.0 / memcpyRate(64000);
    state.counters["memcpys"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * perStep,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_picture"] = static_cast<double>(file.size()) / kClipFrames;
    state.SetLabel(kinds);
}
BENCHMARK_CAPTURE(BM_Clip, cartoon, kCartoon, 128)->Name("Clip/cartoon");
BENCHMARK_CAPTURE(BM_Clip, scrolling, kScrolling, 128)->Name("Clip/scrolling");
BENCHMARK_CAPTURE(BM_Clip, busiest, kBusiest, 128)->Name("Clip/busiest");
// Zoomed, every picture goes through the frame buffer and the scaler.
BENCHMARK_CAPTURE(BM_Clip, cartoon64, kCartoon, 64)->Name("Clip/cartoon/zoom:64");
BENCHMARK_CAPTURE(BM_Clip, cartoon100, kCartoon, 100)->Name("Clip/cartoon/zoom:100");
BENCHMARK_CAPTURE(BM_Clip, cartoon132, kCartoon, 132)->Name("Clip/cartoon/zoom:132");
BENCHMARK_CAPTURE(BM_Clip, cartoon256, kCartoon, 256)->Name("Clip/cartoon/zoom:256");
BENCHMARK_CAPTURE(BM_Clip, cartoon512, kCartoon, 512)->Name("Clip/cartoon/zoom:512");
#endif

}  // namespace
}  // namespace zoe

BENCHMARK_MAIN();
