#include "job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "coding.h"
#include "demo.h"
#include "inputs.h"
#include "output.h"
#include "quantize.h"
#include "sound.h"
#include "verify.h"

namespace zoemak {

namespace {

// Mode 13h refreshes the screen 70 times a second; a silent video shows one
// record per refresh.
constexpr double kRefreshRate = 70.0;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool loadPicture(const std::string& path, RgbImage& image, const Rgb* transparent, std::string& error) {
    if (lowerExtension(path) == ".gif") {
        std::vector<TimedFrame> frames;
        if (!loadGif(path, frames, transparent, error)) return false;
        image = std::move(frames[0].image);
        return true;
    }
    return loadPng(path, image, transparent, error);
}

// The demo's frames as frame0000.png... and its sound as sound.wav, for
// comparing the compressor with other tools on the same input.
bool saveDemoSource(const DemoClip& demo, const std::string& folder, std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    for (size_t f = 0; f < demo.frames.size(); ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04zu.png", f);
        if (!savePng((std::filesystem::path(folder) / name).string(), demo.frames[f], error)) return false;
    }
    return saveSound((std::filesystem::path(folder) / "sound.wav").string(), demo.sound,
                     static_cast<int>(demo.soundRate), error);
}

int makeBackgroundFiles(const Job& job, std::ostream& out, std::ostream& err) {
    std::string error;
    RgbImage image;
    if (!loadPicture(job.background, image, nullptr, error)) {
        err << "zoemak: " << error << "\n";
        return 1;
    }
    std::vector<uint8_t> blt, pal;
    if (!makeBackground(image, job.ditherGiven ? job.dither : 1.0f, blt, pal, error)) {
        err << "zoemak: " << job.background << ": " << error << "\n";
        return 1;
    }
    const std::string stem = backgroundStem(job.output);
    if (!writeFiles({{stem + ".BLT", blt}, {stem + ".PAL", pal}}, error)) {
        err << "zoemak: " << error << "\n";
        return 1;
    }
    out << stem << ".BLT and " << stem << ".PAL: a " << image.width << " x " << image.height
        << " background in palette entries 0 to 15\n";
    return 0;
}

}  // namespace

int runJob(const Job& job, std::istream& rawInput, std::ostream& out, std::ostream& err) {
    const Clock::time_point started = Clock::now();
    std::string error;
    auto fail = [&](const std::string& message) {
        err << "zoemak: " << message << "\n";
        return 1;
    };
    if (job.output.empty()) return fail("name the output with -o NAME.ZTR");
    Rgb transparent;
    const bool hasTransparent = !job.transparent.empty();
    if (hasTransparent && !parseColor(job.transparent, &transparent))
        return fail("--transparent " + job.transparent + ": give the colour as R,G,B, each 0 to 255");
    if (!job.background.empty()) return makeBackgroundFiles(job, out, err);
    if (!(job.fps > 0) || job.fps > 1000) return fail("--fps must be above 0 and at most 1000");
    if (job.sound != "raw" && job.sound != "packed") return fail("--sound " + job.sound + ": choose raw or packed");
    if (job.rate < 1000 || job.rate > 65535) return fail("--rate must be 1000 to 65535 samples per second");
    if (job.verifyZoom < 4 || job.verifyZoom > 512 || job.verifyZoom == 128)
        return fail("--verify-zoom must be 4 to 512 and not 128");
    if (job.dither < 0 || job.dither > 1) return fail("--dither must be 0 to 1");

    // Frames, with their durations where the input has them.
    std::vector<RgbImage> frames;
    std::vector<double> seconds;
    double fps = job.fps;
    std::vector<float> sourceSound;
    double sourceRate = 0;
    std::string soundName;
    DemoClip demo;
    const Rgb* transparentPtr = hasTransparent ? &transparent : nullptr;
    if (job.demo && (!job.inputs.empty() || !job.raw.empty()))
        return fail("--demo makes its own frames: give it no inputs");
    if (job.demo) {
        demo = makeDemo();
        if (!job.demoFrames.empty() && !saveDemoSource(demo, job.demoFrames, error)) return fail(error);
        frames = demo.frames;
        if (!job.fpsGiven) fps = demo.fps;
        sourceSound = demo.sound;
        sourceRate = demo.soundRate;
        soundName = "the demo's sound";
    } else if (!job.raw.empty()) {
        int w = 0, h = 0;
        if (!parseSize(job.raw, &w, &h)) return fail("--raw " + job.raw + ": give the frame size as WxH, such as 320x200");
        if (job.inputs.size() > 1) return fail("--raw reads one stream: standard input (-) or one file");
        if (job.inputs.empty() || job.inputs[0] == "-") {
            if (!readRawFrames(rawInput, w, h, frames, error)) return fail("standard input: " + error);
        } else {
            std::ifstream file(job.inputs[0], std::ios::binary);
            if (!file) return fail(job.inputs[0] + ": cannot read the file");
            if (!readRawFrames(file, w, h, frames, error)) return fail(job.inputs[0] + ": " + error);
        }
    } else if (job.inputs.size() == 1 && lowerExtension(job.inputs[0]) == ".gif") {
        std::vector<TimedFrame> timed;
        if (!loadGif(job.inputs[0], timed, transparentPtr, error)) return fail(error);
        for (TimedFrame& f : timed) {
            frames.push_back(std::move(f.image));
            seconds.push_back(f.seconds);
        }
    } else {
        if (job.inputs.empty()) return fail("no input: name PNG files, a pattern such as frame%04d.png, a GIF, or - with --raw WxH");
        std::vector<std::string> names;
        for (const std::string& input : job.inputs) {
            if (lowerExtension(input) == ".gif") return fail(input + ": a GIF must be the only input");
            if (isPattern(input) && !std::filesystem::exists(input)) {
                const std::vector<std::string> expanded = expandPattern(input);
                if (expanded.empty()) return fail(input + ": no file matches the pattern (numbered from 0 or 1)");
                names.insert(names.end(), expanded.begin(), expanded.end());
            } else {
                names.push_back(input);
            }
        }
        for (const std::string& name : names) {
            RgbImage image;
            if (!loadPng(name, image, transparentPtr, error)) return fail(error);
            if (!frames.empty() && (image.width != frames[0].width || image.height != frames[0].height))
                return fail(name + ": the frame is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                            ", the first was " + std::to_string(frames[0].width) + " x " +
                            std::to_string(frames[0].height) + "; all frames must have one size");
            frames.push_back(std::move(image));
        }
    }
    if (!job.audio.empty() && job.demo) return fail("--audio does not go with --demo");
    if (frames.empty()) return fail("the input holds no frame");
    const uint16_t width = frames[0].width, height = frames[0].height;
    {
        const std::string problem = frameSizeProblem(width, height);
        if (!problem.empty()) return fail(problem);
    }
    if (seconds.empty()) seconds.assign(frames.size(), 0.0);

    // Sound: one block of soundLength samples per record at the frame rate.
    const bool withSound = job.demo || !job.audio.empty();
    uint16_t soundLength = 0;
    double speed = 1.0;
    std::vector<float> mono;
    double soundSeconds = 0;
    if (withSound) {
        soundLength = soundLengthFor(job.rate, fps);
        // soundLength samples cover one frame of the input: the sound is
        // resampled so that they do, and the whole video then plays at
        // rate / soundLength frames per second.
        const double blockRate = static_cast<double>(soundLength) * fps;
        speed = job.rate / blockRate;
        if (!job.audio.empty()) {
            soundName = job.audio;
            // A single picture stays on the screen for the whole sound.
            const bool still = frames.size() == 1;
            const double videoSeconds =
                still ? 32767 / fps : static_cast<double>(recordTimeline(seconds, fps, fps).size()) / fps;
            if (!loadSound(job.audio, blockRate, videoSeconds, mono, &soundSeconds, error)) return fail(error);
            if (still) seconds[0] = std::max(static_cast<double>(mono.size()) / blockRate, 1.0 / fps);
        } else {
            soundSeconds = sourceSound.size() / sourceRate;
            if (!resampleMono(sourceSound, sourceRate, blockRate, mono, error)) return fail(error);
        }
    }
    const double recordRate = withSound ? fps : kRefreshRate;
    VideoPlan plan;
    plan.width = width;
    plan.height = height;
    plan.keyInterval = job.keyInterval;
    plan.recordPicture = recordTimeline(seconds, fps, recordRate);
    const uint32_t records = static_cast<uint32_t>(plan.recordPicture.size());
    {
        std::vector<bool> shown(frames.size(), false);
        for (uint32_t index : plan.recordPicture) shown[index] = true;
        const size_t skipped = static_cast<size_t>(std::count(shown.begin(), shown.end(), false));
        if (skipped != 0)
            err << "zoemak: note: " << skipped << " of " << frames.size() << " frames fall between records ("
                << (withSound ? "" : "a silent video shows 70 records a second; ") << "lower the frame rate to keep them)\n";
    }
    if (records > 32767)
        return fail("the video needs " + std::to_string(records) + " records; a file holds at most 32767 " +
                    (withSound ? "(lower --fps or shorten the video)" : "(silent videos take 70 records a second: shorten the video)"));

    // One palette for the whole video. The palette fitting never chooses
    // entry 255, and narrow videos share the palette with the background's
    // 16 entries, so they get 239 colours.
    QuantizeOptions quantizeOptions;
    quantizeOptions.colors = job.colors != 0 ? job.colors : (width <= 160 ? 239 : 256);
    quantizeOptions.dither = job.dither;
    quantizeOptions.hasTransparent = hasTransparent;
    quantizeOptions.transparent = transparent;
    Quantized quantized;
    if (job.progress)
        err << "  " << frames.size() << " frames read; choosing " << quantizeOptions.colors << " colours...\r"
            << std::flush;
    if (!quantizeFrames(frames, quantizeOptions, quantized, error)) return fail(error);
    const double psnr = quantizedPsnr(frames, quantized);
    plan.palette = quantized.palette;
    plan.transparentColor = quantized.transparentColor;
    plan.pictures = std::move(quantized.pictures);

    SoundTrack track;
    if (withSound) {
        track.mode = job.sound == "raw" ? 1 : 2;
        track.rate = static_cast<uint16_t>(job.rate);
        track.length = soundLength;
        std::vector<uint8_t> perPicture(static_cast<size_t>(records) * soundLength, 128);
        for (size_t i = 0; i < perPicture.size() && i < mono.size(); ++i) perPicture[i] = toSample(mono[i]);
        track.samples = alignSoundToRecords(perPicture, soundLength, records);
        const double videoSeconds = records / fps;
        if (mono.size() < perPicture.size() && soundSeconds + 0.05 < videoSeconds)
            err << "zoemak: note: " << soundName << " lasts " << fixed(soundSeconds, 2) << " s and the video "
                << fixed(videoSeconds, 2) << " s; the rest is silent\n";
        else if (soundSeconds > videoSeconds + 0.05)
            err << "zoemak: note: " << soundName << " lasts " << fixed(soundSeconds, 2) << " s; it is cut to the video's "
                << fixed(videoSeconds, 2) << " s\n";
    }

    std::vector<uint8_t> file;
    CodingStats stats;
    Clock::time_point lastShown = Clock::now();
    const Clock::time_point codingStart = Clock::now();
    auto progress = [&](uint32_t done, uint32_t total) {
        if (!job.progress) return;
        if (done != total && secondsSince(lastShown) < 0.2) return;
        lastShown = Clock::now();
        const double elapsed = secondsSince(codingStart);
        const double left = done > 0 ? elapsed * (total - done) / done : 0;
        err << "\r  record " << done << " of " << total << ", " << fixed(elapsed, 1) << " s, about "
            << fixed(left, 1) << " s left   " << std::flush;
        if (done == total) err << "\n";
    };
    if (!buildVideoFile(plan, track, file, stats, error, progress)) return fail(error);

    double verifySeconds = 0;
    if (job.verify) {
        if (job.progress) err << "  playing it through the player's decoding...\r" << std::flush;
        const Clock::time_point verifyStart = Clock::now();
        if (!verifyVideo(file, plan, track, stats.playedSound, static_cast<int16_t>(job.verifyZoom), error))
            return fail("the written video does not play as intended: " + error + "; nothing was written");
        verifySeconds = secondsSince(verifyStart);
        if (job.progress) err << std::string(60, ' ') << "\r" << std::flush;
    }

    const std::string path = videoPath(job.output);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> outputs{{path, file}};
    if (job.demo) {
        std::vector<uint8_t> blt, pal;
        // Drawn in 16 colours: nothing to dither.
        if (!makeBackground(demo.background, 0.0f, blt, pal, error)) return fail(error);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        outputs.push_back({(folder / "TV.BLT").string(), blt});
        outputs.push_back({(folder / "TV.PAL").string(), pal});
    }
    if (!writeFiles(outputs, error)) return fail(error);
    const double totalSeconds = secondsSince(started);

    // The summary.
    const uint64_t rawFrames = static_cast<uint64_t>(frames.size()) * width * height;
    out << path << ": " << width << " x " << height << ", " << plan.palette.size() / 3 << " colours, " << records
        << " records (";
    for (int k = 0; k < kRecordKinds; ++k)
        out << (k ? ", " : "") << stats.kinds[k] << " " << recordKindName(static_cast<RecordKind>(k));
    out << "), " << file.size() << " bytes\n";
    out << "  pictures: " << stats.pictureBytes << " bytes, " << fixed(double(stats.pictureBytes) / records, 1)
        << " bytes per record, " << fixed(100.0 * stats.pictureBytes / rawFrames, 2) << "% of " << frames.size()
        << " raw 8-bit frames (" << rawFrames << " bytes); quantised PSNR " << fixed(psnr, 2) << " dB\n";
    if (stats.adjustedRecords)
        out << "  note: " << stats.adjustedPixels << " pixels of " << stats.adjustedRecords
            << " records were changed: their pictures are too noisy for a key frame to fit the player's buffer, "
               "and only a key frame can set the last pixels (or the whole first picture of a video 160 wide or less)\n";
    if (withSound) {
        out << "  sound: " << job.sound << ", " << soundLength << " samples per record at " << job.rate << " Hz, "
            << stats.soundBytes << " bytes";
        if (track.mode == 2) out << ", SNR " << fixed(snrDb(stats.soundSignal, stats.soundNoise), 2) << " dB";
        out << "\n  plays at " << fixed(job.rate / static_cast<double>(soundLength), 3) << " frames per second";
        if (std::fabs(speed - 1.0) > 1e-9)
            out << " (" << fixed(speed * 100.0, 2) << "% of the requested speed; the sound keeps step)";
        out << "\n";
    } else {
        out << "  silent: one record per 70 Hz refresh, each frame shown for about "
            << fixed(kRefreshRate / fps, 1) << " refreshes\n";
    }
    out << "  made in " << fixed(totalSeconds, 2) << " s (" << fixed(frames.size() / totalSeconds, 1)
        << " frames per second)";
    if (job.verify) out << ", verified at zoom 128 and " << job.verifyZoom << " in " << fixed(verifySeconds, 2) << " s";
    out << "\n";
    if (job.demo) out << "  and the TV background in TV.BLT and TV.PAL\n";
    return 0;
}

}  // namespace zoemak
