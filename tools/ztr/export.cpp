// ztr export: each frame step's screen as an indexed PNG and the sound as a
// WAV, into a folder, whole or not at all.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <new>

#include "app/shownname.h"
#include "base/dac.h"
#include "cli.h"
#include "display/picture.h"
#include "display/screen.h"
#include "platform/platform.h"
#include "platform/posix/process.h"
#include "pngfile.h"
#include "shared.h"
#include "wavfile.h"

namespace zoe::ztr {

namespace {

namespace fs = std::filesystem;

// Whether the file `name` in an export's folder is one that an export of
// `steps` steps (with sound or without) writes.
bool writtenByExport(const std::string& name, int64_t steps, bool sound) {
    if (sound && name == kSoundFileName) return true;
    const size_t digits = name.size() - std::min<size_t>(name.size(), 4);
    if (digits < 5 || digits > 18 || name.compare(digits, 4, ".png") != 0) return false;
    int64_t step = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        step = step * 10 + (name[i] - '0');
    }
    return step < steps && stepFileName(step) == name;
}

// The file of `outDir` that the export would write over first, or "": the
// input itself (`*isInput`) before any other, whatever --force says.
std::string fileInTheWay(const std::string& outDir, const std::string& input, int64_t steps,
                         bool sound, bool* isInput) {
    std::error_code ec;
    std::string first;
    *isInput = false;
    for (fs::directory_iterator it(outDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!writtenByExport(name, steps, sound)) continue;
        std::error_code same;
        if (fs::equivalent(it->path(), input, same)) {
            *isInput = true;
            return it->path().string();
        }
        if (first.empty() || it->path().string() < first) first = it->path().string();
    }
    return first;
}

// The refusal of an output that is the input.
int refuseInputAsOutput(const std::string& output, const std::string& input, std::ostream& err) {
    err << "ztr: the output " << shownName(output) << " is the input " << shownName(input)
        << ": writing it would replace the input; name another folder\n";
    return kExitUsage;
}

// The folder an export writes into, made when it is not there; its parent
// must be (no parents are made). "" when it is ready, else the message.
std::string prepareFolder(const std::string& outDir, bool* made) {
    *made = false;
    fs::path folder(outDir);
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::is_directory(status)) return "";
    if (fs::exists(status))
        return "cannot create " + shownName(outDir) + ": a file of that name is there";
    const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
    if (!fs::is_directory(parent, ec))
        return "cannot create " + shownName(outDir) + ": its folder " + shownName(parent.string()) +
               " does not exist";
    if (!fs::create_directory(folder, ec) && ec)
        return "cannot create " + shownName(outDir) + ": " + ec.message();
    *made = true;
    return "";
}

// Where the records of a video that holds fewer than it declares end, in
// words, for the step `step` that found no record.
std::string endOfRecords(const std::string& path, const PlayInfo& info, int64_t step) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    const int frames = std::max<int>(1, info.header.frameCount);
    return "its records end at offset " + std::to_string(ec ? 0 : size) + ", before frame " +
           std::to_string(step % frames) + " of " + std::to_string(info.header.frameCount);
}

// Stop signals are noted while an export writes, and their default actions
// are back when it returns.
struct StopSignalsCaught {
    StopSignalsCaught() { posix::catchStopSignals(); }
    ~StopSignalsCaught() { posix::releaseStopSignals(); }
    StopSignalsCaught(const StopSignalsCaught&) = delete;
    StopSignalsCaught& operator=(const StopSignalsCaught&) = delete;
};

}  // namespace

std::string stepFileName(int64_t step) {
    char text[32];
    std::snprintf(text, sizeof text, "%05" PRId64 ".png", step);
    return text;
}

