// The program's entry: the command line, the play loop, the close and the
// palette write-back.
#include "app/player.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/names.h"
#include "app/shownname.h"
#include "display/screen.h"
#include "platform/platform.h"
#include "video/videostate.h"

namespace zoe {

PlayerState playerState;

namespace {

void printUsage() {
    std::printf("Usage: ZOETRON <FNAME>\n");
    std::printf("Where:\n");
    std::printf("  FNAME is a file name with the assumed extension of .ZTR.\n");
    std::printf("  ZOETRON plays back video files compressed with ZOEMAK.\n");
    std::fflush(stdout);
}

// --help: the usage text, then the keys and the exit statuses.
void printHelp() {
    printUsage();
    std::printf(
        "\n"
        "Options (instead of FNAME):\n"
        "  --help, -h  show this text\n"
        "  --version   show the program's version\n"
        "  --message-box\n"
        "              show how to open a video, in a message box\n"
        "As a desktop launcher starts it:\n"
        "  ZOETRON --message-box FNAME\n"
        "              play FNAME, and show each failure in a message box too\n"
        "\n"
        "Keys while the video plays:\n"
        "  Esc, Space      stop\n"
        "  P               stop and write the palette, at the brightness shown, back into the file\n"
        "  +, -            zoom in, zoom out\n"
        "  1, 2            darker, brighter\n"
        "  Alt+Enter, F11  full screen on and off (in the window)\n"
        "\n"
        "Exit status:\n"
        "  %d  stopped by a key (and the palette written back, if asked for)\n"
        "  %d  not exactly one argument\n"
        "  %d  the video could not be opened or played\n"
        "  %d  the palette could not be written back\n",
        kExitNormal, kExitUsage, kExitOpenFailed, kExitWriteBackFailed);
    std::fflush(stdout);
}

// The message boxes' title, and what the box of --message-box alone says.
constexpr const char* kMessageTitle = "ZOETRON";
constexpr const char* kHowToOpen =
    "ZOETRON plays .ZTR videos.\n"
    "\n"
    "To play one, open it from the file manager: double-click it, or choose "
    "\"Open With\" and ZOETRON. In a terminal, give its name: zoetron NAME\n"
    "\n"
    "While it plays, Esc or Space stops it, + and - zoom, 1 and 2 make it darker "
    "and brighter, and Alt+Enter or F11 toggle full screen.";

// Why openVideo failed, in one line.
void reportOpenFailure(const char* path) {
    const VideoState& v = videoState;
    switch (v.openFailure) {
        case OpenFailure::File:
            reportError("cannot open '%s': %s", shownPath(path), v.openProblem);
            break;
        case OpenFailure::Content:
            reportError("'%s' is not a playable video: %s", shownPath(path), v.openProblem);
            break;
        case OpenFailure::Memory:
            reportError("cannot play '%s': too little memory for its buffers", shownPath(path));
            break;
        case OpenFailure::None: reportError("cannot play '%s'", shownPath(path)); break;
    }
}

// The "TV" background from the current folder, or, when its picture is not
// there, from the video's own folder; both files come from the same folder.
void showBackgroundOf(const char* path) {
    PlayerState& p = playerState;
    if (showBackground("TV", p.backgroundX, p.backgroundY) != 0) return;
    char* beside = nameBeside(path, "TV");
    if (beside == nullptr) return;
    showBackground(beside, p.backgroundX, p.backgroundY);
    platform::releaseBlock(beside);
}

// Centred on the screen for a wide video; inside the "TV" background, with
// the video's colours fitted into its palette, for one of 160 pixels or less.
void choosePlacement(const char* path) {
    PlayerState& p = playerState;
    placementCenter(p.videoWidth, &p.centerX, &p.centerY);
    if (!insideBackground(p.videoWidth)) return;
    buildReservation();
    // Without the background files the fitting runs against the palette the
    // screen already has.
    showBackgroundOf(path);
    fitPalette(p.reservation);
}

// Until a key stops it. The loop has no timing of its own: with sound, the
// frame step waits on the driver.
void playLoop() {
    PlayerState& p = playerState;
    bool firstTurn = true;
    for (;;) {
        handleKeys();
        stepVideo(p.cornerX, p.cornerY, p.zoom);  // a failed frame does not end the loop
        if (firstTurn) {
            capturePalette();
            firstTurn = false;
        }
        if (p.stopRequested != 0) break;
    }
}

// Plays the video `name` names, from the graphics mode back to the text
// mode; the exit status.
int playVideo(const char* name) {
    PlayerState& p = playerState;
    setGraphicsMode();
    char* path = videoFileName(name);
    if (path == nullptr) {
        setTextMode();
        reportError("cannot play '%s': too little memory", shownPath(name));
        return kExitOpenFailed;
    }
    if (openVideo(path) == 0) {
        setTextMode();
        reportOpenFailure(path);
        platform::releaseBlock(path);
        return kExitOpenFailed;
    }
    videoSize(&p.videoWidth, &p.videoHeight);
    choosePlacement(path);
    playLoop();
    closeVideo();
    setTextMode();

    int status = kExitNormal;
    if (p.savePalette != 0) {
        // Printed before the file is touched, whatever the write then does.
        std::printf("Updating file '%s' with adjusted color palette.\n", shownPath(path));
        std::fflush(stdout);
        if (!writePaletteBack(path)) status = kExitWriteBackFailed;
    }
    platform::releaseBlock(path);
    return status;
}

}  // namespace

void reportError(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("zoetron: ", stderr);
    va_list values;
    va_start(values, format);
    std::vfprintf(stderr, format, values);
    va_end(values);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (!playerState.messageBoxes) return;
    // A shown path of the longest the system takes, with room for the words
    // around it; a longer text is cut short.
    static char text[4 * 4096 + 512];
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    platform::showMessage(platform::MessageKind::Error, kMessageTitle, text);
}

const char* shownPath(const char* path) {
    // A path of the longest the system takes (4096 bytes), every byte escaped.
    static char shown[4 * 4096 + 1];
    return shownName(path, shown, sizeof shown);
}

int runPlayer(int argc, const char* const* argv) {
    playerState = PlayerState{};
    PlayerState& p = playerState;
    if (argc == 3 && std::strcmp(argv[1], "--message-box") == 0) {
        // The name is the second argument, whatever it looks like.
        p.messageBoxes = true;
        return playVideo(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "--message-box") == 0) {
        printUsage();
        platform::showMessage(platform::MessageKind::Information, kMessageTitle, kHowToOpen);
        return kExitNormal;
    }
    if (argc != 2) {
        printUsage();
        return kExitUsage;
    }
    // Any other argument, one starting with '-' included, is a name.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printHelp();
        return kExitNormal;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("zoetron %s\n", ZOE_VERSION);
        std::fflush(stdout);
        return kExitNormal;
    }

    return playVideo(argv[1]);
}

}  // namespace zoe
