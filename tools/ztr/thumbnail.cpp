// ztr thumbnail: one step's screen as the window shows it (through the DAC,
// at 4:3), fitted inside a square, as an RGB PNG.
//
// The step is the first at or after a tenth of the pass whose screen is not
// one flat colour, else the first step. The steps before the first looked at
// are decoded without being drawn, and the video is played without a sound
// driver, which changes no picture.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/shownname.h"
#include "base/dac.h"
#include "cli.h"
#include "outfile.h"
#include "platform/platform.h"
#include "pngfile.h"
#include "shared.h"
#include "stream/files.h"

namespace zoe::ztr {

namespace {

namespace fs = std::filesystem;

constexpr int kShownWidth = 4;  // the window shows the screen at 4:3
constexpr int kShownHeight = 3;

// The largest background file the thumbnail reads: a picture of the whole
// screen with its 4-byte head. The player reads the files whole.
constexpr uint32_t kLargestBackgroundFile = 4 + platform::kScreenBytes;

// The size of the file `name`, found as the player finds it, or -1 when it
// does not open.
int64_t sizeThere(const std::string& name) {
    const FileHandle handle =
        platform::fileOpen(name.c_str(), platform::FileAccess::ReadOnly, nullptr);
    if (handle == 0) return -1;
    uint32_t size = 0;
    const bool sized = platform::fileSeek(handle, 0, platform::SeekOrigin::End, &size);
    closeFile(handle);
    return sized ? int64_t{size} : -1;
}

// The folder of the video when its "TV.BLT" is there, and it and "TV.PAL"
// (which the player can do without) are no larger than
// kLargestBackgroundFile; else "" (the background is left out, as where the
// folder cannot be seen).
std::string backgroundFolder(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int64_t picture = sizeThere((folder / "TV.BLT").string());
    const int64_t palette = sizeThere((folder / "TV.PAL").string());
    if (picture < 0 || picture > kLargestBackgroundFile || palette > kLargestBackgroundFile)
        return "";
    return folder.string();
}

// True when every pixel of the screen shows the same colour through the DAC.
bool flatScreen(const uint8_t* screen, const uint8_t* dac) {
    const uint8_t first = screen[0];
    for (int i = 1; i < platform::kScreenBytes; ++i) {
        const uint8_t p = screen[i];
        if (p == first) continue;
        for (int c = 0; c < kDacComponents; ++c) {
            if (dacShown(dac[p * kDacComponents + c]) != dacShown(dac[first * kDacComponents + c]))
                return false;
        }
    }
    return true;
}

// The screen and colour table of one step.
struct Shot {
    std::vector<uint8_t> screen, dac;
    void take(const StepView& v) {
        screen.assign(v.screen, v.screen + platform::kScreenBytes);
        dac.assign(v.dac, v.dac + kPaletteBytes);
    }
};

// Plays the video, steps 1 to drawnFrom - 1 undrawn, and takes the chosen
// step's screen: the first from step `from` on that is not flat, else step
// 0's. False, with the reason in `error`, when the player cannot open it.
bool chooseStep(const std::string& path, const PlayOptions& options, int64_t from,
                int64_t drawnFrom, Shot* chosen, PlayInfo* info, std::string* error) {
    PlayOptions play = options;
    play.drawnFrom = drawnFrom;
    Shot first;
    bool found = false;
    bool flat = true;
    auto onStep = [&](const StepView& v) {
        if (v.step == 0) first.take(v);
        if (v.step < from) return !v.pastEnd;
        if (v.step == from || v.screenChanged || v.paletteWritten)
            flat = flatScreen(v.screen, v.dac);
        if (!flat) {
            chosen->take(v);
            found = true;
            return false;
        }
        // Past the file's end no step draws anything more.
        return !v.pastEnd;
    };
    *info = PlayInfo{};
    if (!playVideo(path, play, onStep, info, error) && first.screen.empty()) return false;
    if (!found && !info->screenLost) *chosen = std::move(first);
    return true;
}

// The colours the screen shows: three bytes for each pixel.
std::vector<uint8_t> shownColours(const Shot& shot) {
    std::vector<uint8_t> rgb(static_cast<size_t>(platform::kScreenBytes) * 3);
    for (int i = 0; i < platform::kScreenBytes; ++i) {
        const uint8_t* entry = &shot.dac[shot.screen[i] * kDacComponents];
        for (int c = 0; c < 3; ++c) rgb[static_cast<size_t>(i) * 3 + c] = dacShown(entry[c]);
    }
    return rgb;
}

// The source lines (of `from`) that each of `to` output lines covers, with
// the share of each: output line i spans source lines i * from / to to
// (i + 1) * from / to, and each weight is the length of the overlap in
// 1/to ths of a source line, so that an output line's weights add up to
// `from`.
struct Tap {
    int line;
    uint32_t weight;
};
std::vector<std::vector<Tap>> areaTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const int64_t start = int64_t{i} * from, end = int64_t{i + 1} * from;
        for (int64_t j = start / to; j < from && j * to < end; ++j) {
            const int64_t overlap = std::min(end, (j + 1) * to) - std::max(start, j * to);
            if (overlap > 0)
                taps[static_cast<size_t>(i)].push_back(
                    {static_cast<int>(j), static_cast<uint32_t>(overlap)});
        }
    }
    return taps;
}

