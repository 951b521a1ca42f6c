// The compressor's GIF frame composition over giflib on any bytes: disposal
// modes, transparency, frames smaller than the canvas or reaching outside it,
// with and without a transparent colour (the last input byte's low bit
// chooses). Every frame it gives is a whole canvas of a playable size with a
// positive duration; a refusal says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/tools/scratch_file.h"
#include "inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& path = zoe::fuzzing::writeScratch(".gif", data, size);
    std::vector<zoe::zoemak::TimedFrame> frames;
    std::string error;
    const zoe::zoemak::Rgb key{1, 2, 3};
    const bool ok =
        zoe::zoemak::loadGif(path, frames, (data[size - 1] & 1) ? &key : nullptr, error);
    if (!ok) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (frames.empty()) std::abort();
    for (const zoe::zoemak::TimedFrame& f : frames) {
        if (f.image.width != frames[0].image.width || f.image.height != frames[0].image.height)
            std::abort();
        if (!zoe::zoemak::frameSizeProblem(f.image.width, f.image.height).empty()) std::abort();
        if (f.image.rgb.size() != static_cast<size_t>(f.image.width) * f.image.height * 3)
            std::abort();
        if (!(f.seconds > 0)) std::abort();
    }
    return 0;
}
