// Packed sound blocks: a first sample, then literals, repeats and groups of
// 32 delta steps from a fixed table.
#pragma once

#include <cstdint>

namespace zoe {

extern const int8_t soundDeltaTable[16][16];

// How the decoding of a block ended.
enum class SoundBlockEnd : uint8_t {
    Whole,        // its codes made exactly the count
    BytesRunOut,  // the bytes ran out (or a group was cut short) before the count
    PassesCount,  // a code would make more samples than the count
};
struct SoundBlockDecoded {
    SoundBlockEnd end = SoundBlockEnd::Whole;
    uint32_t samples = 0;    // made by the codes, the first sample included
    uint32_t bytesUsed = 0;  // taken by those codes, the first sample included
};

// Writes exactly `count` samples (count >= 1). When the block's
// `packedSize` bytes run out, or a code would pass the count, the rest of the
// block is cut and the remaining samples hold the current sample. Says how
// far the codes went; a block of no bytes is silent and makes no samples.
SoundBlockDecoded decodeSoundBlock(const uint8_t* packed, uint32_t packedSize, uint8_t* samples,
                                   uint16_t count);

}  // namespace zoe
