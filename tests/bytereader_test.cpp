// The bounded byte reader: reads within the bytes, the sticky failure and its offset.
#include "video/bytereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoe {
namespace {

// One read in a script: what it is, and what it should give.
enum class Op { U8, U16, Take, Skip };
struct Step {
    Op op;
    size_t count;  // Take and Skip
    uint32_t
        value;  // U8, U16: the value; Take: the offset of the bytes given; Skip: 1 when it succeeds
    bool okAfter;  // the reader's state after the step
    size_t offsetAfter;
};
struct Script {
    std::string name;
    size_t size;  // reads over the first `size` bytes of kBytes
    std::vector<Step> steps;
};

const uint8_t kBytes[] = {0x01, 0x34, 0x12, 0xFF, 0xEE, 0x80, 0x00};
constexpr uint32_t kNull = 0xFFFFFFFF;  // Take gives nullptr

TEST(ByteReaderTest, ReadsInBoundsAndFailsForGoodAtTheFirstReadThatPassesTheEnd) {
    const std::vector<Script> scripts = {
        {"fields in order",
         7,
         {{Op::U8, 0, 0x01, true, 1},
          {Op::U16, 0, 0x1234, true, 3},
          {Op::U16, 0, 0xEEFF, true, 5},
          {Op::Take, 2, 5, true, 7},
          {Op::Take, 0, 7, true, 7},
          {Op::Skip, 0, 1, true, 7}}},
        {"a word with one byte left",
         4,
         {{Op::U8, 0, 0x01, true, 1},
          {Op::Skip, 2, 1, true, 3},
          {Op::U16, 0, 0, false, 3},
          {Op::U8, 0, 0, false, 3}}},
        {"nothing at all",
         0,
         {{Op::Take, 0, 0, true, 0}, {Op::U8, 0, 0, false, 0}, {Op::Take, 0, kNull, false, 0}}},
        {"a take one byte too long, then reads that would fit",
         7,
         {{Op::Skip, 1, 1, true, 1},
          {Op::Take, 7, kNull, false, 1},
          {Op::U8, 0, 0, false, 1},
          {Op::U16, 0, 0, false, 1},
          {Op::Skip, 0, 0, false, 1},
          {Op::Take, 1, kNull, false, 1}}},
        {"a skip past the end", 3, {{Op::Skip, 4, 0, false, 0}, {Op::U8, 0, 0, false, 0}}},
        {"the whole range exactly", 7, {{Op::Take, 7, 0, true, 7}, {Op::U8, 0, 0, false, 7}}},
        {"a count that would wrap the offset",
         7,
         {{Op::U8, 0, 0x01, true, 1}, {Op::Take, SIZE_MAX, kNull, false, 1}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        ByteReader in(kBytes, script.size);
        for (size_t k = 0; k < script.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Step& s = script.steps[k];
            switch (s.op) {
                case Op::U8: EXPECT_EQ(in.u8(), s.value); break;
                case Op::U16: EXPECT_EQ(in.u16(), s.value); break;
                case Op::Take: {
                    const uint8_t* at = in.take(s.count);
                    if (s.value == kNull) {
                        EXPECT_EQ(at, nullptr);
                    } else {
                        EXPECT_EQ(at, kBytes + s.value);
                    }
                    break;
                }
                case Op::Skip: EXPECT_EQ(in.skip(s.count), s.value == 1); break;
            }
            EXPECT_EQ(in.ok(), s.okAfter);
            EXPECT_EQ(in.offset, s.offsetAfter);
            EXPECT_EQ(in.remaining(), s.okAfter ? script.size - s.offsetAfter : 0u);
        }
    }
}

}  // namespace
}  // namespace zoe
