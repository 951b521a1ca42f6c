// The compressor's raw RGB24 frames: the first two input bytes give the width
// (1 to 40) and height (1 to 25), the rest is the stream. The frames read are
// exactly the stream's bytes cut into whole frames; a stream that ends inside
// a frame, holds none, or has a size the player cannot play is refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = 1 + data[0] % 40, height = 1 + data[1] % 25;
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
    std::istringstream in(stream);
    std::vector<zoe::zoemak::RgbImage> frames;
    std::string error;
    const bool ok = zoe::zoemak::readRawFrames(in, width, height, frames, error);
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    const bool playable = width * height >= 8;
    const bool whole = !stream.empty() && stream.size() % frameBytes == 0;
    if (ok != (playable && whole)) std::abort();
    if (!ok) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (frames.size() != stream.size() / frameBytes) std::abort();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].width != width || frames[i].height != height) std::abort();
        if (std::memcmp(frames[i].rgb.data(), stream.data() + i * frameBytes, frameBytes) != 0)
            std::abort();
    }
    return 0;
}
