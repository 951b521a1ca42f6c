// The keyboard controls, one key per turn of the play loop, and the placement
// of the picture for the zoom in force.
#include "app/player.h"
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

constexpr int16_t kNaturalZoom = 128;
constexpr int16_t kZoomStep = 4;
constexpr int16_t kZoomMin = 4;
constexpr int16_t kZoomMax = 512;

// The zoomed pictures are drawn from frame 0 on: the direct path leaves the
// frame buffer behind the screen, so leaving natural size restarts the video.
void changeZoom(int16_t step) {
    PlayerState& p = playerState;
    if (p.zoom == kNaturalZoom) rewindVideo();
    p.zoom = static_cast<int16_t>(p.zoom + step);
    if (p.zoom > kZoomMax) p.zoom = kZoomMax;
    if (p.zoom < kZoomMin) p.zoom = kZoomMin;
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
            case kSpace:
                p.stopRequested = 1;
                break;
            case kPlus:
                changeZoom(kZoomStep);
                break;
            case kMinus:
                changeZoom(-kZoomStep);
                break;
            case kDarker:
                changeBrightness(-1);
                break;
            case kBrighter:
                changeBrightness(+1);
                break;
            case kSaveUpper:
            case kSaveLower:
                p.savePalette = 1;
                p.stopRequested = 1;
                break;
            default:
                break;  // read and ignored
        }
    }
    placePicture();
}

void placePicture() {
    PlayerState& p = playerState;
    const int16_t scaledWidth = mulDiv(p.videoWidth, p.zoom, kNaturalZoom);
    const int16_t scaledHeight = mulDiv(p.videoHeight, p.zoom, kNaturalZoom);
    p.cornerX = static_cast<int16_t>(p.centerX - scaledWidth / 2);
    p.cornerY = static_cast<int16_t>(p.centerY - scaledHeight / 2);
    // At natural size the picture is drawn unscaled, so it must start on the
    // screen; the scaler clips a zoomed picture itself.
    if (p.zoom == kNaturalZoom) {
        if (p.cornerX < 0) p.cornerX = 0;
        if (p.cornerY < 0) p.cornerY = 0;
    }
}

}  // namespace zoe
