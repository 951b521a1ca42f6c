// WAV files of 8-bit unsigned mono samples, written as they come under a
// temporary name and given their own name once complete.
#pragma once

#include <cstdint>
#include <string>

#include "outfile.h"

namespace zoe::ztr {

struct WavWriter {
    OutputFile out;
    uint32_t rate = 0;
    uint32_t samples = 0;
};

bool openWav(WavWriter* wav, const std::string& path, uint32_t rate);
void appendWav(WavWriter* wav, const uint8_t* samples, uint32_t count);
// Fills in the sizes, closes and renames into place; false (the reason in
// wav->out.error) when any write failed, and then no file is left.
bool closeWav(WavWriter* wav);
// Closes and removes what was written.
void abandonWav(WavWriter* wav);

}  // namespace zoe::ztr
