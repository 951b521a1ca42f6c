// The resident digital-sound driver: detection and the three block calls, each
// given the far address of a 12-byte sound record.
#include "sound/driver.h"

#include "base/words.h"
#include "platform/platform.h"

namespace zoe {

SoundRecord makeSoundRecord(const uint8_t* samples, uint16_t count, uint16_t rate) {
    SoundRecord record;
    const uint32_t far = platform::pointerToFar(samples);
    writeLong(record.bytes + kSoundRecordAddressOffset, far);
    writeWord(record.bytes + kSoundRecordCountOffset, count);
    writeWord(record.bytes + kSoundRecordRateOffset, rate);
    return record;
}

bool detectSoundDriver() { return platform::soundDriverPresent(); }

uint16_t prepareSound(const SoundRecord& record) { return platform::soundPrepare(record.bytes); }

uint16_t queueSound(const SoundRecord& record) { return platform::soundQueue(record.bytes); }

uint16_t queueState() { return platform::soundQueueState(); }

}  // namespace zoe