// The screen's colours resampled to width x height by area: each output
// pixel is the average of the screen area it covers, so that whole
// multiples enlarge into blocks of the very colours and a reduction
// averages.
std::vector<uint8_t> fitPicture(const std::vector<uint8_t>& rgb, int width, int height) {
    const int sw = platform::kScreenWidth, sh = platform::kScreenHeight;
    const auto columns = areaTaps(sw, width);
    const auto rows = areaTaps(sh, height);
    // Across first: each screen row at the output's width, weighted by sw.
    std::vector<uint32_t> across(static_cast<size_t>(sh) * width * 3);
    for (int y = 0; y < sh; ++y) {
        const uint8_t* src = &rgb[static_cast<size_t>(y) * sw * 3];
        uint32_t* dst = &across[static_cast<size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            for (const Tap& t : columns[static_cast<size_t>(x)])
                for (int c = 0; c < 3; ++c) sum[c] += t.weight * src[t.line * 3 + c];
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = sum[c];
        }
    }
    const uint32_t total = static_cast<uint32_t>(sw) * sh;
    const size_t line = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> out(line * height);
    std::vector<uint32_t> sum(line);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (const Tap& t : rows[static_cast<size_t>(y)]) {
            const uint32_t* src = &across[static_cast<size_t>(t.line) * line];
            for (size_t i = 0; i < line; ++i) sum[i] += t.weight * src[i];
        }
        uint8_t* dst = &out[static_cast<size_t>(y) * line];
        for (size_t i = 0; i < line; ++i)
            dst[i] = static_cast<uint8_t>((sum[i] + total / 2) / total);
    }
    return out;
}

// SIZE wide, at 4:3.
void thumbnailSize(int size, int* width, int* height) {
    *width = size;
    *height = std::max(1, (size * kShownHeight + kShownWidth / 2) / kShownWidth);
}

}  // namespace

int writeThumbnail(const std::string& path, const std::string& outPath, int size,
                   std::ostream& err) {
    const std::string shown = shownName(path);
    setActivity("making a thumbnail of ", shown);
    std::error_code ec;
    if (fs::equivalent(outPath, path, ec)) {
        err << "ztr: the output " << shownName(outPath) << " is the input " << shown
            << ": writing it would replace the input; name another file\n";
        return kExitUsage;
    }
    PlayOptions options;
    options.sound = false;
    // The frame count first, from an open that plays nothing.
    PlayOptions probe = options;
    probe.steps = 0;
    PlayInfo info;
    std::string error;
    if (!playVideo(
            path, probe, [](const StepView&) { return true; }, &info, &error)) {
        err << "ztr: " << shown << ": " << error << "\n";
        return kExitProblems;
    }
    options.background = backgroundFolder(path);
    const int64_t frames = info.header.frameCount;
    const int64_t tenth = (frames + 9) / 10;
    Shot chosen;
    if (!chooseStep(path, options, tenth, tenth, &chosen, &info, &error)) {
        err << "ztr: " << shown << ": " << error << "\n";
        return kExitProblems;
    }
    // A key frame refused on the way lost the screen those steps would have
    // left: played again, every step drawn.
    if (info.screenLost && !chooseStep(path, options, tenth, 0, &chosen, &info, &error)) {
        err << "ztr: " << shown << ": " << error << "\n";
        return kExitProblems;
    }
    int width = 0, height = 0;
    thumbnailSize(size, &width, &height);
    const std::vector<uint8_t> picture = fitPicture(shownColours(chosen), width, height);
    std::vector<uint8_t> png;
    if (!encodeRgbPng(picture.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                      &png, &error) ||
        !writeWholeOutput(outPath, png.data(), png.size(), &error)) {
        err << "ztr: " << error << "\n";
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace zoe::ztr
