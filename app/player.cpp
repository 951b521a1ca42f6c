// The program's entry: the command line, the play loop, the close and the
// palette write-back.
#include "app/player.h"

#include <cstdio>

#include "app/names.h"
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

// Centred on the screen for a wide video; inside the "TV" background, with
// the video's colours fitted into its palette, for one of 160 pixels or less.
void choosePlacement() {
    PlayerState& p = playerState;
    if (p.videoWidth > 160) {
        p.centerX = 160;
        p.centerY = 100;
        return;
    }
    p.centerX = p.windowCenterX;
    p.centerY = p.windowCenterY;
    buildReservation();
    // Without the background files the fitting runs against the palette the
    // screen already has.
    showBackground("TV", p.backgroundX, p.backgroundY);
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

}  // namespace

int runPlayer(int argc, const char* const* argv) {
    playerState = PlayerState{};
    PlayerState& p = playerState;
    if (argc != 2) {
        printUsage();
        return kExitUsage;
    }

    setGraphicsMode();
    char* path = videoFileName(argv[1]);
    if (path == nullptr || openVideo(path) == 0) {
        setTextMode();
        if (path != nullptr) platform::releaseBlock(path);
        return kExitOpenFailed;
    }
    videoSize(&p.videoWidth, &p.videoHeight);
    choosePlacement();
    playLoop();
    closeVideo();
    setTextMode();

    int status = kExitNormal;
    if (p.savePalette != 0) {
        // Printed before the file is touched, whatever the write then does.
        std::printf("Updating file '%s' with adjusted color palette.\n", path);
        std::fflush(stdout);
        if (!writePaletteBack(path)) status = kExitWriteBackFailed;
    }
    platform::releaseBlock(path);
    return status;
}

}  // namespace zoe
