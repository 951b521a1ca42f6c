// ztr's command line: the subcommands and their options, and the top of
// every run.
#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>

#include "app/shownname.h"
#include "base/view.h"
#include "platform/posix/terminal.h"
#include "shared.h"
#include "tools/numbers.h"

namespace zoe::ztr {

// Asks about the process's standard error, not about `err`: a caller that passes another stream
// and wants to decide on progress itself uses the longer form.
int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return runZtr(argc, argv, out, err, posix::standardErrorIsTerminal());
}

namespace {

// Declares the whole command line, parses it, then hands over to the one chosen command and
// returns its exit status. Parse errors end here; std::bad_alloc passes on to runZtr.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               bool showProgress) {
    // Set first, so that running out of memory before a command names its own activity still gives
    // runZtr's message its words.
    setActivity("reading the command line");
    CLI::App app{"ztr: inspect, check, export and preview ZOETRON \".ZTR\" videos", "ztr"};
    app.set_version_flag("--version", std::string("ztr ") + ZTR_VERSION);
    app.require_subcommand(1);
    app.footer(
        "A name is the file of that name when there is one, else the video the player plays "
        "for it: NAME.ZTR (in any case), or NAME itself when it ends in .ZTR.");

    // The options are tied to these locals by reference and filled by app.parse, so they must
    // outlive it. `files` serves info and check, `file` the commands that take one video.
    std::vector<std::string> files;
    std::string file;
    bool json = false;
    CLI::App* info = app.add_subcommand("info", "Print the header and a summary of the records");
    info->add_option("FILE", files, "the video files")->required();
    info->add_flag("--json", json, "print one JSON object per file (an array for several)");

    CLI::App* check = app.add_subcommand(
        "check", "Check every record as the player reads it; exit 1 on any error");
    check->add_option("FILE", files, "the video files")->required();
    check->add_flag("--json", json,
                    "print the problems as one JSON object per file (an array for several)");

