// The 12-byte sound record (base/sound_record.h) as the platforms' sound
// drivers read it (sound/driver.h writes it).
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/sound_record.h"
#include "base/words.h"
#include "platform/platform.h"

namespace zoe::shared {

struct SoundRecordFields {
    uint32_t farAddress = 0;  // segment << 16 | offset
    uint16_t count = 0;
    uint16_t rate = 0;
};

inline SoundRecordFields readSoundRecord(const uint8_t* record) {
    SoundRecordFields fields;
    fields.farAddress = readLong(record + kSoundRecordAddressOffset);
    fields.count = readWord(record + kSoundRecordCountOffset);
    fields.rate = readWord(record + kSoundRecordRateOffset);
    return fields;
}

// The samples the record's far address names, with `*sampleCount` the
// record's count cut to the bytes of their heap block from there on, so
// that a driver never reads past the block; nullptr and 0 when the address
// names no live block's byte.
inline const uint8_t* recordSamples(const SoundRecordFields& fields, uint32_t* sampleCount) {
    uint32_t available = 0;
    const uint8_t* samples = platform::farToPointer(fields.farAddress, &available);
    *sampleCount = samples != nullptr ? std::min<uint32_t>(fields.count, available) : 0;
    return samples;
}

}  // namespace zoe::shared
