// The shape of a packed sound block: how many samples its codes make and how
// many bytes they take, without decoding a sample.
#pragma once

#include <cstdint>

namespace zoe::ztr {

struct SoundBlockShape {
    bool wellFormed = false;  // the codes make exactly `count` samples
    uint32_t samples = 0;     // samples made by the whole codes that fit
    uint32_t bytesUsed = 0;   // bytes those codes take, first sample included
    bool passesCount = false; // a code would make more samples than `count`
};

// Walks the codes of a packed sound block of `size` bytes that should expand
// to `count` samples (count >= 1), as the sound decoder reads them.
SoundBlockShape soundBlockShape(const uint8_t* packed, uint32_t size, uint16_t count);

}  // namespace zoe::ztr
