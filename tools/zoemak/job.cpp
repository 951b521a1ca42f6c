#include "job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/shownname.h"
#include "base/view.h"
#include "coding.h"
#include "demo.h"
#include "inputs.h"
#include "intake.h"
#include "media.h"
#include "output.h"
#include "quantize.h"
#include "sound.h"
#include "sources.h"
#include "verify.h"

namespace zoe::zoemak {

namespace {

// Mode 13h refreshes the screen 70 times a second; a silent video shows one
// record per refresh.
constexpr double kRefreshRate = 70.0;
// Sound devices commonly ask for periods of this many samples or more; the
// player takes one block per period, so shorter blocks may play slower.
constexpr uint16_t kTypicalDevicePeriod = 256;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A failure: the message for `err` and the exit status.
struct Outcome {
    int status = kExitOk;
    std::string message;
};
Outcome failed(const std::string& message) { return Outcome{kExitFailed, message}; }
Outcome usage(const std::string& message) { return Outcome{kExitUsage, message}; }

// The message names each input as given (never its scratch copy), control
// characters escaped.
int report(const Outcome& outcome, const std::vector<const InputFile*>& inputs, std::ostream& err) {
    if (outcome.status == kExitOk) return outcome.status;
    std::string message = outcome.message;
    for (const InputFile* input : inputs) message = namedAsGiven(message, *input);
    err << "zoemak: " << zoe::shownName(message) << "\n";
    return outcome.status;
}
int report(const Outcome& outcome, std::ostream& err) { return report(outcome, {}, err); }

// An output that is the same file (device and inode) as an input would
// replace it: refused.
Outcome checkOutputsAgainstInputs(const std::vector<std::string>& outputs,
                                  const std::vector<std::string>& inputs) {
    namespace fs = std::filesystem;
    for (const std::string& output : outputs)
        for (const std::string& input : inputs) {
            std::error_code failure;
            if (input.empty() || input == "-" || !fs::exists(output, failure)) continue;
            if (fs::equivalent(output, input, failure))
                return usage("the output " + output + " is the input " + input +
                             ": writing it would replace the input; name another output");
        }
    return {};
}

// A picture that is not a PNG or GIF, named for its message.
std::string notAPicture(const std::string& name, PictureType type) {
    return type == PictureType::Empty ? "'" + name + "' is empty"
                                      : "'" + name + "' is not a picture zoemak reads (PNG or GIF)";
}

bool loadPicture(const std::string& path, RgbImage& image, const Rgb* transparent,
                 std::string& error) {
    const PictureType type = pictureType(path);
    if (type == PictureType::Empty || type == PictureType::Other) {
        error = notAPicture(path, type);
        return false;
    }
    if (type == PictureType::Gif) {
        FrameSource source;
        const bool ok =
            openGif(source, path, transparent, error) && readFrame(source, image, error);
        closeSource(source);
        return ok;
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
        if (!savePng((std::filesystem::path(folder) / name).string(), demo.frames[f], error))
            return false;
    }
    return saveSound((std::filesystem::path(folder) / "sound.wav").string(), demo.sound,
                     static_cast<int>(demo.soundRate), error);
}

Outcome makeBackgroundFiles(const Job& job, InputFile& picture, std::ostream& out) {
    std::string error;
    const std::string stem = backgroundStem(job.output);
    const Outcome same =
        checkOutputsAgainstInputs({stem + ".BLT", stem + ".PAL"}, {job.background});
    if (same.status != kExitOk) return same;
    tools::setActivity("reading the background");
    if (!takeInput(picture, job.background, kMostPipedPicture, "a PNG or GIF picture", error))
        return failed(error);
    RgbImage image;
    if (!loadPicture(picture.path, image, nullptr, error)) return failed(error);
    std::vector<uint8_t> blt, pal;
    if (!makeBackground(image, job.ditherGiven ? job.dither : 1.0f, blt, pal, error))
        return failed(job.background + ": " + error);
    if (!writeFiles({{stem + ".BLT", blt}, {stem + ".PAL", pal}}, error)) return failed(error);
    out << zoe::shownName(stem) << ".BLT and " << zoe::shownName(stem) << ".PAL: a " << image.width
        << " x " << image.height << " background in palette entries 0 to 15\n";
    return {};
}

// --- The inputs: one loader per kind --------------------------------------------

// The PNG files the inputs name, patterns expanded.
Outcome pictureNames(const Job& job, std::vector<std::string>& names) {
    if (job.inputs.empty())
        return usage(
            "no input: name PNG files, a pattern such as frame%04d.png, a GIF, or - with --raw WxH");
    for (const std::string& input : job.inputs) {
        if (isPattern(input) && !std::filesystem::exists(input)) {
            const std::vector<std::string> expanded = expandPattern(input);
            if (expanded.empty())
                return failed(input + ": no file matches the pattern (numbered from 0 or 1)");
            names.insert(names.end(), expanded.begin(), expanded.end());
        } else {
            names.push_back(input);
        }
    }
    return {};
}

// What the video is made of: where its frames come from, and the files it
// reads (to keep the output from replacing one).
struct Input {
    FrameSource source;
    DemoClip demo;                    // with --demo
    std::vector<std::string> files;   // the input files, sound included
    std::vector<InputFile> pictures;  // the PNG files, the GIF or the video file, as read
    InputFile sound;                  // the --audio file, as read
    MediaFacts facts;                 // of a video file
};

// The frames and sound records a video can hold at `fps` input frames per
// second: records come at `recordRate` a second.
struct Limit {
    double fps = 0;
    double recordRate = 0;
    bool sound = false;
};

// The most input frames that can still fit in a video: one more needs more
// records than the format holds.
size_t mostFrames(const Limit& limit) {
    return static_cast<size_t>(std::ceil((zoe::kMostFrames + 0.5) * limit.fps / limit.recordRate));
}

// Refuses a video of `records` records at `fps` frames per second: "at 15
// frames per second the video needs 40000 records; the format holds 32767".
std::string tooManyRecords(const Limit& limit, const std::string& records) {
    return "at " + number(limit.fps) + " frames per second the video needs " + records +
           " records; the format holds " + std::to_string(zoe::kMostFrames) +
           (limit.sound ? " (lower --fps or shorten the video)"
                        : " (silent videos take 70 records a second: shorten the video)");
}

Outcome openDemoInput(const Job& job, Input& input) {
    std::string error;
    input.demo = makeDemo();
    if (!job.demoFrames.empty() && !saveDemoSource(input.demo, job.demoFrames, error))
        return failed(error);
    openHeld(input.source, input.demo.frames);
    return {};
}

Outcome openRawInput(const Job& job, const Limit& limit, std::istream& rawInput, Input& input) {
    std::string error;
    int w = 0, h = 0;
    if (!parseSize(job.raw, &w, &h))
        return usage("--raw " + job.raw + ": give the frame size as WxH, such as 320x200");
    if (job.inputs.size() > 1)
        return usage("--raw reads one stream: standard input (-) or one file");
    // A stream stopped once no video could hold it says why.
    const RawFrameLimit most{
        mostFrames(limit), tooManyRecords(limit, "more than " + std::to_string(zoe::kMostFrames))};
    const bool fromStandardInput = job.inputs.empty() || job.inputs[0] == "-";
    const bool opened =
        fromStandardInput
            ? openRawStream(input.source, rawInput, "standard input", w, h, most, error)
            : openRawFile(input.source, job.inputs[0], w, h, most, error);
    if (opened) return {};
    return failed(fromStandardInput ? "standard input: " + error : error);
}

Outcome openGifInput(const Rgb* transparent, Input& input) {
    std::string error;
    if (!openGif(input.source, input.pictures[0].path, transparent, error)) return failed(error);
    return {};
}

Outcome openPictureInput(const std::vector<std::string>& names, const Rgb* transparent,
                         Input& input) {
    std::string error;
    if (!openPictures(input.source, names, transparent, error)) return failed(error);
    return {};
}

// Takes the named pictures (copying those that come through a pipe) and
// finds from their first bytes whether they are PNG files or one GIF.
Outcome takePictures(const std::vector<std::string>& names, Input& input, bool& gif, bool& video) {
    std::string error;
    input.pictures.resize(names.size());
    gif = video = false;
    for (size_t i = 0; i < names.size(); ++i) {
        InputFile& picture = input.pictures[i];
        if (!takeInput(picture, names[i],
                       names.size() == 1 ? kMostPipedAnimation : kMostPipedPicture,
                       "a PNG or GIF picture", error))
            return failed(error);
        const PictureType type = pictureType(picture.path);
        // One file that is neither PNG nor GIF, or an animated PNG, is a
        // video for the FFmpeg libraries to read.
        if ((type == PictureType::Other ||
             (type == PictureType::Png && isAnimatedPng(picture.path))) &&
            names.size() == 1) {
            video = true;
            continue;
        }
        if (type == PictureType::Empty || type == PictureType::Other)
            return failed(notAPicture(names[i], type));
        if (type == PictureType::Gif) {
            if (names.size() != 1) return usage(names[i] + ": a GIF must be the only input");
            gif = true;
        }
    }
    return {};
}

Outcome openInput(const Job& job, const Limit& limit, std::istream& rawInput,
                  const Rgb* transparent, Input& input) {
    if (job.demo && (!job.inputs.empty() || !job.raw.empty()))
        return usage("--demo makes its own frames: give it no inputs");
    if (!job.audio.empty() && job.demo) return usage("--audio does not go with --demo");
    // The files read, known before any is opened.
    const bool raw = !job.raw.empty();
    std::vector<std::string> names;
    if (!job.demo && !raw) {
        const Outcome named = pictureNames(job, names);
        if (named.status != kExitOk) return named;
        input.files = names;
    } else if (!job.demo) {
        input.files = job.inputs;
    }
    if (!job.audio.empty()) input.files.push_back(job.audio);
    std::vector<std::string> outputs{videoPath(job.output.empty() ? "DEMO" : job.output)};
    if (job.demo) {
        const std::filesystem::path folder = std::filesystem::path(outputs[0]).parent_path();
        outputs.push_back((folder / "TV.BLT").string());
        outputs.push_back((folder / "TV.PAL").string());
    }
    const Outcome same = checkOutputsAgainstInputs(outputs, input.files);
    if (same.status != kExitOk) return same;

    if (!job.audio.empty()) {
        std::string error;
        if (!takeInput(input.sound, job.audio, kMostPipedSound, "a sound", error))
            return failed(error);
    }
    if (job.demo) return openDemoInput(job, input);
    if (raw) return openRawInput(job, limit, rawInput, input);
    bool gif = false, video = false;
    const Outcome taken = takePictures(names, input, gif, video);
    if (taken.status != kExitOk) return taken;
    if (video) {
        std::string error;
        if (!openMediaFile(input.source, input.pictures[0].path, names[0], input.facts, error))
            return failed(error);
        return {};
    }
    if (gif) return openGifInput(transparent, input);
    std::vector<std::string> paths;
    for (const InputFile& picture : input.pictures) paths.push_back(picture.path);
    return openPictureInput(paths, transparent, input);
}

// --- The sound ------------------------------------------------------------------

struct SoundPlan {
    bool present = false;
    uint16_t length = 0;  // samples per record
    double speed = 1.0;   // of the requested frame rate
    // Resampled so that `length` samples cover one input frame.
    SoundStream stream;
    std::vector<float> held;  // the demo's sound, resampled
    double seconds = 0;       // the input sound's length
    std::string name;
};

// The sound's header fields are checked before any sound is read: a frame
// rate far too low would have the resampler make next to nothing from the
// whole sound, and take its time about it.
Outcome checkSoundFields(const Job& job, const FrameSource& source, uint16_t length,
                         std::ostream& err) {
    std::string error;
    VideoPlan trial;
    trial.width = source.width;
    trial.height = source.height;
    trial.recordPicture = {0};
    trial.palette.assign(zoe::kPaletteEntryBytes, 0);
    SoundTrack track;
    track.mode = job.sound == "raw" ? kRawSound : kPackedSound;
    track.rate = static_cast<uint16_t>(job.rate);
    track.length = length;
    VideoWriter writer;
    std::vector<uint8_t> head;
    if (!startVideoFile(writer, trial, track, head, error)) return failed(error);
    if (length < kTypicalDevicePeriod)
        err << "zoemak: warning: sound blocks of " << length
            << " samples are shorter than a typical audio "
            << "device period (" << kTypicalDevicePeriod
            << " samples): the video may play slower on sound cards "
            << "that ask for larger periods (lower --fps or raise --rate)\n";
    return {};
}

Outcome prepareSound(const Job& job, const Input& input, double fps, std::vector<double>& seconds,
                     SoundPlan& sound, std::ostream& err) {
    std::string error;
    sound.present = job.demo || !job.audio.empty();
    if (!sound.present) return {};
    sound.length = soundLengthFor(job.rate, fps);
    const Outcome fields = checkSoundFields(job, input.source, sound.length, err);
    if (fields.status != kExitOk) return fields;
    // soundLength samples cover one frame of the input: the sound is
    // resampled so that they do, and the whole video then plays at
    // rate / soundLength frames per second.
    const double blockRate = static_cast<double>(sound.length) * fps;
    sound.speed = job.rate / blockRate;
    if (job.audio.empty()) {
        sound.name = "the demo's sound";
        sound.seconds = input.demo.sound.size() / input.demo.soundRate;
        if (!resampleMono(input.demo.sound, input.demo.soundRate, blockRate, sound.held, error))
            return failed(error);
        openHeldSound(sound.stream, sound.held);
        return {};
    }
    sound.name = zoe::shownName(job.audio);
    const std::string& path = input.sound.path;
    // A single picture stays on the screen for the whole sound, which is
    // counted first.
    const bool still = input.source.frames == 1;
    const double videoSeconds =
        still ? zoe::kMostFrames / fps : recordCount(seconds, fps, fps) / fps;
    if (!openSound(sound.stream, path, blockRate, videoSeconds, &sound.seconds, error))
        return failed(error);
    if (still) {
        std::vector<float> piece(4096);
        size_t samples = 0, got = 0;
        do {
            if (!takeSamples(sound.stream, piece.data(), piece.size(), &got, error))
                return failed(error);
            samples += got;
        } while (got != 0);
        seconds[0] = std::max(static_cast<double>(samples) / blockRate, 1.0 / fps);
        if (!openSound(sound.stream, path, blockRate, videoSeconds, nullptr, error))
            return failed(error);
    }
    return {};
}

// --- The palette pass -------------------------------------------------------------

// Reads the frames once: those spread over the video for libimagequant's
// histogram, and every frame while the colours may still fit the palette.
Outcome paletteOver(FrameSource& source, Quantizer& quantizer) {
    std::string error;
    RgbImage frame;
    for (size_t i = 0; i < source.frames; ++i) {
        const bool sampled = sampledForPalette(i, source.frames);
        if (sampled || wantsEveryFrame(quantizer)) {
            if (!readFrame(source, frame, error) || !addToPalette(quantizer, frame, sampled, error))
                return failed(error);
        } else if (!skipFrame(source, error)) {
            return failed(error);
        }
    }
    if (!choosePalette(quantizer, error) || !rewindSource(source, error)) return failed(error);
    return {};
}

// --- The encoding pass --------------------------------------------------------------

struct Encoded {
    CodingStats stats;
    PsnrSums psnr;
    uint64_t fileBytes = 0;
    // For the verification: each record's picture, as written, in a scratch
    // file of width x height bytes per picture shown.
    std::FILE* pictures = nullptr;
    std::vector<uint32_t> recordSlot;
    // The sound the player must queue for each record, `length` bytes each.
    std::FILE* played = nullptr;
    bool soundShort = false;   // the sound ended before the last record's block
    double recordSeconds = 0;  // a video file's: the progress counts its time
};

// Reads the frames once more, one at a time: each is remapped, and the
// records that show it are coded and written at once.
Outcome encodeVideo(const Job& job, FrameSource& source, Quantizer& quantizer,
                    const VideoPlan& plan, const SoundTrack& track, SoundPlan& sound,
                    OutputFile& output, Encoded& encoded, std::ostream& err) {
    std::string error;
    // The player shows picture k + 1 while the block of record k plays, so
    // record k carries the sound of picture k + 1 and the last record that
    // of picture 0 (see alignSoundToRecords): the blocks are read in order
    // and the first is kept for the end.
    const size_t length = track.length;
    std::vector<float> piece(length);
    std::vector<uint8_t> firstBlock(length), block(length), played(length);
    auto nextBlock = [&](std::vector<uint8_t>& into) {
        size_t got = 0;
        if (!takeSamples(sound.stream, piece.data(), length, &got, error)) return false;
        for (size_t i = 0; i < length; ++i) into[i] = i < got ? toSample(piece[i]) : 128;
        if (got < length) encoded.soundShort = true;
        return true;
    };
    if (hasSound(track.mode) && !nextBlock(firstBlock)) return failed(error);
    VideoWriter writer;
    std::vector<uint8_t> bytes;
    if (!startVideoFile(writer, plan, track, bytes, error)) return failed(error);
    if (!createOutput(output, videoPath(job.output), error) ||
        !writeOutput(output, bytes.data(), bytes.size(), error))
        return failed(error);
    encoded.fileBytes = bytes.size();
    if (job.verify) {
        encoded.pictures = openScratch("the pictures to check", error);
        if (encoded.pictures == nullptr) return failed(error);
        encoded.recordSlot.resize(writer.records);
        if (hasSound(track.mode)) {
            encoded.played = openScratch("the sound to check", error);
            if (encoded.played == nullptr) return failed(error);
        }
    }
    Clock::time_point lastShown = Clock::now();
    const Clock::time_point codingStart = Clock::now();
    auto progress = [&](uint32_t done, uint32_t total) {
        if (!job.progress) return;
        if (done != total && secondsSince(lastShown) < 0.2) return;
        lastShown = Clock::now();
        const double elapsed = secondsSince(codingStart);
        const double left = done > 0 ? elapsed * (total - done) / done : 0;
        if (encoded.recordSeconds > 0)
            err << "\r  " << fixed(done * encoded.recordSeconds, 1) << " s of "
                << fixed(total * encoded.recordSeconds, 1) << " s of the source, ";
        else
            err << "\r  record " << done << " of " << total << ", ";
        err << fixed(elapsed, 1) << " s, about " << fixed(left, 1) << " s left   " << std::flush;
        if (done == total) err << "\n";
    };
    const size_t pixels = static_cast<size_t>(plan.width) * plan.height;
    RgbImage frame;
    std::vector<uint8_t> picture;
    uint32_t k = 0, slots = 0;
    for (size_t i = 0; i < source.frames; ++i) {
        if (!readFrame(source, frame, error) || !remapFrame(quantizer, frame, picture, error))
            return failed(error);
        addPsnr(encoded.psnr, frame, picture, quantizer.palette);
        if (k >= writer.records || plan.recordPicture[k] != i) continue;
        for (; k < writer.records && plan.recordPicture[k] == i; ++k) {
            const bool last = k + 1 == writer.records;
            if (hasSound(track.mode) && !last && !nextBlock(block)) return failed(error);
            bytes.clear();
            if (!addRecord(writer, picture.data(),
                           !hasSound(track.mode) ? nullptr : (last ? firstBlock : block).data(),
                           played.data(), bytes, error) ||
                !writeOutput(output, bytes.data(), bytes.size(), error))
                return failed(error);
            if (encoded.played != nullptr &&
                std::fwrite(played.data(), 1, length, encoded.played) != length)
                return failed("cannot keep the sound to check in a scratch file: " +
                              systemReason(errno));
            encoded.fileBytes += bytes.size();
            if (job.verify) encoded.recordSlot[k] = slots;
            progress(k + 1, writer.records);
        }
        if (job.verify) {
            if (std::fwrite(picture.data(), 1, pixels, encoded.pictures) != pixels)
                return failed("cannot keep the pictures to check in a scratch file: " +
                              systemReason(errno));
            ++slots;
        }
    }
    if (writer.next != writer.records) return failed("the input ends before its last record");
    if (!finishOutput(output, error)) return failed(error);
    encoded.stats = std::move(writer.stats);
    return {};
}

Outcome verifyOutput(const Job& job, const OutputFile& output, const VideoPlan& plan,
                     const SoundTrack& track, Encoded& encoded) {
    const size_t pixels = static_cast<size_t>(plan.width) * plan.height;
    if (std::fflush(encoded.pictures) != 0 ||
        (encoded.played != nullptr && std::fflush(encoded.played) != 0))
        return failed("cannot keep the pictures and sound to check in a scratch file: " +
                      systemReason(errno));
    uint32_t loaded = UINT32_MAX;
    std::vector<uint8_t> held;
    auto intended = [&](uint32_t record, std::vector<uint8_t>& picture, std::string& error) {
        const uint32_t slot = encoded.recordSlot[record];
        if (slot != loaded) {
            held.resize(pixels);
            if (std::fseek(encoded.pictures, static_cast<long>(slot * pixels), SEEK_SET) != 0 ||
                std::fread(held.data(), 1, pixels, encoded.pictures) != pixels) {
                error = "the pictures to check cannot be read back";
                return false;
            }
            loaded = slot;
        }
        picture = held;
        return true;
    };
    auto intendedSound = [&](uint32_t record, std::vector<uint8_t>& block, std::string& error) {
        block.resize(track.length);
        if (std::fseek(encoded.played,
                       static_cast<long>(static_cast<size_t>(record) * track.length),
                       SEEK_SET) != 0 ||
            std::fread(block.data(), 1, track.length, encoded.played) != track.length) {
            error = "the sound to check cannot be read back";
            return false;
        }
        return true;
    };
    std::string error;
    if (!verifyFile(output.temporary, plan.width, plan.height,
                    static_cast<uint32_t>(plan.recordPicture.size()), track,
                    static_cast<int16_t>(job.verifyZoom), intended, intendedSound, error))
        return failed("the written video does not play as intended: " + error +
                      "; nothing was written");
    return {};
}

// --- The summary ------------------------------------------------------------------

struct Summary {
    std::string path;
    size_t frames = 0;
    uint32_t records = 0;
    size_t colours = 0;
    double psnr = 0;
    double fps = 0;
    double totalSeconds = 0, verifySeconds = 0;
    std::string media;  // a video file: what was read of it
};

void printSummary(const Job& job, const Summary& s, const VideoPlan& plan, const SoundPlan& sound,
                  const SoundTrack& track, const Encoded& encoded, std::ostream& out) {
    const CodingStats& stats = encoded.stats;
    const uint64_t rawFrames = static_cast<uint64_t>(s.frames) * plan.width * plan.height;
    out << zoe::shownName(s.path) << ": " << plan.width << " x " << plan.height << ", " << s.colours
        << " colours, " << s.records << " records (";
    for (int k = 0; k < kRecordKinds; ++k) {
        const RecordKind kind = zoe::kRecordKindOrder[k];
        out << (k ? ", " : "") << stats.kinds[static_cast<int>(kind)] << " "
            << recordKindName(kind);
    }
    out << "), " << encoded.fileBytes << " bytes\n";
    if (!s.media.empty()) out << s.media;
    out << "  pictures: " << stats.pictureBytes << " bytes, "
        << fixed(double(stats.pictureBytes) / s.records, 1) << " bytes per record, "
        << fixed(100.0 * stats.pictureBytes / rawFrames, 2) << "% of " << s.frames
        << " raw 8-bit frames (" << rawFrames << " bytes); quantised PSNR " << fixed(s.psnr, 2)
        << " dB\n";
    if (stats.adjustedRecords)
        out << "  note: " << stats.adjustedPixels << " pixels of " << stats.adjustedRecords
            << " records were changed: their pictures are too noisy for a key frame to fit the player's buffer, "
               "and only a key frame can set the last pixels (or the whole first picture of a video "
            << zoe::kWidestInBackground << " wide or less)\n";
    if (sound.present) {
        out << "  sound: " << job.sound << ", " << sound.length << " samples per record at "
            << job.rate << " Hz, " << stats.soundBytes << " bytes";
        if (isPacked(track.mode))
            out << ", SNR " << fixed(snrDb(stats.soundSignal, stats.soundNoise), 2) << " dB";
        if (!s.media.empty()) {
            out << "\n  plays at " << fixed(job.rate / static_cast<double>(sound.length), 2)
                << " records per second (" << job.rate << " / " << sound.length
                << "), each showing the source's frame of its time\n";
        } else {
            out << "\n  plays at " << fixed(job.rate / static_cast<double>(sound.length), 3)
                << " frames per second";
            if (std::fabs(sound.speed - 1.0) > 1e-9)
                out << " (" << fixed(sound.speed * 100.0, 2)
                    << "% of the requested speed; the sound keeps step)";
            out << "\n";
        }
    } else if (!s.media.empty()) {
        out << "  silent: one record per 70 Hz refresh, each showing the source's frame of its "
               "time\n";
    } else {
        out << "  silent: one record per 70 Hz refresh, each frame shown for about "
            << fixed(kRefreshRate / s.fps, 1) << " refreshes\n";
    }
    out << "  made in " << fixed(s.totalSeconds, 2) << " s (" << fixed(s.frames / s.totalSeconds, 1)
        << " frames per second)";
    if (job.verify)
        out << ", verified at zoom " << zoe::kNaturalZoom << " and " << job.verifyZoom << " in "
            << fixed(s.verifySeconds, 2) << " s";
    out << "\n";
    if (job.demo) out << "  and the TV background in TV.BLT and TV.PAL\n";
}

// --- The video --------------------------------------------------------------------

// One run making a video: what the command gave, and what each step leaves
// for the next. Whatever happens, releaseMaking leaves nothing behind.
struct Making {
    Making(const Job& job, std::istream& rawInput, const Rgb* transparent, std::ostream& out,
           std::ostream& err)
        : job(job), rawInput(rawInput), transparent(transparent), out(out), err(err) {}
    const Job& job;
    std::istream& rawInput;
    const Rgb* transparent;
    std::ostream& out;
    std::ostream& err;
    Clock::time_point started = Clock::now();
    // planVideo: the inputs open, the sound ready, the records' pictures.
    Input input;
    Limit limit;
    double fps = 0;
    size_t frameCount = 0;
    bool media = false;         // the input is a video file
    bool mediaSound = false;    // its sound read through the FFmpeg libraries
    uint64_t mediaDecoded = 0;  // its frames decoded
    Shape mediaShape;
    SoundPlan sound;
    VideoPlan plan;
    // quantiseVideo: the palette.
    Quantizer quantizer;
    // encodeRecords: the file written under its temporary name.
    SoundTrack track;
    double videoSeconds = 0;
    OutputFile video;
    Encoded encoded;
    // verifyVideo and writeVideo.
    Summary summary;
    std::vector<OutputFile> backgroundFiles;
};

// --- A video file -----------------------------------------------------------------

// "contain", "cover" or "stretch" (empty: contain, or stretch to --size).
bool parseFit(const Job& job, Fit* fit) {
    const std::string& name =
        job.fit.empty() ? (job.size.empty() ? "contain" : "stretch") : job.fit;
    if (name == "contain")
        *fit = Fit::Contain;
    else if (name == "cover")
        *fit = Fit::Cover;
    else if (name == "stretch")
        *fit = Fit::Stretch;
    else
        return false;
    return true;
}

// A video file: its frames taken at each record's time, scaled to fit the
// screen, with its own sound (or --audio's) laid on the same time line.
Outcome planMedia(Making& m) {
    const Job& job = m.job;
    FrameSource& source = m.input.source;
    const MediaFacts& facts = m.input.facts;
    const std::string& name = source.name;
    if (job.noSound && !job.audio.empty()) return usage("--no-sound does not go with --audio");
    if (!(job.start >= 0) || job.start > 1e9) return usage("--start must be 0 or more seconds");
    if (job.durationGiven && !(job.duration > 0 && job.duration < 1e9))
        return usage("--duration must be above 0 seconds");
    Fit fit = Fit::Contain;
    if (!parseFit(job, &fit))
        return usage("--fit " + job.fit + ": choose contain, cover or stretch");
    int boxWidth = zoe::kMostWidth, boxHeight = zoe::kMostHeight;
    if (!job.size.empty() && !parseSize(job.size, &boxWidth, &boxHeight))
        return usage("--size " + job.size + ": give the picture's size as WxH, such as 320x150");
    if (!job.size.empty()) {
        const std::string problem = frameSizeProblem(boxWidth, boxHeight);
        if (!problem.empty())
            return usage("--size " + job.size + ": a video must be " + pictureSizeLimits());
    }
    const Shape shape =
        fitPicture(facts.width, facts.height, facts.pixelAspect, fit, boxWidth, boxHeight);
    {
        const std::string problem = frameSizeProblem(shape.width, shape.height);
        if (!problem.empty())
            return failed(name + ": its " + std::to_string(facts.width) + " x " +
                          std::to_string(facts.height) + " picture fits the screen as " +
                          std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                          "; a video must be " + pictureSizeLimits() + " (choose --fit or --size)");
    }

    // With sound, each record holds the samples of its time: round(rate /
    // fps) of them, so records come at rate / that a second. Without, one
    // record per refresh.
    SoundPlan& sound = m.sound;
    sound.present = !job.noSound && (!job.audio.empty() || facts.hasSound);
    const double fps = job.fpsGiven ? job.fps : facts.frameRate > 0 ? facts.frameRate : 25;
    double recordRate = kRefreshRate;
    if (sound.present) {
        sound.length = soundLengthFor(job.rate, fps);
        recordRate = static_cast<double>(job.rate) / sound.length;
        FrameSource shaped;
        shaped.width = static_cast<uint16_t>(shape.width);
        shaped.height = static_cast<uint16_t>(shape.height);
        const Outcome fields = checkSoundFields(job, shaped, sound.length, m.err);
        if (fields.status != kExitOk) return fields;
    }
    m.fps = recordRate;
    m.limit.fps = recordRate;
    m.limit.recordRate = recordRate;
    m.limit.sound = sound.present;

    tools::setActivity("reading the video's frames");
    const double start = facts.origin + job.start;
    const double end = job.durationGiven ? start + job.duration : NAN;
    Pacer pacer;
    startPacer(pacer, recordRate, start, end, 1.0 / (facts.frameRate > 0 ? facts.frameRate : fps),
               zoe::kMostFrames + 1);
    Clock::time_point lastShown = Clock::now();
    auto progress = [&](double reached) {
        if (!job.progress || secondsSince(lastShown) < 0.2) return;
        lastShown = Clock::now();
        m.err << "\r  reading " << zoe::shownName(name) << ": " << fixed(std::max(reached, 0.0), 1)
              << " s of the source   " << std::flush;
    };
    MediaScan scan;
    std::string error;
    const bool scanned = scanMedia(source, pacer, shape, scan, progress, error);
    if (job.progress) m.err << "\r" << std::string(60, ' ') << "\r" << std::flush;
    if (!scanned) return failed(error + "; nothing was written");
    if (scan.tooLong) {
        const double most = std::floor(zoe::kMostFrames / recordRate * 100) / 100;
        std::string lasts =
            facts.duration > 0 ? " (" + fixed(facts.duration - job.start, 2) + " s)" : "";
        return failed(name + lasts + " is too long: at " + fixed(recordRate, 2) +
                      " records a second the format's " + std::to_string(zoe::kMostFrames) +
                      " records hold " + fixed(most, 2) + " s; cut it with --duration " +
                      fixed(most, 2) + " (and --start)");
    }
    // A file cut short often still declares its whole length: a video that
    // ends well before it is taken as cut, unless --duration says how much
    // to take.
    const double videoEnd = scan.recordPicture.size() / recordRate + job.start;
    // A file that counts its frames (MP4, MOV) is cut when fewer come; a
    // frame or two may be dropped by its edit list.
    if (scan.ended && facts.frames > 0 && static_cast<int64_t>(scan.decoded) + 2 < facts.frames)
        return failed(name + ": the file is cut short: it holds " + std::to_string(facts.frames) +
                      " frames, but its video ends after " + std::to_string(scan.decoded) + " (" +
                      fixed(videoEnd, 2) + " s); nothing was written");
    if (!job.durationGiven && !scan.tooLong && facts.duration > 0 &&
        videoEnd < facts.duration * 0.9 - 0.5)
        return failed(name + ": the file is cut short: it declares " + fixed(facts.duration, 2) +
                      " s, but its video ends after " + std::to_string(scan.decoded) + " frames (" +
                      fixed(videoEnd, 2) + " s); nothing was written (give --duration " +
                      fixed(videoEnd - job.start, 2) + " to take what is there)");
    if (scan.recordPicture.empty())
        return failed(name + (job.start > 0 ? ": no frame at or after --start " + number(job.start)
                                            : ": the video holds no frame"));
    m.frameCount = source.frames;
    m.media = true;
    m.mediaDecoded = scan.decoded;
    m.mediaShape = shape;
    VideoPlan& plan = m.plan;
    plan.width = source.width;
    plan.height = source.height;
    plan.keyInterval = job.keyInterval;
    plan.recordPicture = std::move(scan.recordPicture);

    if (sound.present) {
        tools::setActivity("reading the sound");
        const bool own = job.audio.empty();
        const uint64_t most = static_cast<uint64_t>(plan.recordPicture.size()) * sound.length;
        sound.name = zoe::shownName(own ? name : job.audio);
        sound.speed = 1.0;
        if (!openMediaSound(sound.stream, own ? m.input.pictures[0].path : m.input.sound.path,
                            own ? name : job.audio, job.rate, own ? start : job.start, most, error))
            return failed(error);
        m.mediaSound = true;
        sound.seconds = 0;  // known once read
    }
    return {};
}

// Checks the options, opens the inputs and the sound, and sets each record's
// picture; refuses a video of more records than the format holds before any
// table of them is built.
Outcome planVideo(Making& m) {
    const Job& job = m.job;
    if (!(job.fps > 0) || job.fps > 1000) return usage("--fps must be above 0 and at most 1000");
    if (!(job.dither >= 0 && job.dither <= 1)) return usage("--dither must be 0 to 1");
    if (job.sound != "raw" && job.sound != "packed")
        return usage("--sound " + job.sound + ": choose raw or packed");
    if (job.rate < 1000 || job.rate > 65535)
        return usage("--rate must be 1000 to 65535 samples per second");
    if (job.verifyZoom < zoe::kLeastZoom || job.verifyZoom > zoe::kMostZoom ||
        job.verifyZoom == zoe::kNaturalZoom)
        return usage("--verify-zoom must be " + std::to_string(zoe::kLeastZoom) + " to " +
                     std::to_string(zoe::kMostZoom) + " and not " +
                     std::to_string(zoe::kNaturalZoom));

    tools::setActivity("reading the inputs");
    Limit& limit = m.limit;
    limit.sound = job.demo || !job.audio.empty();
    limit.fps = job.fps;
    limit.recordRate = limit.sound ? limit.fps : kRefreshRate;
    const Outcome opened = openInput(job, limit, m.rawInput, m.transparent, m.input);
    if (opened.status != kExitOk) return opened;
    if (m.input.source.kind == SourceKind::Media) return planMedia(m);
    if (job.noSound && !job.audio.empty()) return usage("--no-sound does not go with --audio");
    if (!job.fit.empty() || !job.size.empty() || job.start != 0 || job.durationGiven)
        return usage("--fit, --size, --start and --duration are for video files");
    if (job.demo && !job.fpsGiven) {
        limit.fps = m.input.demo.fps;
        limit.recordRate = limit.fps;
    }
    const FrameSource& source = m.input.source;
    m.fps = limit.fps;
    m.frameCount = source.frames;
    if (m.frameCount == 0) return failed("the input holds no frame");
    {
        const std::string problem = frameSizeProblem(source.width, source.height);
        if (!problem.empty()) return failed(problem);
    }
    std::vector<double> seconds = source.seconds;
    if (seconds.empty()) seconds.assign(source.frames, 0.0);
    // Counted before any table is built: a frame rate far too low asks for
    // more records than memory holds. A still picture with sound lasts as
    // long as its sound, counted below.
    {
        const double needed = recordCount(seconds, m.fps, limit.recordRate);
        if (needed > zoe::kMostFrames && !(limit.sound && source.frames == 1)) {
            char count[32];
            std::snprintf(count, sizeof count, "%.0f", needed);
            return failed(tooManyRecords(limit, count));
        }
    }

    tools::setActivity("reading the sound");
    const Outcome prepared = prepareSound(job, m.input, m.fps, seconds, m.sound, m.err);
    if (prepared.status != kExitOk) return prepared;
    const double recordRate = m.sound.present ? m.fps : kRefreshRate;
    VideoPlan& plan = m.plan;
    plan.width = source.width;
    plan.height = source.height;
    plan.keyInterval = job.keyInterval;
    plan.recordPicture = recordTimeline(seconds, m.fps, recordRate);
    const uint32_t records = static_cast<uint32_t>(plan.recordPicture.size());
    {
        std::vector<bool> shown(source.frames, false);
        for (uint32_t index : plan.recordPicture) shown[index] = true;
        const size_t skipped = static_cast<size_t>(std::count(shown.begin(), shown.end(), false));
        if (skipped != 0)
            m.err << "zoemak: note: " << skipped << " of " << source.frames
                  << " frames fall between records ("
                  << (m.sound.present ? "" : "a silent video shows 70 records a second; ")
                  << "lower the frame rate to keep them)\n";
    }
    if (records > static_cast<uint32_t>(zoe::kMostFrames))
        return failed(tooManyRecords(limit, std::to_string(records)));
    return {};
}

// One palette for the whole video; narrow videos share it with the
// background.
Outcome quantiseVideo(Making& m) {
    const Job& job = m.job;
    FrameSource& source = m.input.source;
    QuantizeOptions options;
    options.colors = job.colors != 0                            ? job.colors
                     : source.width <= zoe::kWidestInBackground ? kColorsInsideBackground
                                                                : zoe::kMostColors;
    options.dither = job.dither;
    options.hasTransparent = m.transparent != nullptr;
    if (m.transparent != nullptr) options.transparent = *m.transparent;
    if (job.progress)
        m.err << "  " << source.frames << " frames to read; choosing " << options.colors
              << " colours...\r" << std::flush;
    tools::setActivity("choosing the palette");
    std::string error;
    if (!startQuantizer(m.quantizer, options, source.width, source.height, error))
        return failed(error);
    const Outcome chosen = paletteOver(source, m.quantizer);
    if (chosen.status != kExitOk) return chosen;
    m.plan.palette = m.quantizer.palette;
    m.plan.transparentColor = m.quantizer.transparentColor;
    return {};
}

// Codes every record into the temporary file, and says how the sound's
// length meets the video's.
Outcome encodeRecords(Making& m) {
    const Job& job = m.job;
    SoundPlan& sound = m.sound;
    SoundTrack& track = m.track;
    m.videoSeconds = static_cast<uint32_t>(m.plan.recordPicture.size()) / m.fps;
    if (sound.present) {
        track.mode = job.sound == "raw" ? kRawSound : kPackedSound;
        track.rate = static_cast<uint16_t>(job.rate);
        track.length = sound.length;
        if (sound.seconds > m.videoSeconds + 0.05)
            m.err << "zoemak: note: " << sound.name << " lasts " << fixed(sound.seconds, 2)
                  << " s; it is cut to the video's " << fixed(m.videoSeconds, 2) << " s\n";
    }

    tools::setActivity("coding the records");
    if (m.media) m.encoded.recordSeconds = 1.0 / m.fps;
    const Outcome coded = encodeVideo(job, m.input.source, m.quantizer, m.plan, track, sound,
                                      m.video, m.encoded, m.err);
    if (coded.status != kExitOk) return coded;
    closeSource(m.input.source);
    stopQuantizer(m.quantizer);
    // A video file's sound is as long as what was laid of it.
    if (sound.stream.media != nullptr) sound.seconds = sound.stream.layer.laid / double(job.rate);
    closeSound(sound.stream);
    if (m.encoded.soundShort && sound.seconds + 0.05 < m.videoSeconds)
        m.err << "zoemak: note: " << sound.name << " lasts " << fixed(sound.seconds, 2)
              << " s and the video " << fixed(m.videoSeconds, 2) << " s; the rest is silent\n";
    return {};
}

// Plays the written file through the player's decoding (unless told not to).
Outcome verifyVideo(Making& m) {
    const Job& job = m.job;
    if (!job.verify) return {};
    if (job.progress) m.err << "  playing it through the player's decoding...\r" << std::flush;
    tools::setActivity("checking the written video");
    const Clock::time_point verifyStart = Clock::now();
    const Outcome checked = verifyOutput(job, m.video, m.plan, m.track, m.encoded);
    if (checked.status != kExitOk) return checked;
    m.summary.verifySeconds = secondsSince(verifyStart);
    if (job.progress) m.err << std::string(60, ' ') << "\r" << std::flush;
    return {};
}

// Writes the demo's background beside the video, renames every file into
// place, and says what was made.
Outcome writeVideo(Making& m) {
    const Job& job = m.job;
    std::string error;
    tools::setActivity("writing the files");
    std::vector<OutputFile*> outputs{&m.video};
    if (job.demo) {
        std::vector<uint8_t> blt, pal;
        // Drawn in 16 colours: nothing to dither.
        if (!makeBackground(m.input.demo.background, 0.0f, blt, pal, error)) return failed(error);
        const std::filesystem::path folder = std::filesystem::path(m.video.path).parent_path();
        const std::pair<std::string, const std::vector<uint8_t>*> files[] = {
            {(folder / "TV.BLT").string(), &blt}, {(folder / "TV.PAL").string(), &pal}};
        m.backgroundFiles.resize(2);
        for (size_t i = 0; i < 2; ++i) {
            OutputFile& file = m.backgroundFiles[i];
            if (!createOutput(file, files[i].first, error) ||
                !writeOutput(file, files[i].second->data(), files[i].second->size(), error) ||
                !finishOutput(file, error))
                return failed(error);
            outputs.push_back(&file);
        }
    }
    if (!commitOutputs(outputs, error)) return failed(error);

    Summary& summary = m.summary;
    summary.path = m.video.path;
    summary.frames = m.frameCount;
    summary.records = static_cast<uint32_t>(m.plan.recordPicture.size());
    summary.colours = m.plan.palette.size() / 3;
    summary.psnr = psnrOf(m.encoded.psnr);
    summary.fps = m.fps;
    summary.totalSeconds = secondsSince(m.started);
    if (m.media) {
        const MediaFacts& facts = m.input.facts;
        summary.media = "  from " + zoe::shownName(job.inputs[0]) + ": " +
                        std::to_string(facts.width) + " x " + std::to_string(facts.height) + " " +
                        facts.codec;
        if (facts.frameRate > 0) summary.media += " at " + fixed(facts.frameRate, 2) + " fps";
        summary.media += ", " + std::to_string(m.mediaDecoded) + " frames decoded, " +
                         std::to_string(m.frameCount) + " shown, " +
                         fixed(summary.records / m.fps, 2) + " s\n";
        if (m.plan.width <= zoe::kWidestInBackground)
            summary.media += "  " + std::to_string(zoe::kWidestInBackground) +
                             " wide or less: it plays inside the TV background\n";
    }
    printSummary(job, summary, m.plan, m.sound, m.track, m.encoded, m.out);
    return {};
}

Outcome makeVideo(Making& m) {
    for (Outcome (*step)(Making&) :
         {planVideo, quantiseVideo, encodeRecords, verifyVideo, writeVideo}) {
        Outcome outcome = step(m);
        // A video file found damaged while it is read again leaves nothing.
        const std::string nothing = "nothing was written";
        if (outcome.status == kExitFailed && m.media &&
            outcome.message.find(nothing) == std::string::npos)
            outcome.message += "; " + nothing;
        if (outcome.status != kExitOk) return outcome;
    }
    return {};
}

// Whatever happened, nothing is left behind: the scratch files and any
// temporary file not renamed into place.
void releaseMaking(Making& m) {
    closeSource(m.input.source);
    closeSound(m.sound.stream);
    stopQuantizer(m.quantizer);
    if (m.encoded.pictures != nullptr) std::fclose(m.encoded.pictures);
    if (m.encoded.played != nullptr) std::fclose(m.encoded.played);
    m.encoded.pictures = m.encoded.played = nullptr;
    discardOutput(m.video);
    for (OutputFile& file : m.backgroundFiles) discardOutput(file);
    for (InputFile& picture : m.input.pictures) releaseInput(picture);
    releaseInput(m.input.sound);
}

}  // namespace

int runJob(const Job& given, std::istream& rawInput, std::ostream& out, std::ostream& err) {
    Job job = given;
    if (job.output.empty()) {
        if (!job.demo)
            return report(usage("--output is required: name the video with -o NAME.ZTR"), err);
        job.output = "DEMO";
    }
    Rgb transparent;
    if (!job.transparent.empty() && !parseColor(job.transparent, &transparent))
        return report(
            usage("--transparent " + job.transparent + ": give the colour as R,G,B, each 0 to 255"),
            err);
    if (!job.background.empty()) {
        InputFile picture;
        const Outcome made = makeBackgroundFiles(job, picture, out);
        const int status = report(made, {&picture}, err);
        releaseInput(picture);
        return status;
    }

    Making making(job, rawInput, job.transparent.empty() ? nullptr : &transparent, out, err);
    const Outcome outcome = makeVideo(making);
    std::vector<const InputFile*> taken{&making.input.sound};
    for (const InputFile& picture : making.input.pictures) taken.push_back(&picture);
    const int status = report(outcome, taken, err);
    releaseMaking(making);
    return status;
}

}  // namespace zoe::zoemak
