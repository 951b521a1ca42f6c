// Shared types and helpers of the player: the Picture record, little-endian
// words, the spare bytes every decoding buffer carries.
#pragma once

#include <cstdint>
#include <cstring>

namespace zoe {

// Every buffer that a codec writes is allocated this many bytes larger than
// its designed size, so that wide stores near its end stay inside the block.
// The sizes that the limits check stay as designed.
constexpr uint32_t kBufferPadding = 64;

inline uint16_t readWord(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void writeWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// A Picture: 16-bit width, 16-bit height (little-endian), then width x height
// pixel bytes, row by row, top row first. The frame buffer and the ".BLT"
// background have this layout; functions take the address of its first byte.
constexpr uint32_t kPictureHead = 4;
inline uint16_t pictureWidth(const uint8_t* picture) { return readWord(picture); }
inline uint16_t pictureHeight(const uint8_t* picture) { return readWord(picture + 2); }
inline uint8_t* picturePixels(uint8_t* picture) { return picture + kPictureHead; }
inline const uint8_t* picturePixels(const uint8_t* picture) { return picture + kPictureHead; }

}  // namespace zoe
