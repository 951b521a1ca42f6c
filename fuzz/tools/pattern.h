// Picture and sample bytes for the fuzz targets' fixed videos and the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoe::fuzzing {

// Byte i is (seed + i * step) mod `modulo`.
inline std::vector<uint8_t> pattern(size_t count, int seed, int step = 1, int modulo = 256) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((seed + static_cast<int>(i) * step) % modulo);
    return out;
}

}  // namespace zoe::fuzzing
