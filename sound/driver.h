// The resident sound driver and the 12-byte record that describes one block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/bytereader.h"

namespace zoe {

// Bytes 0-1 offset and 2-3 segment of the samples' far address, 4-5 the
// sample count, 6-9 unused, 10-11 the rate.
constexpr size_t kSoundRecordBytes = 12;
constexpr size_t kSoundRecordCountOffset = 4;
constexpr size_t kSoundRecordRateOffset = 10;
struct SoundRecord {
    uint8_t bytes[kSoundRecordBytes] = {};
};
SoundRecord makeSoundRecord(const uint8_t* samples, uint16_t count, uint16_t rate);

// What a driver reads from a record.
struct SoundRecordFields {
    uint32_t farAddress = 0;  // segment << 16 | offset
    uint16_t count = 0;
    uint16_t rate = 0;
};
inline SoundRecordFields readSoundRecord(const uint8_t* record) {
    ByteReader in(record, kSoundRecordBytes);
    SoundRecordFields fields;
    const uint16_t offset = in.u16();
    const uint16_t segment = in.u16();
    fields.farAddress = uint32_t{segment} << 16 | offset;
    fields.count = in.u16();
    in.skip(kSoundRecordRateOffset - in.offset);
    fields.rate = in.u16();
    return fields;
}

bool detectSoundDriver();
uint16_t prepareSound(const SoundRecord& record);
uint16_t queueSound(const SoundRecord& record);
uint16_t queueState();

// Once per frame: decode a packed block, queue the current play buffer, wait
// while the driver answers 2 (topping up the stream), flip the buffer.
void playFrameSound();

}  // namespace zoe
