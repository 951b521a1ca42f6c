// Writing the compressor's files: all of them or none, never a partial one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quantize.h"

namespace zoemak {

// "CLIP" and "CLIP.ZTR" both name "CLIP.ZTR"; any other extension is kept
// and ".ZTR" added, since the player always appends it.
std::string videoPath(const std::string& output);
// "TV", "TV.BLT" or "TV.PAL" give the stem "TV".
std::string backgroundStem(const std::string& output);

// Writes each file to a temporary file in its folder, and only when every
// one is complete renames them into place; on any failure removes what it
// wrote and leaves existing files as they were.
bool writeFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                std::string& error);

// A background for narrow videos: the picture (at most 320 x 200) in colours
// 0 to 15, dithered at `dither` (a still picture has no change masks to
// spoil), as a ".BLT" picture and a 768-byte ".PAL" palette whose entries 16
// to 255 are left black for the video's colours.
bool makeBackground(const RgbImage& image, float dither, std::vector<uint8_t>& blt,
                    std::vector<uint8_t>& pal, std::string& error);

}  // namespace zoemak
