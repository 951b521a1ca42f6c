// Packed sound blocks: the step table, known example blocks, the
// saturation, and blocks that break off or run past the count.
#include <gtest/gtest.h>

#include <vector>

#include "sound/sounddecode.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes into a buffer of exactly count bytes (the sanitizers see any store
// past it) from a block in a buffer of exactly its size.
Bytes decode(const Bytes& block, uint16_t count) {
    // The 0xA5 fill makes a sample the decoder leaves unwritten show up in the comparison; a zero
    // fill could pass for a sample saturated to 0.
    Bytes samples(count, 0xA5);
    // A vector grown by concat can have spare capacity, where a read past the block would go
    // unnoticed, so the copy gets its own allocation.
    Bytes packed(block);
    decodeSoundBlock(packed.data(), static_cast<uint32_t>(packed.size()), samples.data(), count);
    return samples;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Row r counts in units of r + 1, from -8 to +8 units with no zero step. Row 15 would end at 8 *
// 16 = 128, which int8_t cannot hold, so the last loop stops at row 14 (8 * 15 = 120).
TEST(SoundDeltaTable, RowsFollowTheirUnitAndRow15EndsAt127) {
    const int8_t row15[16] = {-128, -112, -96, -80, -64, -48, -32, -16,
                              16,   32,   48,  64,  80,  96,  112, 127};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(soundDeltaTable[15][i], row15[i]);
    const int8_t row2[16] = {-24, -21, -18, -15, -12, -9, -6, -3, 3, 6, 9, 12, 15, 18, 21, 24};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(soundDeltaTable[2][i], row2[i]);
    for (int r = 0; r < 15; ++r) EXPECT_EQ(soundDeltaTable[r][15], 8 * (r + 1));
}

TEST(DecodeSoundBlock, ExampleBlocksDecodeExactly) {
    struct Case {
        const char* name;
        Bytes block;
        Bytes expected;
    };
    // Code 0x11 takes row 1 (unit 2) and 4 bytes of one-bit steps, highest bit first: 1 adds 2, 0
    // subtracts 2. F0 climbs from 128 to 136 and falls back, 0F dips to 120, FF climbs to 144 and
    // 00 returns to 128.
    const Bytes oneBit = {128, 130, 132, 134, 136, 134, 132, 130, 128, 126, 124,
                          122, 120, 122, 124, 126, 128, 130, 132, 134, 136, 138,
                          140, 142, 144, 142, 140, 138, 136, 134, 132, 130, 128};
    // Code 0x20 takes row 0 and 8 bytes of two-bit steps, where 3, 2, 1, 0 mean +2, +1, -1, -2.
    // 0xE4 holds them in that order, so each byte ends back at 128.
    Bytes twoBit = {128};
    for (int i = 0; i < 8; ++i) twoBit.insert(twoBit.end(), {130, 131, 130, 128});
    // Row 15 4-bit group from 128: FF, 00, then 0x77 (-16, -16) for the rest.
    Bytes fourBit = {128, 255, 255, 127, 0};
    for (int i = 0; i < 28; ++i) fourBit.push_back(0);
    // A code with its top bit set is a literal of twice its low 7 bits: 0x84 gives 8. 0x40 + n
    // repeats the current sample n times, so 0x43 then makes four 8s in all.
    const Case cases[] = {
        {"count 1 reads only the first byte", {0x37, 0x55}, {0x37}},
        {"1-bit group, literal, repeat",
         {0x80, 0x11, 0xF0, 0x0F, 0xFF, 0x00, 0x84, 0x43},
         concat({oneBit, {8, 8, 8, 8}})},
        {"2-bit group", concat({{0x80, 0x20}, Bytes(8, 0xE4)}), twoBit},
        {"4-bit group saturates", concat({{0x80, 0x3F, 0xFF, 0x00}, Bytes(14, 0x77)}), fourBit},
        {"0x0F is a 4-bit group of row 15 too", concat({{0x80, 0x0F, 0xFF, 0x00}, Bytes(14, 0x77)}),
         fourBit},
        {"repeat of 0 takes only its code; literals 0 and 254",
         {0x7F, 0x40, 0x80, 0xFF, 0x41},
         {0x7F, 0, 254, 254}},
        {"1-bit group saturates at both ends",
         {0xFE, 0x1F, 0xFF, 0x00, 0x00, 0x00},
         concat({{0xFE},
                 Bytes(8, 255),
                 {239, 223, 207, 191, 175, 159, 143, 127, 111, 95, 79, 63, 47, 31, 15},
                 Bytes(9, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.block, static_cast<uint16_t>(c.expected.size())), c.expected);
    }
}

// A code is taken whole or not at all. After 0x82 sets the sample to 4, the 0x11 group needs 32
// places where 8 are left, so the rest stays 4 instead of stepping by 2. With no first byte, the
// value held is 0x80.
TEST(DecodeSoundBlock, BrokenBlocksHoldTheCurrentSample) {
    struct Case {
        const char* name;
        Bytes block;
        uint16_t count;
        Bytes expected;
    };
    const Case cases[] = {
        {"bytes run out", {0x10, 0x84}, 5, {0x10, 8, 8, 8, 8}},
        {"empty block is silent", {}, 3, {0x80, 0x80, 0x80}},
        {"repeat passes the count", {0x20, 0x90, 0x45, 0x81}, 4, {0x20, 0x20, 0x20, 0x20}},
        {"group passes the count", concat({{0x20, 0x82, 0x11}, Bytes(4, 0xFF)}), 10,
         concat({{0x20}, Bytes(9, 4)})},
        {"group's data cut by the block's end",
         {0x20, 0x82, 0x11, 0xFF, 0xFF, 0xFF},
         40,
         concat({{0x20}, Bytes(39, 4)})},
        {"4-bit group's data cut", concat({{0x90, 0x00}, Bytes(15, 0xFF)}), 40, Bytes(40, 0x90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.block, c.count), c.expected);
    }
}

// The samples and bytesUsed results cover the first byte and the completed codes, not the held
// samples that fill the buffer or the code that failed. {0x80, 0x41} with count 3 gives 2 samples
// from 2 bytes; reaching the count is Whole even with bytes left over.
TEST(DecodeSoundBlock, SaysHowFarItsCodesWent) {
    using End = SoundBlockEnd;
    struct Case {
        const char* name;
        Bytes block;
        uint16_t count;
        End end;
        uint32_t samples, bytesUsed;
    };
    const Case cases[] = {
        {"first sample only", {0x80}, 1, End::Whole, 1, 1},
        {"1-bit group", {0x80, 0x11, 0xF0, 0x0F, 0xFF, 0x00, 0x84, 0x43}, 37, End::Whole, 37, 8},
        {"2-bit group", {0x80, 0x20, 1, 2, 3, 4, 5, 6, 7, 8}, 33, End::Whole, 33, 10},
        {"4-bit group", concat({{0x80, 0x3F}, Bytes(16, 0)}), 33, End::Whole, 33, 18},
        {"unused bytes after the count", {0x80, 0x42, 0x00, 0x00}, 3, End::Whole, 3, 2},
        {"group cut short", concat({{0x80, 0x0F}, Bytes(15, 0)}), 33, End::BytesRunOut, 1, 1},
        {"repeat of 0 is a code", {0x80, 0x40, 0x42}, 3, End::Whole, 3, 3},
        {"repeat passes the count", {0x80, 0x45}, 3, End::PassesCount, 1, 1},
        {"group passes the count", concat({{0x80, 0x11}, Bytes(4, 0)}), 20, End::PassesCount, 1, 1},
        {"bytes run out", {0x80, 0x41}, 3, End::BytesRunOut, 2, 2},
        {"no bytes", {}, 3, End::BytesRunOut, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes samples(c.count);
        const SoundBlockDecoded how = decodeSoundBlock(
            c.block.data(), static_cast<uint32_t>(c.block.size()), samples.data(), c.count);
        EXPECT_EQ(how.end, c.end);
        EXPECT_EQ(how.samples, c.samples);
        EXPECT_EQ(how.bytesUsed, c.bytesUsed);
    }
}

}  // namespace
}  // namespace zoe
