// The byte stream of the open video file: held whole in expanded memory, or
// read through a 65500-byte read-ahead buffer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zoe {

constexpr uint32_t kReadAheadBytes = 65500;
constexpr int kMaxChunks = 256;

enum class StorageMode : uint8_t { ExpandedMemory, ReadAhead };

struct VideoStream {
    StorageMode storageMode = StorageMode::ReadAhead;
    platform::FileHandle fileHandle = 0;
    uint32_t fileSize = 0;
    uint32_t position = 0;
    uint16_t chunkCount = 0;
    uint16_t chunkHandles[kMaxChunks] = {};
    uint8_t* window = nullptr;
    uint8_t* readAheadBuffer = nullptr;
    uint32_t bufferBase = 0;
    // Why the last openStream failed: the DOS error of the file's open, or
    // kErrorNotEnoughMemory when the read-ahead buffer could not be had.
    uint16_t openError = 0;
    // The open file's identity, taken at open; identityKnown is false when
    // the platform cannot tell it.
    bool identityKnown = false;
    platform::FileIdentity identity;
};
extern VideoStream videoStream;

bool openStream(const char* path);
bool readStream(void* dest, uint16_t count);
uint32_t streamPosition();
void seekStream(uint32_t offset);
void closeStream();
bool topUpStream(uint16_t maxBytes);

// Reading in place, for fields that are only read: in ReadAhead mode, when
// the next `count` bytes lie wholly in the read-ahead buffer (a readStream of
// them would copy them from there without a refill), moves `position` on by
// `count` as that readStream would and returns their address in the buffer.
// Otherwise, and in ExpandedMemory mode, returns none and changes nothing. The
// bytes stay there until a read that refills the buffer, a seek, a top-up or
// the close.
const uint8_t* readStreamInPlace(uint16_t count);
// True when a readStream of `count` bytes would leave the read-ahead buffer's
// bytes as they are (always in ExpandedMemory mode).
bool streamKeepsBuffer(uint32_t count);

}  // namespace zoe
