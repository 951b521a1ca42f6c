// The sound's state while a video plays: its two play buffers, the buffer
// that holds a record's packed block, which play buffer is next, and whether
// a driver is there to play them.
//
// The video's open sets the shape and allocates the buffers with all its
// others (all or nothing), its close releases them; the record reader writes
// each record's sound part straight into them (a raw block into the next play
// buffer, a packed block into the packed buffer), and the sound step plays
// them. The open does not reset the buffer index: the play buffers go on
// alternating from one video to the next, until resetRun starts a new run.
#pragma once

#include <cstdint>

namespace zoe {

struct SoundState {
    bool driverPresent = false;
    // The shape of the open video's sound, from its header.
    uint8_t mode = 0;              // the header's soundMode (hasSound, isPacked)
    uint16_t samplesPerFrame = 0;  // samples in each play buffer
    uint16_t rate = 0;             // samples a second
    // Silence (0x80) until a record's block is written into them; nullptr
    // while no video with sound is open.
    uint8_t* playBuffers[2] = {nullptr, nullptr};
    // Packed sound only: twice samplesPerFrame bytes.
    uint8_t* packedBlock = nullptr;
    uint16_t packedBlockLength = 0;  // of the block last read whole
    uint16_t bufferIndex = 0;        // its low bit: the play buffer this frame fills
};
extern SoundState soundState;

// The play buffer this frame's block goes into.
inline uint8_t* currentPlayBuffer() { return soundState.playBuffers[soundState.bufferIndex & 1]; }

}  // namespace zoe
