// The keyboard controls, one key per turn of the play loop, and the placement
// of the picture for the zoom in force.
#include "app/player.h"
#include "base/view.h"
#include "display/scaler.h"
#include "platform/platform.h"
#include "video/videostate.h"

namespace zoe {

namespace {

constexpr uint16_t kEscape = 27;
constexpr uint16_t kSpace = 32;
constexpr uint16_t kPlus = 43;
constexpr uint16_t kMinus = 45;
constexpr uint16_t kDarker = '1';
constexpr uint16_t kBrighter = '2';
constexpr uint16_t kSaveUpper = 'P';
constexpr uint16_t kSaveLower = 'p';

constexpr int16_t kScreenCenterX = 160;
constexpr int16_t kScreenCenterY = 100;
constexpr int16_t kZoomStep = 4;

// The zoomed pictures are drawn from frame 0 on: the direct path leaves the
// frame buffer behind the screen, so leaving natural size restarts the video.
void changeZoom(int16_t step) {
    PlayerState& p = playerState;
    if (p.zoom == kNaturalZoom) rewindVideo();
    p.zoom = static_cast<int16_t>(p.zoom + step);
    if (p.zoom > kMostZoom) p.zoom = kMostZoom;
    if (p.zoom < kLeastZoom) p.zoom = kLeastZoom;
}

}  // namespace

bool keyReady() { return platform::keystrokeWaiting(); }

uint16_t readKey() {
    const uint8_t code = platform::readCharacter();
    if (code != 0) return code;
    // An extended key: a 0, then its own code.
    return static_cast<uint16_t>(platform::readCharacter() + 256);
}

void handleKeys() {
    PlayerState& p = playerState;
    if (keyReady()) {
        switch (readKey()) {
            case kEscape:
            case kSpace: p.stopRequested = 1; break;
            case kPlus: changeZoom(kZoomStep); break;
            case kMinus: changeZoom(-kZoomStep); break;
            case kDarker: changeBrightness(-1); break;
            case kBrighter: changeBrightness(+1); break;
            case kSaveUpper:
            case kSaveLower:
                p.savePalette = 1;
                p.stopRequested = 1;
                break;
            default: break;  // read and ignored
        }
    }
    placePicture();
}

void placePicture() {
    PlayerState& p = playerState;
    pictureCorner(p.videoWidth, p.videoHeight, p.zoom, p.centerX, p.centerY, &p.cornerX,
                  &p.cornerY);
}

bool insideBackground(int16_t videoWidth) { return videoWidth <= kWidestInBackground; }

void placementCenter(int16_t videoWidth, int16_t* x, int16_t* y) {
    const bool inside = insideBackground(videoWidth);
    *x = inside ? playerState.windowCenterX : kScreenCenterX;
    *y = inside ? playerState.windowCenterY : kScreenCenterY;
}

void pictureCorner(int16_t width, int16_t height, int16_t zoom, int16_t centerX, int16_t centerY,
                   int16_t* x, int16_t* y) {
    *x = static_cast<int16_t>(centerX - mulDiv(width, zoom, kNaturalZoom) / 2);
    *y = static_cast<int16_t>(centerY - mulDiv(height, zoom, kNaturalZoom) / 2);
    if (zoom == kNaturalZoom) {
        if (*x < 0) *x = 0;
        if (*y < 0) *y = 0;
    }
}

}  // namespace zoe
