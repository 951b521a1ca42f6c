// WAV files of 8-bit unsigned mono samples, written as they come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zoe::ztr {

struct WavWriter {
    std::FILE* file = nullptr;
    uint32_t rate = 0;
    uint32_t samples = 0;
    bool failed = false;
};

bool openWav(WavWriter* wav, const std::string& path, uint32_t rate);
void appendWav(WavWriter* wav, const uint8_t* samples, uint32_t count);
// Fills in the sizes and closes; false when any write failed.
bool closeWav(WavWriter* wav);

}  // namespace zoe::ztr
