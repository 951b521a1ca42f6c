// The Picture record. The little-endian words and the spare bytes every
// decoding buffer carries are the file layout's (video/format.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "video/format.h"

namespace zoe {

// A Picture: 16-bit width, 16-bit height (little-endian), then width x height
// pixel bytes, row by row, top row first. The frame buffer and the ".BLT"
// background have this layout; functions take the address of its first byte.
constexpr uint32_t kPictureHead = 4;
inline uint16_t pictureWidth(const uint8_t* picture) { return readWord(picture); }
inline uint16_t pictureHeight(const uint8_t* picture) { return readWord(picture + 2); }
inline uint8_t* picturePixels(uint8_t* picture) { return picture + kPictureHead; }
inline const uint8_t* picturePixels(const uint8_t* picture) { return picture + kPictureHead; }

}  // namespace zoe
