// The built-in demo: a few seconds of a generated animation with generated
// sound, and a TV set to show it in. No input files are needed.
#pragma once

#include <vector>

#include "quantize.h"

namespace zoe::zoemak {

struct DemoClip {
    std::vector<RgbImage> frames;  // 160 x 120, at `fps`
    double fps = 15;
    std::vector<float> sound;  // mono, -1..1, at `soundRate`
    double soundRate = 11025;
    RgbImage background;  // 320 x 200, 16 colours, window around (158, 96)
};

DemoClip makeDemo();

}  // namespace zoe::zoemak
