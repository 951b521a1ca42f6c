// The resident sound driver and the 12-byte record that describes one block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/sound_record.h"

namespace zoe {

// Laid out as base/sound_record.h says.
struct SoundRecord {
    uint8_t bytes[kSoundRecordBytes] = {};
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
