// The per-frame sound step: the frame's block goes to the driver, then the
// step waits until the driver can take the next one. With a driver and a
// video with sound, this wait is what paces playback: one frame per block.
//
// Two play buffers are used in turn. After frame n's block is queued the wait
// ends only when the driver stops answering 2, that is when frame n - 1's
// block has finished; frame n + 1 then writes the buffer that held n - 1,
// never the one still playing.
#include "platform/platform.h"
#include "sound/driver.h"
#include "sound/sounddecode.h"
#include "sound/soundstate.h"
#include "stream/videostream.h"
#include "video/format.h"

namespace zoe {

SoundState soundState;

namespace {
constexpr uint16_t kTopUpBytes = 1500;
}  // namespace

void playFrameSound() {
    SoundState& s = soundState;
    if (!s.driverPresent) return;
    if (s.mode == kNoSound) return;
    uint8_t* samples = currentPlayBuffer();
    if (samples == nullptr) return;  // no video open

    // packedBlockLength is the size of the block last read whole; a record
    // whose block could not be read leaves the one before it.
    if (s.packedBlock != nullptr) {
        decodeSoundBlock(s.packedBlock, s.packedBlockLength, samples, s.samplesPerFrame);
    }

    const SoundRecord record = makeSoundRecord(samples, s.samplesPerFrame, s.rate);
    prepareSound(record);
    queueSound(record);
    // While the driver still has a block waiting, use the time to read ahead.
    while (queueState() == platform::kSoundBlockWaiting) topUpStream(kTopUpBytes);

    s.bufferIndex = static_cast<uint16_t>(1 - (s.bufferIndex & 1));
}

}  // namespace zoe
