// The run-length code shared by packed pictures, masks and change bytes, and
// colour remapping.
//
// A packed block: 16-bit unpacked length, 16-bit code length (skipped by the
// unpacker), then codes: 0x00-0x7F literal of c bytes; 0x80-0xFE run of
// (c & 0x7F) + 1 copies of the next byte; 0xFF a 16-bit count n then a byte,
// n + 1 copies (16-bit sum).
#pragma once

#include <cstdint>

namespace zoe {

constexpr uint32_t kPackedHead = 4;

// Unpacks the block of `blockSize` bytes into `dest`, which has room for
// `room` bytes followed by kBufferPadding spare bytes. Stops at the first code
// that would pass the declared length, the room or the end of the block.
// `*wellFormed` is set when the codes produced exactly the declared length
// (and the head was whole). Returns the declared length for a well-formed
// block, else the number of bytes produced.
uint16_t unpackRuns(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                    bool* wellFormed);

// Each of the `count` bytes b becomes map[b].
void remapPixels(uint8_t* pixels, const uint8_t* map, uint16_t count);

// The largest block packRuns writes for `length` input bytes.
constexpr uint32_t packedBound(uint32_t length) { return kPackedHead + length + length / 127 + 2; }
// Packs `length` (1..65535) bytes by the writer rules into `out` (room for
// packedBound(length)); returns the size of the whole block, head included.
uint32_t packRuns(const uint8_t* input, uint16_t length, uint8_t* out);

}  // namespace zoe
