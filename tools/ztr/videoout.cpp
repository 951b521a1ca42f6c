// ztr export to a video file (MKV, MP4, WebM, GIF, APNG): the player's
// screens and sound at its pace, into one file that appears whole or not at
// all.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>

#include "app/shownname.h"
#include "cli.h"
#include "display/picture.h"
#include "outfile.h"
#include "platform/platform.h"
#include "platform/posix/process.h"
#include "shared.h"
#include "tools/media/writer.h"

namespace zoe::ztr {

namespace {

namespace fs = std::filesystem;

// Stop signals are noted while the file is written.
struct SignalsNoted {
    // Holding the catch in an object gives the signals back on every way out of the export, early
    // returns included.
    SignalsNoted() { posix::catchStopSignals(); }
    ~SignalsNoted() { posix::releaseStopSignals(); }
    SignalsNoted(const SignalsNoted&) = delete;
    SignalsNoted& operator=(const SignalsNoted&) = delete;
};

// Standard error muted for the life of the record.
struct StandardErrorMuted {
    // What the mute returned is the very value the destructor hands back to undo it. A copy would
    // undo the same mute twice, so copying is deleted.
    int saved = posix::muteStandardError();
    StandardErrorMuted() = default;
    ~StandardErrorMuted() { posix::unmuteStandardError(saved); }
    StandardErrorMuted(const StandardErrorMuted&) = delete;
    StandardErrorMuted& operator=(const StandardErrorMuted&) = delete;
};

// The refusals before anything is written: "" when the name may be written.
std::string outputRefusal(const std::string& path, const std::string& output, bool force,
                          int* status) {
    *status = kExitUsage;
    std::error_code ec;
    // Compares the files themselves, so another spelling of the path or a link to the input is
    // refused too, and --force does not get past it. An output that does not exist yet only sets
    // `ec` and counts as different.
    if (fs::equivalent(output, path, ec))
        return "the output " + shownName(output) + " is the input " + shownName(path) +
               ": writing it would replace the input; name another file";
    const fs::file_status there = fs::status(output, ec);
    if (fs::is_directory(there))
        return shownName(output) + ": a folder of that name is there; name a file";
    if (fs::exists(there) && !force)
        return shownName(output) + ": already there; --force replaces it";
    const fs::path parent = fs::path(output).parent_path();
    // A bare name has an empty parent and lies in the current folder, so there is nothing to look
    // up. This is the one refusal whose exit status is not kExitUsage.
    if (!parent.empty() && !fs::is_directory(parent, ec)) {
        *status = kExitProblems;
        return "cannot create " + shownName(output) + ": its folder " + shownName(parent.string()) +
               " does not exist";
    }
    return "";
}

}  // namespace

#if ZOE_HAVE_MEDIA

// playVideo drives the work: it calls `onStep` for each step, which opens the writer at step 0 and
// then feeds it. After that the writer is finished and the temporary file takes the output's name;
// a failure once that file exists leads to the single `!whole` branch, which discards it.
int exportVideoFile(const std::string& path, const std::string& output, media::Container container,
                    const ExportOptions& options, std::ostream& out, std::ostream& err) {
    const std::string shown = shownName(path);
    setActivity("exporting ", shown);
    int status = 0;
    const std::string refusal = outputRefusal(path, output, options.force, &status);
    if (!refusal.empty()) {
        err << "ztr: " << refusal << "\n";
        return status;
    }
    // Set up before the temporary file exists, so that a stop signal during the export still leads
    // to the cleanup below.
    const SignalsNoted signals;
    OutputFile file;
    if (!beginOutput(&file, output)) {
        err << "ztr: " << file.error << "\n";
        return kExitProblems;
    }
    // The libraries write the temporary file by its name.
    std::fclose(file.file);
    // The stream is closed, so the pointer must not be used or closed again through `file`.
    file.file = nullptr;

    const auto started = std::chrono::steady_clock::now();
    PlayInfo info;
    PlayOptions play = options.play;
    media::VideoWriterPtr writer;
    std::string error;         // why the export failed
    bool outputError = false;  // `error` is the writer's
    bool outOfMemory = false;
    bool sound = false;
    int64_t endStep = -1;  // the step whose record the file no longer holds
    int64_t failedSteps = 0;
    media::VideoSettings settings;
    // A step's screen shows while the block queued the step before plays
    // (the driver takes a block while the one before is playing): the slot
    // of a video with sound pairs the screen of one step with the sound of
    // the step before it.
    std::vector<uint8_t> heldSamples;
    Progress progress;
    if (options.progress) progress.err = &err;

    auto step = [&](const StepView& v) {
        // Polled once a step; returning false ends the play, and the signal is read again
        // afterwards for the message.
        if (posix::stopSignal() != 0) return false;
        if (v.pastEnd) {
            endStep = v.step;
            return false;
        }
        // A failed step does not end the play, so the message can give the full count, but a
        // single one is enough to keep the output from being written.
        if (v.result < 0) ++failedSteps;
        // `info` is already being read here, while playVideo still runs: its header and step count
        // must be filled in before the first step arrives.
        const VideoHeader& h = info.header;
        if (v.step == 0) {
            // Both are needed, since the sound length becomes the length of a slot and must not be
            // zero.
            sound = hasSound(h.soundMode) && h.soundLength > 0;
            settings.container = container;
            if (options.framesOnly) {
                if (!v.picture) {
                    error = "no frame buffer";
                    return false;
                }
                settings.width = pictureWidth(v.picture);
                settings.height = pictureHeight(v.picture);
            } else {
                settings.width = platform::kScreenWidth;
                settings.height = platform::kScreenHeight;
            }
            settings.scale = options.scale;
            if (sound) {
                settings.sampleRate = static_cast<int>(soundRateOf(h));
                // A slot lasts as long as one step's sound: 1470 samples at 22050 a second would
                // make 1470/22050, or 1/15 s.
                settings.slotNum = h.soundLength;
                settings.slotDen = settings.sampleRate;
            }
            // The encoders start here, where they take their memory.
            err.flush();
            // Muted only until the end of this block, so the progress line and later messages
            // still show. The flush comes first, or text still buffered in `err` could be lost to
            // the mute.
            const StandardErrorMuted muted;
            writer = media::openVideoWriter(file.temporary, settings, &error);
            if (!writer) {
                outputError = true;
                return false;
            }
        }
        const uint8_t* pixels = options.framesOnly ? picturePixels(v.picture) : v.screen;
        // A palette write counts as a change even when the indices stay the same, because they
        // then show other colours.
        const bool changed =
            (options.framesOnly ? v.pictureChanged : v.screenChanged) || v.paletteWritten;
        bool written = true;
        // With 10 steps, a silent video writes steps 0 to 9 as they come and skips step 10. One
        // with sound writes nothing at step 0, then the screens of steps 1 to 10 with the sound of
        // steps 0 to 9. Both make 10 slots.
        if (!sound) {
            // The one more step is a video with sound's alone.
            if (v.step >= info.steps) return true;
            written = media::writeSlot(writer.get(), pixels, v.dac, !changed, nullptr, 0, &error);
        } else if (v.step > 0) {
            // Step 1 is the first slot written here, so it is never passed as unchanged: step 0's
            // screen was not written and there is nothing to repeat.
            written = media::writeSlot(writer.get(), pixels, v.dac, v.step > 1 && !changed,
                                       heldSamples.data(), heldSamples.size(), &error);
        }
        if (!written) {
            outputError = true;
            return false;
        }
        // Must follow the write above, which still needs the samples of the step before. A step
        // without samples leaves this empty, and those of the last step are never written.
        if (sound) heldSamples.assign(v.samples, v.samples + (v.samples ? v.sampleCount : 0));
        progress.updateTimeLeft("step", v.step + 1, info.steps + 1);
        return true;
    };
    // Catches a failed allocation before it can unwind through the player; the outer `try` covers
    // what playVideo itself allocates.
    auto onStep = [&](const StepView& v) {
        try {
            return step(v);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
    };
    // Supplies the screen that goes with the last step's sound.
    play.oneMore = true;
    bool played = false;
    try {
        played = playVideo(path, play, onStep, &info, &error);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    progress.finish();
    // Read once, so that the decision and the message agree even if a signal arrives in between.
    const int signal = posix::stopSignal();
    // `played` alone is not enough: a step that stops the play leaves its reason in `error`,
    // `endStep` or the flags. The test of `writer` must stand before the call that uses it, as no
    // writer exists when no step was played.
    bool whole = played && error.empty() && !outOfMemory && signal == 0 && endStep < 0 &&
                 failedSteps == 0 && writer && media::writtenSoFar(writer.get()).slots > 0;
    if (whole && !media::finishVideo(writer.get(), &error)) {
        outputError = true;
        whole = false;
    }
    // Taken after finishing, so the counts are final, and before the reset, which destroys the
    // writer.
    const media::WrittenVideo written =
        writer ? media::writtenSoFar(writer.get()) : media::WrittenVideo{};
    // The writer has to let go of the temporary file before that file is put in place or
    // discarded.
    writer.reset();
    if (whole && !finishOutput(&file)) {
        error = file.error;
        outputError = true;
        whole = false;
    }
    if (!whole) {
        abandonOutput(&file);
        const std::string shownOut = shownName(output);
        // Several causes can hold at once, and the first match is reported: a video with failed
        // steps that also runs out of records is described by where it ends. The last branch is
        // left for a play that gave no reason, such as one with no steps.
        if (signal != 0)
            err << "ztr: " << shown << ": export stopped by " << posix::stopSignalName(signal)
                << "; " << shownOut << " was not written\n";
        else if (outOfMemory)
            err << "ztr: out of memory while exporting " << shown << "; " << shownOut
                << " was not written\n";
        else if (outputError)
            err << "ztr: cannot write " << shownOut << ": " << error << "\n";
        else if (endStep >= 0)
            err << "ztr: " << shown << " is damaged: its records end before frame "
                << endStep % std::max<int>(1, info.header.frameCount) << " of "
                << info.header.frameCount << "; " << shownOut << " was not written\n";
        else if (failedSteps != 0)
            err << "ztr: " << shown << " is damaged: " << failedSteps
                << " steps could not decode their record (result -2); " << shownOut
                << " was not written\n";
        else if (!error.empty())
            err << "ztr: " << shown << ": " << error << "\n";
        else
            err << "ztr: " << shown << ": no step to write (see --steps and --seconds); "
                << shownOut << " was not written\n";
        return kExitProblems;
    }
    noteBackground(path, options.play, info, err);
    // Playing time follows from the slots written, while `took` is the time spent, finishing
    // included: 60 s of video made in 4 s prints as 15.0 times real time.
    const double seconds = static_cast<double>(written.slots) * stepSeconds(info.header);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int width = 0, height = 0;
    outputSize(settings, &width, &height);
    char line[256];
    std::snprintf(line, sizeof line, "%.2f s (%lld %s) in %.2f s, %.1f times real time", seconds,
                  static_cast<long long>(written.pictures),
                  written.pictures == 1 ? "picture" : "pictures", took,
                  took > 0 ? seconds / took : 0.0);
    out << "wrote " << shownName(output) << ": " << width << " x " << height << " "
        << media::containerCodecs(container, sound) << ", " << line << "\n";
    return kExitOk;
}

#else

// Makes the same refusals first, so a bad output name gets the same message and status in either
// build. Otherwise it fails without creating a file.
int exportVideoFile(const std::string& path, const std::string& output, media::Container,
                    const ExportOptions& options, std::ostream&, std::ostream& err) {
    int status = 0;
    const std::string refusal = outputRefusal(path, output, options.force, &status);
    if (!refusal.empty()) {
        err << "ztr: " << refusal << "\n";
        return status;
    }
    err << "ztr: cannot write " << shownName(output)
        << ": this ztr was built without the FFmpeg libraries (install libavformat-dev, "
           "libavcodec-dev, libswscale-dev and libswresample-dev, then build it again)\n";
    return kExitProblems;
}

#endif

}  // namespace zoe::ztr
