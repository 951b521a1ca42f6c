// The player application: command line and play loop, keys and placement,
// background and palette fitting, brightness and write-back.
#pragma once

#include <cstdint>

#include "base/dac.h"
#include "base/view.h"

namespace zoe {

struct PlayerState {
    int16_t backgroundX = 0;
    int16_t backgroundY = 0;
    int16_t windowCenterX = 158;
    int16_t windowCenterY = 96;
    int16_t stopRequested = 0;
    int16_t zoom = kNaturalZoom;
    int16_t brightness = 32;
    int16_t savePalette = 0;
    uint8_t reservationGroups[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int16_t centerX = 0, centerY = 0;
    int16_t cornerX = 0, cornerY = 0;
    int16_t videoWidth = 0, videoHeight = 0;
    uint8_t capturedPalette[kPaletteBytes] = {};
    uint8_t adjustedPalette[kPaletteBytes] = {};
    uint8_t reservation[256] = {};
    // Where fitPalette put the video's colours: colours 0 .. placedCount - 1
    // stand in screen entries placedEntry[0 .. placedCount - 1]; the others
    // found no free entry. paletteFitted is set once the fitting has run.
    bool paletteFitted = false;
    int16_t placedCount = 0;
    uint8_t placedEntry[256] = {};
    // --message-box: each failure reported is also shown in a message box.
    bool messageBoxes = false;
};
extern PlayerState playerState;

// Exit statuses after the graphics mode was entered.
constexpr int kExitNormal = 0;
constexpr int kExitUsage = 1;
constexpr int kExitOpenFailed = 2;
constexpr int kExitWriteBackFailed = 3;

// The program's entry; returns the exit status. Resets playerState first.
int runPlayer(int argc, const char* const* argv);

// One line on standard error: "zoetron: " and the formatted text; under
// --message-box the text is also shown in a message box.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A file name as a message shows it (zoe::shownName: control characters as
// \xHH), in a buffer that the next call reuses.
const char* shownPath(const char* path);

bool keyReady();
uint16_t readKey();
void handleKeys();
// Sets cornerX and cornerY from the video's size, the zoom and the centre.
void placePicture();

// A video 160 pixels wide or less is shown inside the "TV" background.
bool insideBackground(int16_t videoWidth);
// The point the picture is centred on: the screen's centre (160, 100) for a
// wide video, the window's (playerState.windowCenterX, windowCenterY) for one
// shown inside the background.
void placementCenter(int16_t videoWidth, int16_t* x, int16_t* y);
// The top-left corner of a width x height picture drawn at `zoom` around
// (centerX, centerY). At natural size the picture is drawn unscaled, so it
// starts on the screen; the scaler clips a zoomed picture itself.
void pictureCorner(int16_t width, int16_t height, int16_t zoom, int16_t centerX, int16_t centerY,
                   int16_t* x, int16_t* y);

void buildReservation();
int showBackground(const char* name, int16_t x, int16_t y);
void fitPalette(const uint8_t* reservation);

void capturePalette();
void changeBrightness(int16_t step);
// True when the palette was written. It is written only into the file that
// was played, under the platform's file lock, and only while it holds the
// header and palette read at the open: a file that is no longer that one
// (another file moved to its name), whose header or palette changed (another
// video copied over it, another player's write-back), that another holder
// has locked, or that no longer holds the whole palette, is left untouched.
// Every failure is reported on standard error.
bool writePaletteBack(const char* path);

}  // namespace zoe
