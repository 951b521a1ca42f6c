// Speed of the codecs on realistic data, each as output bytes per second and
// as a ratio to memcpy of the same number of bytes timed in this process (the
// `vs_memcpy` counter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "bench/memcpy_rate.h"
#include "display/picture.h"
#include "display/scaler.h"
#include "display/scaler_paths.h"
#include "platform/platform.h"
#include "sound/sounddecode.h"
#include "video/changemask.h"
#include "video/changemask_paths.h"
#include "video/runs.h"
#include "video/runs_paths.h"
#include "video/runs_simd.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// Times each codec on data made up beforehand from fixed seeds, so that only the codec call sits
// in the timed loop and two code paths given the same shape of data work on identical bytes. The
// builders make pictures, masks, packed frames and sound blocks; the BM_ functions select a path,
// run the codec and finish here. The selected path outlasts a benchmark, so those that change it
// set the best one again after their loop.
void report(benchmark::State& state, size_t bytesPerIteration) {
    const double bytes =
        static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // The value handed over is the seconds memcpy would need for all the bytes, and kIsRate
    // divides it by the seconds measured: 1.0 means as fast as memcpy, 0.25 a quarter of its
    // speed.
    state.counters["vs_memcpy"] =
        benchmark::Counter(bytes / memcpyRate(bytesPerIteration), benchmark::Counter::kIsRate);
}

Bytes picture(uint16_t w, uint16_t h, std::mt19937& rng) {
    Bytes p(kPictureHead + size_t(w) * h + kBufferPadding);
    writeWord(p.data(), w);
    writeWord(p.data() + 2, h);
    for (size_t i = kPictureHead; i < p.size(); ++i) p[i] = uint8_t(rng());
    return p;
}

// Change regions: runs of zero mask bytes and of full bytes (1 to 48 bytes,
// a run set with the given chance), a region's first byte cut where the
// region begins inside it; or plain random bits.
Bytes makeMask(std::mt19937& rng, uint32_t bytes, int percent, bool clustered) {
    // The padding after the mask stays zero, so it never adds changes.
    Bytes mask(bytes + kBufferPadding);
    uint32_t i = 0;
    bool wasSet = false;
    while (i < bytes) {
        if (!clustered) {
            uint8_t v = 0;
            // Eight independent draws, each setting its bit with the given chance.
            for (int k = 0; k < 8; ++k) v = uint8_t((v << 1) | (int(rng() % 100) < percent));
            mask[i++] = v;
            continue;
        }
        const bool set = int(rng() % 100) < percent;
        const uint32_t run = 1 + rng() % 48;
        for (uint32_t k = 0; k < run && i < bytes; ++k, ++i) mask[i] = set ? 0xFF : 0x00;
        if (set != wasSet && i - run < bytes) {
            // The shift is 1 to 7, so the cut byte always mixes both kinds of bit. With a shift of
            // 3 a set run begins with 0x1F, its first three pixels unchanged, and a clear run with
            // 0xE0, the first three still changing.
            const uint8_t cut = uint8_t(0xFF >> (1 + rng() % 7));
            mask[i - run] = set ? cut : uint8_t(~cut);
        }
        wasSet = set;
    }
    return mask;
}

// The inputs of one mask call, which belong together: `changes` holds one byte for each bit set in
// `mask`, and `mask` covers the size written in the head of `pic`.
struct MaskCase {
    Bytes pic, mask, changes;
};

MaskCase maskCase(uint16_t w, uint16_t h, int percent, bool clustered) {
    // The seed depends on the shape alone, 101 for clustered 50 and 100 for random 50, so every
    // path is timed on the same case.
    std::mt19937 rng(percent * 2 + clustered);
    MaskCase c;
    c.pic = picture(w, h, rng);
    const uint32_t bytes = plainMaskBytes(w, h);
    c.mask = makeMask(rng, bytes, percent, clustered);
    // This has to follow the making of the mask, whose set bits decide how many change bytes are
    // consumed.
    c.changes.resize(countMaskBits(c.mask.data(), bytes) + kBufferPadding);
    for (auto& b : c.changes) b = uint8_t(rng());
    return c;
}

// Applies one mask to the same picture over and over on the given path. A path the machine can't
// run is reported as skipped, before any data is made.
void BM_applyChangeMask(benchmark::State& state, int percent, bool clustered, MaskPath path) {
    if (!selectMaskPath(path)) {
        state.SkipWithError("path not supported");
        return;
    }
    buildMaskSteps();
    MaskCase c = maskCase(320, 200, percent, clustered);
    for (auto _ : state) {
        applyChangeMask(c.pic.data(), c.mask.data(), c.changes.data());
        // Makes the compiler assume that memory is read here, so it can't drop the codec's stores.
        benchmark::ClobberMemory();
    }
    selectMaskPath(bestMaskPath());
    // Counts all 320 x 200 pixels, not only the changed ones, so the rates of masks of different
    // density compare as time per picture.
    report(state, 64000);
}