    ExportOptions exportOptions;
    std::string outDir;
    // -1 lies outside what --steps accepts, so it stands for the option not being given.
    int64_t steps = -1;
    int zoom = zoe::kNaturalZoom;
    std::string background;
    // Used by both export and framecrc, which can share the variables because a run has one
    // subcommand.
    auto playOptions = [&](CLI::App* sub) {
        sub->add_option("FILE", file, "the video file")->required();
        sub->add_option("--steps", steps, "frame steps to play (default: one pass)")
            ->check(tools::wholeNumberBetween(0, INT64_MAX, "of 0 or more"));
        const std::string natural = std::to_string(zoe::kNaturalZoom);
        const std::string least = std::to_string(zoe::kLeastZoom);
        const std::string most = std::to_string(zoe::kMostZoom);
        sub->add_option("--zoom", zoom,
                        "the player's zoom in " + natural + "ths, " + least + " to " + most +
                            " (default " + natural + ")")
            ->check(tools::wholeNumberBetween(zoe::kLeastZoom, zoe::kMostZoom,
                                              "from " + least + " to " + most));
        sub->add_option("--background", background,
                        "play a video " + std::to_string(zoe::kWidestInBackground) +
                            " wide or less inside the TV background of this folder")
            ->check(CLI::ExistingDirectory);
    };
    CLI::App* exportCommand = app.add_subcommand(
        "export",
        "Write each frame step's screen as an indexed PNG and the sound as a WAV, or the "
        "video as one file (.mp4, .webm, .mkv, .gif, .apng)");
    // Called before OUTDIR is added, because positional arguments are filled in the order they are
    // declared: FILE first, then OUTDIR.
    playOptions(exportCommand);
    exportCommand
        ->add_option("OUTDIR", outDir,
                     "the folder for the pictures and sound.wav, or a video file named by its "
                     "extension: .mp4, .webm, .mkv, .gif or .apng")
        ->required();
    int64_t loops = 1;
    double seconds = -1;
    exportCommand->add_option("--loops", loops, "passes through the video (default 1)")
        ->check(tools::wholeNumberBetween(1, 32767, "from 1 to 32767"));
    exportCommand->add_option("--seconds", seconds, "write no more than this many seconds")
        ->check(tools::numberBetween(0, true, 1e7, "above 0 and at most 10000000"));
    exportCommand
        ->add_option("--scale", exportOptions.scale,
                     "for .mp4 and .webm: each pixel repeated N times (2 to 16, even; default "
                     "4), then the picture scaled to 4:3")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Length and digits are tested before std::stoi, which would throw on empty or
                // non-numeric text. "8" passes; "7", "18" and the three characters of "016" do
                // not. An empty answer means accepted.
                const bool even = text.size() <= 2 && !text.empty() &&
                                  std::all_of(text.begin(), text.end(), ::isdigit) &&
                                  std::stoi(text) % 2 == 0 && std::stoi(text) >= 2 &&
                                  std::stoi(text) <= 16;
                return even ? "" : text + " is not an even number from 2 to 16";
            },
            ""));
    exportCommand->add_flag("--frames-only", exportOptions.framesOnly,
                            "write the frame buffer's picture instead of the whole screen");
    exportCommand->add_flag("--force", exportOptions.force,
                            "replace the files of an earlier export in OUTDIR, or the video file");
    CLI::App* framecrc = app.add_subcommand(
        "framecrc", "Print one line of CRC-32s (screen, palette, sound) per frame step");
    playOptions(framecrc);
    std::string thumbnailOut;
    int thumbnailSize = kDefaultThumbnailSize;
    CLI::App* thumbnail = app.add_subcommand(
        "thumbnail", "Write a PNG of a representative step's screen, as the window shows it");
    thumbnail->add_option("FILE", file, "the video file")->required();
    thumbnail->add_option("OUT", thumbnailOut, "the PNG file")->required();
    const std::string sizes =
        "from " + std::to_string(kLeastThumbnailSize) + " to " + std::to_string(kMostThumbnailSize);
    thumbnail
        ->add_option("-s,--size", thumbnailSize,
                     "fit the picture inside SIZE x SIZE pixels, " + sizes + " (default " +
                         std::to_string(kDefaultThumbnailSize) + ")")
        ->check(tools::wholeNumberBetween(kLeastThumbnailSize, kMostThumbnailSize, sizes));

    const std::string first = argc >= 2 ? argv[1] : "";
    // Looked at before parsing, so a mistyped command is named as such. An option such as --help,
    // or a missing or empty word, goes on to the parser. A new subcommand must be added to this
    // list too, or it is refused here.
    if (!first.empty() && first[0] != '-' && first != "info" && first != "check" &&
        first != "export" && first != "framecrc" && first != "thumbnail") {
        err << "ztr: unknown command '" << shownName(argv[1])
            << "' (the commands are info, check, export, framecrc and thumbnail; see ztr --help)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The library also throws for --help and --version, with the success code; any other code
        // is a usage error.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e, out, err);  // --help, --version: on standard output
            return kExitOk;
        }
        std::string message = e.what();
        // The parser's text can span lines; the message is kept to one.
        std::replace(message.begin(), message.end(), '\n', ' ');
        err << "ztr: " << shownName(message) << " (see ztr --help)\n";
        return kExitUsage;
    }

    // Must come before the lookup below: these two commands fill `files` and leave `file` empty.
    // check->parsed() tells them apart.
    if (*info || *check) return inspectFiles(files, check->parsed(), json, showProgress, out, err);

    std::string error;
    const std::string path = videoPathFor(file, &error);
    // An empty path means the lookup failed. That gives kExitProblems, not kExitUsage, as the
    // command line itself was well formed.
    if (path.empty()) {
        err << "ztr: " << error << "\n";
        return kExitProblems;
    }
    if (*thumbnail) return writeThumbnail(path, thumbnailOut, thumbnailSize, err);
    PlayOptions play;
    play.steps = steps;
    // Narrowed after the option's check has held it between kLeastZoom and kMostZoom.
    play.zoom = static_cast<int16_t>(zoom);
    play.background = background;
    if (*exportCommand) {
        // Only export has --loops and --seconds, so framecrc keeps the defaults of PlayOptions.
        play.loops = loops;
        play.seconds = seconds;
        exportOptions.play = play;
        exportOptions.progress = showProgress;
        media::Container container;
        // The output's name decides the form: "clip.mp4" is written as one video file, a name of
        // another known media kind is refused, and any other name, such as "clip", is taken as a
        // folder.
        if (media::containerForName(outDir, &container))
            return exportVideoFile(path, outDir, container, exportOptions, out, err);
        if (media::isOtherMediaName(outDir)) {
            err << "ztr: " << shownName(outDir) << ": not a kind of file ztr writes (it writes "
                << media::kWrittenList << "; any other name is a folder)\n";
            return kExitUsage;
        }
        return exportVideo(path, outDir, exportOptions, out, err);
    }
    // framecrc is what remains: the parser has made sure that exactly one subcommand was given.
    return writeFramecrc(path, play, out, err, showProgress);
}

}  // namespace

int runZtr(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool showProgress) {
    // Turns running out of memory in any command into a message and kExitProblems; other
    // exceptions pass through to the caller.
    try {
        return runCommand(argc, argv, out, err, showProgress);
    } catch (const std::bad_alloc&) {
        // An export has removed what it wrote before it gets here.
        err << "ztr: out of memory while " << currentActivity() << "\n";
        return kExitProblems;
    }
}

}  // namespace zoe::ztr
