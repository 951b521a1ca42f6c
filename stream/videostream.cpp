// The byte stream of the open video file. With an expanded-memory manager the
// whole file is copied into 64 KB chunks at open and every read is a copy out
// of the page frame; without one (or without room) the file is read through a
// 65500-byte read-ahead buffer that the sound step tops up while it waits.
#include "stream/videostream.h"

#include <algorithm>
#include <cstring>

#include "stream/ems.h"
#include "stream/files.h"

namespace zoe {

VideoStream videoStream;

namespace {

VideoStream& s = videoStream;

// Opens the video for reading and writing, as the player always has; a file
// that exists but cannot be written (no write permission, a read-only folder
// or medium) is opened for reading only, so that it can still be played.
// The file's identity is taken as it is opened.
FileHandle openVideoFile(const char* path, uint32_t* size) {
    uint16_t& error = s.openError;
    FileHandle handle = openFile(path, size, &error);
    if (handle == 0 && error == platform::kErrorAccessDenied)
        handle = openFileReadOnly(path, size, &error);
    s.identityKnown = handle != 0 && platform::fileIdentity(handle, &s.identity);
    return handle;
}

// Refills the whole read-ahead buffer from the file's own position; a short
// read near the end of the file is normal.
void refill() { readFile(s.fileHandle, s.readAheadBuffer, kReadAheadBytes); }

// Copies the chunks' bytes into place; false only when the stream holds no
// chunks to copy from.
bool readExpanded(uint8_t* dest, uint16_t count) {
    if (s.chunkCount == 0 || s.window == nullptr) return false;
    const uint32_t first = s.position / kChunkBytes;
    const uint32_t last = (s.position + count - 1) / kChunkBytes;
    const uint32_t at = s.position % kChunkBytes;
    saveMapping();
    mapChunk(s.chunkHandles[first]);
    if (first == last) {
        copyFromWindow(s.window, at, dest, count);
    } else {
        const auto part = static_cast<uint16_t>(kChunkBytes - at);
        copyFromWindow(s.window, at, dest, part);
        mapChunk(s.chunkHandles[last]);
        copyFromWindow(s.window, 0, dest + part, static_cast<uint16_t>(count - part));
    }
    restoreMapping();
    s.position += count;
    return true;
}

bool readAhead(uint8_t* dest, uint32_t count) {
    if (s.readAheadBuffer == nullptr) return false;
    while (s.position + count > s.bufferBase + kReadAheadBytes) {
        const uint32_t available = s.bufferBase + kReadAheadBytes - s.position;
        if (available > 0) {
            std::memcpy(dest, s.readAheadBuffer + (s.position - s.bufferBase), available);
        }
        dest += available;
        s.position += available;
        count -= available;
        refill();
        s.bufferBase = s.position;
    }
    if (count > 0) std::memcpy(dest, s.readAheadBuffer + (s.position - s.bufferBase), count);
    s.position += count;
    return true;
}

}  // namespace

bool openStream(const char* path) {
    closeStream();
    s.openError = 0;
    s.storageMode = StorageMode::ExpandedMemory;
    if (detectExpandedMemory()) {
        s.fileHandle = openVideoFile(path, &s.fileSize);
        if (s.fileHandle == 0) return false;  // no fall-back for a missing file

        const uint32_t chunks =
            static_cast<uint32_t>((uint64_t{s.fileSize} + kChunkBytes - 1) / kChunkBytes);
        bool held =
            chunks <= static_cast<uint32_t>(kMaxChunks);  // more do not fit the handle table
        s.chunkCount = 0;
        for (uint32_t k = 0; held && k < chunks; ++k) {
            uint8_t* window = allocateChunk(&s.chunkHandles[k]);
            if (window == nullptr) {
                held = false;
                break;
            }
            s.window = window;
            s.chunkCount = static_cast<uint16_t>(k + 1);
        }
        if (held) {
            uint32_t remaining = s.fileSize;
            for (uint32_t k = 0; k < s.chunkCount; ++k) {
                const uint32_t piece = std::min(remaining, kChunkBytes);
                saveMapping();
                mapChunk(s.chunkHandles[k]);
                readFile(s.fileHandle, s.window, piece);
                restoreMapping();
                remaining -= piece;
            }
            s.position = 0;
            closeFile(s.fileHandle);
            s.fileHandle = 0;
            return true;
        }
        // Too little expanded memory: give back what was taken and read the
        // file from the disk instead (the file is closed and opened again).
        for (uint32_t k = 0; k < s.chunkCount; ++k) freeChunk(s.chunkHandles[k]);
        s.chunkCount = 0;
    }

    s.storageMode = StorageMode::ReadAhead;
    closeStream();
    s.fileHandle = openVideoFile(path, &s.fileSize);
    if (s.fileHandle == 0) return false;
    s.readAheadBuffer = static_cast<uint8_t*>(platform::allocateBlock(kReadAheadBytes));
    if (s.readAheadBuffer == nullptr) {
        closeFile(s.fileHandle);
        s.fileHandle = 0;
        s.openError = platform::kErrorNotEnoughMemory;
        return false;
    }
    refill();
    s.position = 0;
    s.bufferBase = 0;
    return true;
}

bool readStream(void* dest, uint16_t count) {
    if (uint64_t{s.position} + count > s.fileSize) return false;
    if (count == 0) return true;
    auto* out = static_cast<uint8_t*>(dest);
    if (s.storageMode == StorageMode::ExpandedMemory) return readExpanded(out, count);
    return readAhead(out, count);
}

const uint8_t* readStreamInPlace(uint16_t count) {
    if (s.storageMode != StorageMode::ReadAhead || s.readAheadBuffer == nullptr) return nullptr;
    const uint64_t end = uint64_t{s.position} + count;
    if (end > s.fileSize || end > uint64_t{s.bufferBase} + kReadAheadBytes) return nullptr;
    const uint8_t* at = s.readAheadBuffer + (s.position - s.bufferBase);
    s.position += count;
    return at;
}

bool streamKeepsBuffer(uint32_t count) {
    if (s.storageMode != StorageMode::ReadAhead) return true;
    return uint64_t{s.position} + count <= uint64_t{s.bufferBase} + kReadAheadBytes;
}

uint32_t streamPosition() { return s.position; }

void seekStream(uint32_t offset) {
    s.position = offset;
    if (offset > s.fileSize) s.position = s.fileSize == 0 ? 0 : s.fileSize - 1;
    if (s.storageMode == StorageMode::ReadAhead && s.readAheadBuffer != nullptr) {
        seekFile(s.fileHandle, s.position);
        refill();
        s.bufferBase = s.position;
    }
}

// Releases whatever is held, whichever the mode: in expanded-memory mode
// that is the chunks (the file was closed at open), in read-ahead mode the
// file and the buffer. Releasing all of it also covers a stream opened again
// in the other mode without being closed first.
void closeStream() {
    for (uint32_t k = 0; k < s.chunkCount; ++k) freeChunk(s.chunkHandles[k]);
    s.chunkCount = 0;
    if (s.fileHandle != 0) {
        closeFile(s.fileHandle);
        s.fileHandle = 0;
    }
    if (s.readAheadBuffer != nullptr) {
        platform::releaseBlock(s.readAheadBuffer);
        s.readAheadBuffer = nullptr;
    }
}

bool topUpStream(uint16_t maxBytes) {
    if (s.storageMode == StorageMode::ExpandedMemory || s.readAheadBuffer == nullptr) return false;
    const uint32_t consumed = s.position - s.bufferBase;
    if (consumed == 0) return false;
    const uint32_t n = std::min<uint32_t>(maxBytes, consumed);
    if (n == 0) return false;
    std::memmove(s.readAheadBuffer + consumed - n, s.readAheadBuffer + consumed,
                 kReadAheadBytes - consumed);
    readFile(s.fileHandle, s.readAheadBuffer + kReadAheadBytes - n, n);
    s.bufferBase += n;
    return true;
}

}  // namespace zoe