void BM_drawChangeMask(benchmark::State& state) {
    buildMaskSteps();
    // A window of 200 x 120 centred on the 320 x 200 screen: (320 - 200) / 2 = 60 and (200 - 120)
    // / 2 = 40.
    MaskCase c = maskCase(200, 120, 50, true);
    for (auto _ : state) {
        drawChangeMask(c.pic.data(), c.mask.data(), c.changes.data(), 60, 40);
        benchmark::ClobberMemory();
    }
    report(state, 200 * 120);
}

// A frame packed from runs: cartoons have long flat runs with short literals
// at edges; "fine" pictures alternate short runs and literals.
Bytes packedFrame(bool cartoon, double* bytesPerCode) {
    std::mt19937 rng(cartoon ? 1 : 2);
    Bytes frame;
    while (frame.size() < 64000) {
        const uint8_t v = uint8_t(rng());
        // Cartoon runs are 12 to 101 bytes with literals of 0 to 11 between them; fine ones are 4
        // to 9 bytes with literals of 1 to 10.
        const uint32_t run = cartoon ? 12 + rng() % 90 : 4 + rng() % 6;
        frame.insert(frame.end(), run, v);
        const uint32_t literal = cartoon ? rng() % 12 : 1 + rng() % 10;
        for (uint32_t i = 0; i < literal; ++i) frame.push_back(uint8_t(rng()));
    }
    // The last run or literal may overshoot, so the frame is cut to its exact size.
    frame.resize(64000);
    Bytes block(packedBound(64000));
    block.resize(packRuns(frame.data(), 64000, block.data()));
    uint32_t codes = 0;
    // Walks the packed block code by code to count them. A code below 0x80 is followed by that
    // many bytes, so 0x05 takes 6 in all; 0xFF takes 4 and the others 2.
    for (size_t at = kPackedHead; at < block.size(); ++codes) {
        const uint8_t c = block[at];
        at += c < 0x80 ? 1 + c : c == 0xFF ? 4 : 2;
    }
    *bytesPerCode = 64000.0 / codes;
    return block;
}

// Unpacks one block repeatedly with the exact or the ordinary routine. The outcome is looked at
// only after the loop, so the check costs no measured time, and it reflects the last call.
void BM_unpackRuns(benchmark::State& state, bool cartoon, bool exact, bool portable = false) {
    selectRunsPath(portable ? RunsPath::Portable : bestRunsPath());
    double perCode = 0;
    const Bytes block = packedFrame(cartoon, &perCode);
    Bytes dest(64000 + kBufferPadding);
    bool ok = false;
    for (auto _ : state) {
        if (exact)
            unpackRunsExact(block.data(), uint32_t(block.size()), dest.data(), 64000, &ok);
        else
            unpackRuns(block.data(), uint32_t(block.size()), dest.data(), 64000, &ok);
        benchmark::ClobberMemory();
    }
    selectRunsPath(bestRunsPath());
    if (!ok) state.SkipWithError("block not well formed");
    state.counters["bytes_per_code"] = perCode;
    report(state, 64000);
}

void BM_drawScaled(benchmark::State& state, int16_t zoom, bool portable) {
    selectScalerPath(portable ? ScalerPath::Portable : bestScalerPath());
    std::mt19937 rng(zoom);
    const Bytes pic = picture(320, 200, rng);
    // Centred, as the player places a zoomed picture.
    const int16_t x = int16_t((320 - mulDiv(320, zoom, 128)) / 2);
    // Zoom 64 makes the picture 160 x 100 and places it at 80, 50; zoom 256 makes it 640 x 400 and
    // places it at -160, -100, hanging over every edge.
    const int16_t y = int16_t((200 - mulDiv(200, zoom, 128)) / 2);
    for (auto _ : state) {
        drawScaled(pic.data(), x, y, zoom, zoom);
        benchmark::ClobberMemory();
    }
    selectScalerPath(bestScalerPath());
    // The same 64000 is counted at every zoom, so the rates compare time per call, not per pixel
    // drawn.
    report(state, 64000);
}

