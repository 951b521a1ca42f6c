// Speed of the video stream (both storage modes, with the sound step's
// top-ups) and of the screen's blit, fill, palette scaling and output, over
// the headless platform.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/picture.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "stream/videostream.h"

namespace zoe {
namespace {

// Times the stream and the screen calls over the headless platform, with made-up contents such as
// the file bytes built here. The benchmarks that need a known platform reset it first, then choose
// the memory mode and add the file before opening the stream. Those that move data report bytes
// per second, counting pixels or file bytes without the picture's head; the palette one reports
// only its time.
std::vector<uint8_t> fileOf(uint32_t size) {
    std::vector<uint8_t> b(size);
    // The shifted term moves the pattern on by one every 512 bytes, so neighbouring stretches of
    // the file differ.
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    return b;
}

// Reads a 4 MB video in pieces of the given size from start to end, over and
// over, topping up the read-ahead buffer after each piece as playback does.
void BM_ReadStream(benchmark::State& state) {
    const bool ems = state.range(0) != 0;
    const auto piece = static_cast<uint16_t>(state.range(1));
    const uint32_t size = 4u << 20;
    headless::reset();
    headless::setExpandedMemory(ems);
    headless::addFile("CLIP.ZTR", fileOf(size));
    if (!openStream("CLIP.ZTR")) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<uint8_t> dest(piece);
    for (auto _ : state) {
        // A failed read is taken as the end of the video: the stream goes back to the start and
        // the next iteration reads from there.
        if (!readStream(dest.data(), piece)) seekStream(0);
        topUpStream(1500);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * piece);
    closeStream();
}
// The first argument turns expanded memory on or off, the second is the piece size, which has to
// fit 16 bits.
BENCHMARK(BM_ReadStream)
    ->ArgNames({"ems", "piece"})
    ->Args({0, 4000})
    ->Args({0, 32000})
    ->Args({1, 4000})
    ->Args({1, 32000});

void BM_OpenStreamIntoExpandedMemory(benchmark::State& state) {
    headless::reset();
    headless::setExpandedMemory(true);
    headless::addFile("CLIP.ZTR", fileOf(4u << 20));
    for (auto _ : state) {
        // Opening is itself the work measured here, with the whole 4 MB counted for each open. The
        // close is inside the timed loop too, so that every iteration starts with no stream open.
        benchmark::DoNotOptimize(openStream("CLIP.ZTR"));
        closeStream();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_OpenStreamIntoExpandedMemory);

void BM_BlitFullScreen(benchmark::State& state) {
    headless::reset();
    std::vector<uint8_t> picture(kPictureHead + 64000);
    fillPicture(picture.data(), 320, 200, 7);
    for (auto _ : state) {
        blitPicture(picture.data(), 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_BlitFullScreen);

void BM_FillFullScreenPicture(benchmark::State& state) {
    std::vector<uint8_t> picture(kPictureHead + 64000);
    for (auto _ : state) {
        fillPicture(picture.data(), 320, 200, 255);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_FillFullScreenPicture);

void BM_ScaleAndSendPalette(benchmark::State& state) {
    headless::reset();
    std::vector<uint8_t> source(kPaletteBytes), scaled(kPaletteBytes);
    // The index wraps at 256, so the 768 bytes run through 0 to 255 three times.
    for (int i = 0; i < kPaletteBytes; ++i) source[i] = static_cast<uint8_t>(i);
    int16_t level = 20;
    for (auto _ : state) {
        scalePalette(source.data(), scaled.data(), level, kPaletteBytes);
        setPalette(scaled.data(), 0, 256);
        // The level climbs from 20 to 44 and starts again, 25 levels in turn, so successive
        // iterations don't repeat the same scaling.
        level = static_cast<int16_t>(level == 44 ? 20 : level + 1);
    }
}
BENCHMARK(BM_ScaleAndSendPalette);

}  // namespace
}  // namespace zoe

BENCHMARK_MAIN();