int exportVideo(const std::string& path, const std::string& outDir, const ExportOptions& options,
                std::ostream& out, std::ostream& err) {
    const std::string shown = shownName(path);
    setActivity("exporting ", shown);
    std::error_code ec;
    if (fs::equivalent(outDir, path, ec)) return refuseInputAsOutput(outDir, path, err);
    const StopSignalsCaught stopSignals;
    bool folderMade = false;
    const std::string folderError = prepareFolder(outDir, &folderMade);
    if (!folderError.empty()) {
        err << "ztr: " << folderError << "\n";
        return kExitProblems;
    }
    PlayInfo info;
    std::string error;         // why the export failed
    bool outputError = false;  // `error` is an output's, naming it
    std::string inTheWay;      // a file the export would replace
    bool inputInTheWay = false;
    bool outOfMemory = false;
    int64_t endStep = -1;  // the step whose record the file no longer holds
    WavWriter wav;
    bool wavOpen = false;
    int64_t picturesMade = 0;  // pictures 0 .. picturesMade - 1 are in place
    int64_t failedSteps = 0;
    uint32_t rate = 0;
    Progress progress;
    if (options.progress) progress.err = &err;
    // The encoded picture of the previous step, written again when the step
    // changed nothing.
    std::vector<uint8_t> png;
    auto step = [&](const StepView& v) {
        if (posix::stopSignal() != 0) return false;
        if (v.pastEnd) {
            endStep = v.step;
            return false;
        }
        const VideoHeader& h = info.header;
        if (v.step == 0) {
            inTheWay =
                fileInTheWay(outDir, path, info.steps, hasSound(h.soundMode), &inputInTheWay);
            if (!inTheWay.empty() && (inputInTheWay || !options.force)) return false;
            inTheWay.clear();
            if (hasSound(h.soundMode)) {
                rate = h.soundRate;
                if (rate == 0) {
                    rate = 11025;
                    err << "ztr: " << shown << ": the header gives no sound rate; sound.wav says "
                        << rate << " samples/s\n";
                }
                const std::string wavPath = (fs::path(outDir) / kSoundFileName).string();
                wavOpen = true;
                if (!openWav(&wav, wavPath, rate)) {
                    error = wav.out.error;
                    outputError = true;
                    return false;
                }
            }
        }
        if (v.result < 0) ++failedSteps;
        const bool changed = options.framesOnly ? v.pictureChanged : v.screenChanged;
        if (v.step == 0 || changed || v.paletteWritten) {
            // The colours the window shows for the DAC's values.
            uint8_t palette[kPaletteBytes];
            for (int i = 0; i < kPaletteBytes; ++i) palette[i] = dacShown(v.dac[i]);
            bool encoded;
            if (options.framesOnly) {
                if (!v.picture) {
                    error = "no frame buffer";
                    return false;
                }
                encoded = encodeIndexedPng(picturePixels(v.picture), pictureWidth(v.picture),
                                           pictureHeight(v.picture), palette, &png, &error);
            } else {
                encoded = encodeIndexedPng(v.screen, platform::kScreenWidth,
                                           platform::kScreenHeight, palette, &png, &error);
            }
            if (!encoded) return false;
        }
        const std::string name = (fs::path(outDir) / stepFileName(v.step)).string();
        if (!writeWholeOutput(name, png.data(), png.size(), &error)) {
            outputError = true;
            return false;
        }
        ++picturesMade;
        if (wavOpen && v.samples) appendWav(&wav, v.samples, v.sampleCount);
        if (wavOpen && wav.out.failed) {
            error = wav.out.error;
            outputError = true;
            return false;
        }
        progress.update("step", v.step + 1, info.steps);
        return true;
    };
    auto onStep = [&](const StepView& v) {
        try {
            return step(v);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
    };
    bool played = false;
    try {
        played = playVideo(path, options.play, onStep, &info, &error);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    progress.finish();
    const int signal = posix::stopSignal();
    const bool whole = played && error.empty() && !outOfMemory && signal == 0;
    const bool ended = !whole && endStep >= 0 && error.empty() && !outOfMemory && signal == 0;
    if ((whole || ended) && wavOpen && !closeWav(&wav)) {
        error = wav.out.error;
        outputError = true;
    }
    const bool kept = error.empty() && (whole || (ended && picturesMade > 0));
    if (!kept) {
        // Nothing of a failed export stays: the pictures already in place,
        // the sound file's temporary, and the folder when the export made it.
        if (wavOpen) abandonWav(&wav);
        for (int64_t made = 0; made < picturesMade; ++made)
            fs::remove(fs::path(outDir) / stepFileName(made), ec);
        if (folderMade) fs::remove(outDir, ec);
        if (inputInTheWay) return refuseInputAsOutput(inTheWay, path, err);
        if (!inTheWay.empty()) {
            err << "ztr: " << shownName(inTheWay)
                << ": already there; --force replaces the files of an "
                   "earlier export\n";
            return kExitUsage;
        }
        if (signal != 0)
            err << "ztr: " << shown << ": export stopped by " << posix::stopSignalName(signal)
                << "; the files it wrote were removed\n";
        else if (outOfMemory)
            err << "ztr: out of memory while exporting " << shown
                << "; the files it wrote were removed\n";
        else if (outputError)  // before `ended`: the sound file may fail as it closes
            err << "ztr: " << error << "\n";
        else if (ended)
            err << "ztr: " << shown << " is damaged: " << endOfRecords(path, info, endStep)
                << "; no picture written\n";
        else
            err << "ztr: " << shown << ": " << error << "\n";
        return kExitProblems;
    }
    noteBackground(path, options.play, info, err);
    out << "wrote " << picturesMade << (picturesMade == 1 ? " picture" : " pictures");
    if (wavOpen)
        out << " and " << kSoundFileName << " (" << wav.samples << " samples at " << rate
            << " samples/s)";
    out << " to " << shownName(outDir) << "\n";
    if (ended) {
        err << "ztr: " << shown << " is damaged: " << endOfRecords(path, info, endStep)
            << "; the export stopped after " << picturesMade << " of " << info.steps
            << " pictures\n";
        return kExitProblems;
    }
    if (failedSteps) {
        err << "ztr: " << shown << ": " << failedSteps
            << " steps could not decode their record (result -2)\n";
        return kExitProblems;
    }
    return kExitOk;
}

}  // namespace zoe::ztr
