// The 12-byte record that describes one sound block to the sound driver: the
// samples' far address at 0 (the offset word, then the segment word, so one
// little-endian long: segment << 16 | offset), the sample count word at 4,
// four unused bytes, the rate word at 10. The player writes it
// (sound/driver.cpp) and the platforms' drivers read it
// (platform/shared/sound_record.h).
#pragma once

#include <cstddef>

namespace zoe {

constexpr size_t kSoundRecordBytes = 12;
constexpr size_t kSoundRecordAddressOffset = 0;
constexpr size_t kSoundRecordCountOffset = 4;
constexpr size_t kSoundRecordRateOffset = 10;

}  // namespace zoe
