// The resident sound driver and the 12-byte record that describes one block.
#pragma once

#include <cstdint>

namespace zoe {

// Bytes 0-1 offset and 2-3 segment of the samples' far address, 4-5 the
// sample count, 6-9 unused, 10-11 the rate.
struct SoundRecord {
    uint8_t bytes[12] = {};
};
SoundRecord makeSoundRecord(const uint8_t* samples, uint16_t count, uint16_t rate);

bool detectSoundDriver();
uint16_t prepareSound(const SoundRecord& record);
uint16_t queueSound(const SoundRecord& record);
uint16_t queueState();

// Once per frame: decode a packed block, queue the current play buffer, wait
// while the driver answers 2 (topping up the stream), flip the buffer.
void playFrameSound();

}  // namespace zoe
