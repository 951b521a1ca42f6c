// A bounded reader over bytes held in memory: little-endian fields read in
// order, each checked against the bytes left before it is taken.
//
// A read that would pass the end takes nothing and fails the reader for good:
// it and every later read return 0 (or nullptr), and `offset` stays where the
// first failing read began, so that a caller can check once, after a run of
// reads, and still say where the bytes ran out. The reader never reads zeros
// in place of missing bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/format.h"

namespace zoe {

struct ByteReader {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t offset = 0;    // of the next byte, or of the first failing read
    bool failed = false;  // sticky: a read passed the end

    ByteReader() = default;
    ByteReader(const uint8_t* from, size_t count) : bytes(from), size(count) {}

    bool ok() const { return !failed; }
    size_t remaining() const { return failed ? 0 : size - offset; }

    // A pointer to the next `count` bytes where they lie, passing over them;
    // nullptr, failing the reader, when fewer remain.
    const uint8_t* take(size_t count) {
        if (failed || count > size - offset) {
            failed = true;
            return nullptr;
        }
        const uint8_t* at = bytes + offset;
        offset += count;
        return at;
    }
    // Passes over `count` bytes; false, failing the reader, when fewer remain.
    bool skip(size_t count) {
        take(count);
        return !failed;
    }
    uint8_t u8() {
        const uint8_t* at = take(1);
        return at != nullptr ? at[0] : 0;
    }
    // A little-endian 16-bit word.
    uint16_t u16() {
        const uint8_t* at = take(2);
        return at != nullptr ? readWord(at) : 0;
    }
};

}  // namespace zoe
