/*
 * Turns the command line into one filled Job and hands it to runJob, whose status becomes the
 * program's. Options are bound to the Job's fields first, with range and word checks attached, so
 * a bad value fails inside the parse and no work begins. The parse reports bad usage, --help and
 * --version alike by throwing, and the single catch tells them apart by exit code. Only after a
 * successful parse are the fields set that depend on whether an option was given at all.
 */
#include "cli.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "app/shownname.h"
#include "base/view.h"
#include "job.h"
#include "platform/platform.h"
#include "quantize.h"
#include "tools/numbers.h"

namespace zoe::zoemak {

int runCommand(int argc, const char* const* argv, std::istream& rawInput, std::ostream& out,
               std::ostream& err, bool progress) {
    // Declared before the app because the options keep references to its fields and the parse
    // writes through them.
    Job job;
    CLI::App app{
        "zoemak: makes .ZTR videos for ZOETRON from a video file (MP4, MKV, WebM, MOV, AVI...),\n"
        "PNG files, an animated GIF or raw RGB24 frames, with sound, and the TV background files.\n"
        "  zoemak clip.mp4 -o CLIP\n"
        "  zoemak [options] INPUT... -o NAME.ZTR\n"
        "  zoemak --background IMAGE.png -o TV\n"
        "  zoemak --demo [-o DEMO]",
        "zoemak"};
    app.set_version_flag("--version", std::string("zoemak ") + ZOEMAK_VERSION);
    // A name without dashes makes this the positional argument, and a lone - is taken as one too,
    // not as an option.
    app.add_option(
        "inputs", job.inputs,
        "a video file, PNG files, a pattern such as frame%04d.png, one animated GIF, or - (standard "
        "input) with --raw");
    app.add_option("-o,--output", job.output,
                   "the video (NAME or NAME.ZTR), or the background's name (TV); DEMO with --demo");
    app.add_option("--raw", job.raw, "read raw RGB24 frames of this size (WxH), back to back");
    // The lower bound is exclusive and the upper inclusive: 29.97 and 1000 pass, 0 and 1000.5 are
    // refused.
    app.add_option(
           "--fps", job.fps,
           "frames per second of PNG and raw input, and of GIF input with sound (default 15); "
           "of a video file with sound, sets the samples per record (default: the source's)")
        ->check(tools::numberBetween(0, true, 1000, "above 0 and at most 1000"));
    app.add_option("--audio", job.audio,
                   "sound file (WAV, FLAC, OGG, AIFF; any the FFmpeg libraries read for a video "
                   "file), mixed to mono; for a video file, in place of its own sound");
    app.add_flag("--no-sound", job.noSound,
                 "leave a video file's sound out: one record per 70 Hz refresh");
    // The words are matched exactly, so Contain with a capital is a usage error.
    app.add_option("--fit", job.fit,
                   "how a video file's picture fits the 4:3 screen: contain (the default: whole, "
                   "keeping its shape), cover (cropped to fill it) or stretch")
        ->check(CLI::IsMember({"contain", "cover", "stretch"}));
    app.add_option("--size", job.size,
                   "a video file's picture size WxH (then stretched to it unless --fit says "
                   "otherwise)");
    app.add_option("--start", job.start, "skip this many seconds of a video file")
        ->check(tools::numberBetween(0, false, 1e9, "of 0 or more"));
    app.add_option("--duration", job.duration, "take at most this many seconds of a video file")
        ->check(tools::numberBetween(0, true, 1e9, "above 0"));
    app.add_option("--rate", job.rate, "sound samples per second (default 11025)")
        ->check(tools::wholeNumberBetween(0, UINT32_MAX, "of 0 or more"));
    app.add_option("--sound", job.sound, "sound blocks: raw or packed (default packed)")
        ->check(CLI::IsMember({"raw", "packed"}));
    // The help text and the check build their bounds from the same constants, so a changed limit
    // shows in both.
    app.add_option("--colors", job.colors,
                   "at most this many colours (default " + std::to_string(zoe::kMostColors) + "; " +
                       std::to_string(kColorsInsideBackground) + " for videos " +
                       std::to_string(zoe::kWidestInBackground) + " wide or less)")
        ->check(tools::wholeNumberBetween(2, zoe::kMostColors,
                                          "from 2 to " + std::to_string(zoe::kMostColors)));
    app.add_option(
           "--dither", job.dither,
           "dithering level 0 to 1 (default 0: dither noise defeats the change masks; 1 for a background)")
        ->check(tools::numberBetween(0, false, 1, "from 0 to 1"));
    app.add_option("--transparent", job.transparent,
                   "R,G,B: the colour that becomes the transparent colour");
    // In addRecord an interval of 0 forces no key frames. With 3, key frames are asked for at
    // records 0, 3 and 6 when no other key frame falls between them.
    app.add_option("--key-interval", job.keyInterval,
                   "at most this many records between key frames (default: no limit)")
        ->check(tools::wholeNumberBetween(0, UINT32_MAX, "of 0 or more"));
    // Holds the negative flag until the parse is over, since the Job's own field has the opposite
    // sense.
    bool noVerify = false;
    app.add_flag("--no-verify", noVerify,
                 "do not play the result through the player's decoding to check it");
    app.add_option("--verify-zoom", job.verifyZoom,
                   "the zoom (in " + std::to_string(zoe::kNaturalZoom) + "ths, not " +
                       std::to_string(zoe::kNaturalZoom) + ") checked besides " +
                       std::to_string(zoe::kNaturalZoom) + " (default 192)")
        ->check(tools::wholeNumberBetween(
            zoe::kLeastZoom, zoe::kMostZoom,
            "from " + std::to_string(zoe::kLeastZoom) + " to " + std::to_string(zoe::kMostZoom)));
    // The parse takes only the name. The picture is not opened here, so the size in the help text
    // is not checked at this point.
    app.add_option("--background", job.background,
                   "make NAME.BLT and NAME.PAL from this picture (at most " +
                       std::to_string(platform::kScreenWidth) + " x " +
                       std::to_string(platform::kScreenHeight) + ")");
    app.add_flag(
        "--demo", job.demo,
        "write the built-in demo NAME.ZTR (default DEMO.ZTR) and the TV background beside it");
    app.add_option(
        "--demo-frames", job.demoFrames,
        "with --demo, also write the demo's frames (PNG) and sound (WAV) into this folder");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Requests for help or the version carry exit code 0, and app.exit prints their text on
        // out. Everything else falls through to the usage error.
        if (e.get_exit_code() == 0) {
            app.exit(e, out, err);  // --help, --version
            return kExitOk;
        }
        std::string message = e.what();
        // The parser's message may span lines, while a usage error is promised as a single one.
        for (char& c : message)
            if (c == '\n') c = ' ';
        err << "zoemak: " << zoe::shownName(message) << "\n";
        return kExitUsage;
    }
    // The value alone cannot show whether the user chose it: --fps 15 equals the default for PNG
    // input, yet for a video file with sound it replaces the source's rate. The option count tells
    // the two apart.
    job.fpsGiven = app.count("--fps") > 0;
    job.durationGiven = app.count("--duration") > 0;
    job.verify = !noVerify;
    // The default level differs between a video (0) and a background (1), so an explicit 0 has to
    // be distinguishable from no option.
    job.ditherGiven = app.count("--dither") > 0;
    job.progress = progress;
    return runJob(job, rawInput, out, err);
}

}  // namespace zoe::zoemak
