// The compressor's PNG reading (libpng's simplified reader) on any bytes, with
// and without a transparent colour (the last input byte's low bit chooses).
// A picture it accepts has a size the player can play and three bytes per
// pixel; a refusal says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tools/scratch_file.h"
#include "inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& path = zoe::fuzzing::writeScratch(".png", data, size);
    zoe::zoemak::RgbImage image;
    std::string error;
    const zoe::zoemak::Rgb key{1, 2, 3};
    const bool ok = zoe::zoemak::loadPng(path, image, (data[size - 1] & 1) ? &key : nullptr, error);
    if (ok) {
        if (!zoe::zoemak::frameSizeProblem(image.width, image.height).empty()) std::abort();
        if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
