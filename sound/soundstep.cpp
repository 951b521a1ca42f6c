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
#include "stream/videostream.h"
#include "video/videostate.h"

namespace zoe {

namespace {
constexpr uint16_t kTopUpBytes = 1500;
}  // namespace

void playFrameSound() {
    VideoState& v = videoState;
    if (!v.soundDriverPresent) return;
    const VideoHeader& h = v.header;
    if (h.soundMode == 0) return;
    uint8_t* samples = v.soundBuffers[v.soundBufferIndex & 1];
    if (samples == nullptr) return;  // no video open

    // packedSoundLength is the size of the block last read whole; a record
    // whose block could not be read leaves the one before it.
    if (v.packedSound != nullptr) {
        decodeSoundBlock(v.packedSound, v.packedSoundLength, samples, h.soundLength);
    }

    const SoundRecord record = makeSoundRecord(samples, h.soundLength, h.soundRate);
    prepareSound(record);
    queueSound(record);
    // While the driver still has a block waiting, use the time to read ahead.
    while (queueState() == platform::kSoundBlockWaiting) topUpStream(kTopUpBytes);

    v.soundBufferIndex = static_cast<uint16_t>(1 - (v.soundBufferIndex & 1));
}

}  // namespace zoe
