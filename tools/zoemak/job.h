// One run of the compressor: read the inputs, make the file, check it,
// write it, and say what was made.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/activity.h"

namespace zoe::zoemak {

struct Job {
    std::vector<std::string>
        inputs;          // PNG files or patterns, one GIF, one video file, or "-" with --raw
    std::string output;  // NAME or NAME.ZTR; the stem for --background; DEMO for --demo when empty
    std::string raw;     // "WxH": raw RGB24 frames
    double fps = 15;     // frames per second of PNG and raw input
    bool fpsGiven = false;
    std::string audio;
    bool noSound = false;  // a video file's own sound left out
    // A video file: how its picture fits the screen, its size, and the cut.
    std::string fit;   // contain, cover or stretch; empty: contain (stretch with --size)
    std::string size;  // "WxH"
    double start = 0;  // seconds
    double duration = 0;
    bool durationGiven = false;
    uint32_t rate = 11025;
    std::string sound = "packed";  // raw or packed
    int colors = 0;                // 0: 256, or 239 for videos 160 wide or less
    float dither = 0;
    bool ditherGiven = false;  // a background is dithered fully unless told
    std::string transparent;   // "R,G,B"
    uint32_t keyInterval = 0;
    bool verify = true;
    int verifyZoom = 192;
    std::string background;  // make a background from this picture
    bool demo = false;
    std::string demoFrames;  // with --demo: also write its frames and sound here
    bool progress = false;   // show progress on `err`
};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // an input could not be used or an output not written
constexpr int kExitUsage = 2;   // the options ask for something that cannot be done

// Returns the exit status: kExitOk when the files were written, else
// kExitFailed or kExitUsage with the reason on `err` in one line "zoemak:
// ..." (naming the input and the problem). Warnings and notes go to `err`
// too, the summary to `out`.
int runJob(const Job& job, std::istream& rawInput, std::ostream& out, std::ostream& err);

// What the last run was doing ("choosing the palette"), for the message of a
// failure that ended it from outside, such as memory running out.
using tools::currentActivity;

}  // namespace zoe::zoemak
