// The resident sound driver and the 12-byte record that describes one block.
#pragma once

#include <cstddef>
#include <cstdint>


namespace zoe {

// Bytes 0-1 offset and 2-3 segment of the samples' far address, 4-5 the
// sample count, 6-9 unused, 10-11 the rate. The drivers read it through
// platform/shared/sound_record.h.
constexpr size_t kSoundRecordBytes = 12;
constexpr size_t kSoundRecordCountOffset = 4;
constexpr size_t kSoundRecordRateOffset = 10;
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
