// Packed sound blocks: a first sample, then literals, repeats and groups of
// 32 delta steps from a fixed table.
#pragma once

#include <cstdint>

namespace zoe {

extern const int8_t soundDeltaTable[16][16];

// Writes exactly `count` samples (count >= 1). When the block's
// `packedSize` bytes run out, or a code would pass the count, the rest of the
// block is cut and the remaining samples hold the current sample.
void decodeSoundBlock(const uint8_t* packed, uint32_t packedSize, uint8_t* samples, uint16_t count);

}  // namespace zoe
