// The compressor's inputs: PNG files, animated GIFs and raw RGB frames, and
// the timeline that turns their frames into records.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "quantize.h"

namespace zoe::zoemak {

// A frame and how long it stays on the screen (seconds; 0: one frame at the
// chosen rate).
struct TimedFrame {
    RgbImage image;
    double seconds = 0;
};

// The sizes of picture the player plays, from its header limits: "1 to 320
// wide and 1 to 200 high, at least 8 pixels".
std::string pictureSizeLimits();
// Empty when a picture of this size can be played; else the reason and how
// to scale it.
std::string frameSizeProblem(int width, int height);

// Pixels with alpha below 128 take `transparent` when given, others are laid
// over black.
bool loadPng(const std::string& path, RgbImage& image, const Rgb* transparent, std::string& error);
bool savePng(const std::string& path, const RgbImage& image, std::string& error);
// A printf-style pattern such as "frame%04d.png": the files numbered from 0
// (or from 1 when there is no 0) up to the first missing number.
bool isPattern(const std::string& input);
std::vector<std::string> expandPattern(const std::string& pattern);
// The frames of an animated GIF composed as a viewer shows them (disposal,
// transparency, frames smaller than the screen), with their delays; delays
// under 2 hundredths are taken as 10, as browsers do.
bool loadGif(const std::string& path, std::vector<TimedFrame>& frames, const Rgb* transparent,
             std::string& error);
// Frames of width x height RGB24 pixels back to back until the end of the
// stream; a stream that ends inside a frame is refused.
bool readRawFrames(std::istream& in, int width, int height, std::vector<RgbImage>& frames,
                   std::string& error);
bool parseSize(const std::string& text, int* width, int* height);
bool parseColor(const std::string& text, Rgb* color);

// For records at `recordRate` per second, the frame each record shows: the
// frame on the screen at the middle of the record's slot (record j's slot is
// j / recordRate to (j + 1) / recordRate seconds). A frame lasting d seconds
// covers about d * recordRate records, the frames without a duration
// 1 / frameRate each.
std::vector<uint32_t> recordTimeline(const std::vector<double>& seconds, double frameRate,
                                     double recordRate);
// How many records that timeline holds, counted without building it (a
// count far past any file's limit stays a number).
double recordCount(const std::vector<double>& seconds, double frameRate, double recordRate);

}  // namespace zoe::zoemak
