// How the player places a video on the screen, for the player and the tools
// that play videos as it does: the zoom's unit, and the widest video shown
// inside the background.
#pragma once

#include <cstdint>

namespace zoe {

// The zoom is in 128ths of the video's size: at this zoom (natural size) a
// video pixel is one screen pixel, and the scaler's scales count in the same
// unit.
constexpr int16_t kNaturalZoom = 128;
// The zooms the keys reach, in steps of 4 from the natural zoom.
constexpr int16_t kLeastZoom = 4;
constexpr int16_t kMostZoom = 512;

// A video this wide or narrower is shown inside the "TV" background, with its
// colours fitted into the background's palette; a wider one fills the screen.
constexpr int16_t kWidestInBackground = 160;

}  // namespace zoe