// A block mixing literals, repeats and delta groups of each width, as a
// packer would write for speech and music.
Bytes mixedSound(uint16_t count) {
    std::mt19937 rng(9);
    // The block opens with one plain sample, which is why `produced` starts at 1.
    Bytes b = {128};
    uint32_t produced = 1;
    while (produced < count) {
        const uint32_t left = count - produced;
        const int kind = int(rng() % 10);
        // Out of ten draws, two give 1-bit groups, two 2-bit, three 4-bit, two a repeat and one a
        // single sample. With fewer than 32 samples left a group would overrun, so those draws
        // become repeats.
        if (left >= 32 && kind < 7) {
            const int width = kind < 2 ? 1 : kind < 4 ? 2 : 4;
            const uint8_t row = uint8_t(rng() % 8);
            b.push_back(uint8_t((width == 1 ? 0x10 : width == 2 ? 0x20 : 0x00) | row));
            // 32 deltas of `width` bits fill width * 4 bytes: a 2-bit group with row 5 is 0x25 and
            // 8 bytes.
            for (int i = 0; i < width * 4; ++i) b.push_back(uint8_t(rng()));
            produced += 32;
        } else if (kind < 9) {
            // Limited to what is left, so the block yields exactly `count` samples, and to 63,
            // which fits the six bits below 0x40.
            const uint32_t n = std::min<uint32_t>(left, 1 + rng() % 63);
            b.push_back(uint8_t(0x40 | n));
            produced += n;
        } else {
            b.push_back(uint8_t(0x80 | (rng() & 0x7F)));
            produced += 1;
        }
    }
    return b;
}

void BM_decodeSoundBlock(benchmark::State& state) {
    const uint16_t count = 8192;
    const Bytes block = mixedSound(count);
    Bytes samples(count);
    for (auto _ : state) {
        decodeSoundBlock(block.data(), uint32_t(block.size()), samples.data(), count);
        benchmark::ClobberMemory();
    }
    report(state, count);
}

BENCHMARK_CAPTURE(BM_applyChangeMask, clustered10, 10, true, bestMaskPath())
    ->Name("applyChangeMask/clustered10");
BENCHMARK_CAPTURE(BM_applyChangeMask, clustered50, 50, true, bestMaskPath())
    ->Name("applyChangeMask/clustered50");
BENCHMARK_CAPTURE(BM_applyChangeMask, clustered90, 90, true, bestMaskPath())
    ->Name("applyChangeMask/clustered90");
BENCHMARK_CAPTURE(BM_applyChangeMask, random50, 50, false, bestMaskPath())
    ->Name("applyChangeMask/random50");
// The suffixed variants force a lesser path on the same data, to show what the best one gains.
BENCHMARK_CAPTURE(BM_applyChangeMask, clustered50_ssse3, 50, true, MaskPath::Ssse3)
    ->Name("applyChangeMask/clustered50_ssse3");
BENCHMARK_CAPTURE(BM_applyChangeMask, random50_ssse3, 50, false, MaskPath::Ssse3)
    ->Name("applyChangeMask/random50_ssse3");
BENCHMARK_CAPTURE(BM_applyChangeMask, clustered50_portable, 50, true, MaskPath::Portable)
    ->Name("applyChangeMask/clustered50_portable");
BENCHMARK_CAPTURE(BM_applyChangeMask, random50_portable, 50, false, MaskPath::Portable)
    ->Name("applyChangeMask/random50_portable");
BENCHMARK(BM_drawChangeMask)->Name("drawChangeMask/window200x120");
BENCHMARK_CAPTURE(BM_unpackRuns, cartoon, true, false)->Name("unpackRuns/cartoon");
BENCHMARK_CAPTURE(BM_unpackRuns, fine, false, false)->Name("unpackRuns/fine");
BENCHMARK_CAPTURE(BM_unpackRuns, cartoon_exact, true, true)->Name("unpackRuns/cartoon_exact");
BENCHMARK_CAPTURE(BM_unpackRuns, cartoon_portable, true, false, true)
    ->Name("unpackRuns/cartoon_portable");
BENCHMARK_CAPTURE(BM_unpackRuns, fine_portable, false, false, true)
    ->Name("unpackRuns/fine_portable");
BENCHMARK_CAPTURE(BM_drawScaled, 64, 64, false)->Name("drawScaled/64");
BENCHMARK_CAPTURE(BM_drawScaled, 100, 100, false)->Name("drawScaled/100");
BENCHMARK_CAPTURE(BM_drawScaled, 128, 128, false)->Name("drawScaled/128");
BENCHMARK_CAPTURE(BM_drawScaled, 256, 256, false)->Name("drawScaled/256");
BENCHMARK_CAPTURE(BM_drawScaled, 512, 512, false)->Name("drawScaled/512");
// 132 is the first key step above natural size, where the scale is no whole ratio.
BENCHMARK_CAPTURE(BM_drawScaled, 132, 132, false)->Name("drawScaled/132");
BENCHMARK_CAPTURE(BM_drawScaled, 64_portable, 64, true)->Name("drawScaled/64_portable");
BENCHMARK_CAPTURE(BM_drawScaled, 256_portable, 256, true)->Name("drawScaled/256_portable");
BENCHMARK_CAPTURE(BM_drawScaled, 132_portable, 132, true)->Name("drawScaled/132_portable");
BENCHMARK(BM_decodeSoundBlock)->Name("decodeSoundBlock/mixed");

}  // namespace
}  // namespace zoe

BENCHMARK_MAIN();
