// The screen: mode 0x13 and its default palette, palette output and
// read-back, scaling, blits and fills, with the limits clipped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/picture.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the tests below: the headless platform stands in for the hardware, so each test acts
// through the screen functions and then inspects its screen bytes and DAC registers. The
// platform's state is global, so it is reset before each test; tests that loop over cases reset it
// again themselves.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { headless::reset(); }
    // Points at the three bytes (red, green, blue) of register i, in 0..255. It looks into the
    // live DAC, so a later palette write shows through the same pointer.
    static const uint8_t* reg(int i) { return headless::dac() + i * 3; }
};

TEST_F(ScreenTest, GraphicsModeClearsTheScreenAndLoadsTheBiosPalette) {
    // Non-zero filler, so that the check for zeroes below proves that the mode switch cleared the
    // memory.
    std::memset(platform::screenMemory(), 0x5A, platform::kScreenBytes);
    setGraphicsMode();
    EXPECT_EQ(platform::currentVideoMode(), platform::kGraphicsMode);
    const uint8_t* s = headless::screen();
    EXPECT_TRUE(std::all_of(s, s + platform::kScreenBytes, [](uint8_t b) { return b == 0; }));

    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    // The VGA BIOS's table: EGA colours, greys, then the hue ramps in three
    // intensities by three saturations, then black.
    const Entry known[] = {
        {0, 0, 0, 0},      {1, 0, 0, 42},     {6, 42, 21, 0},   {7, 42, 42, 42},
        {8, 21, 21, 21},   {9, 21, 21, 63},   {14, 63, 63, 21}, {15, 63, 63, 63},
        {16, 0, 0, 0},     {23, 24, 24, 24},  {31, 63, 63, 63}, {32, 0, 0, 63},
        {36, 63, 0, 63},   {40, 63, 0, 0},    {44, 63, 63, 0},  {48, 0, 63, 0},
        {52, 0, 63, 63},   {55, 0, 16, 63},   {56, 31, 31, 63}, {64, 63, 31, 31},
        {80, 45, 45, 63},  {103, 45, 49, 63}, {104, 0, 0, 28},  {128, 14, 14, 28},
        {152, 20, 20, 28}, {176, 0, 0, 16},   {200, 8, 8, 16},  {224, 11, 11, 16},
        {247, 11, 12, 16}, {248, 0, 0, 0},    {255, 0, 0, 0},
    };
    for (const Entry& e : known) {
        EXPECT_EQ(reg(e.index)[0], e.r) << e.index;
        EXPECT_EQ(reg(e.index)[1], e.g) << e.index;
        EXPECT_EQ(reg(e.index)[2], e.b) << e.index;
    }
    setTextMode();
    EXPECT_EQ(platform::currentVideoMode(), platform::kTextMode);
}

TEST_F(ScreenTest, SetPaletteSendsSixBitValuesInsideTheRetraceWithInterruptsOff) {
    setGraphicsMode();
    Bytes palette(768);
    // The cast wraps every 256 bytes, so the values run down from 255 to 0 three times.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(255 - i);
    palette[0] = 3;    // sent as 0
    palette[1] = 255;  // sent as 63
    palette[2] = 4;    // sent as 1
    // A copy, since the DAC changes under the pointer; 48 bytes are the 16 registers below the
    // first one sent.
    const Bytes before(headless::dac(), headless::dac() + 48);
    setPalette(palette.data() + 0, 16, 240);
    // Registers 0..15 untouched; register 16 on get entry 0 on.
    EXPECT_EQ(Bytes(headless::dac(), headless::dac() + 48), before);
    EXPECT_EQ(reg(16)[0], 0);
    EXPECT_EQ(reg(16)[1], 63);
    EXPECT_EQ(reg(16)[2], 1);
    // 240 entries are 720 bytes, and 48 + 719 = 767 is the DAC's last byte. Byte 3 holds 252, for
    // example, and must arrive as 63.
    for (int i = 3; i < 720; ++i) ASSERT_EQ(headless::dac()[48 + i], palette[i] >> 2) << i;
    EXPECT_EQ(headless::unguardedPaletteWrites(), 0);
    EXPECT_TRUE(headless::interruptsEnabled());
    EXPECT_GE(headless::retraceReads(), 2);  // it waited for a retrace to begin
}

TEST_F(ScreenTest, SetPaletteOutsideTheRegistersSendsOnlyWhatExists) {
    Bytes palette(768 * 2);
    // Values run from 4 to 240 and so are sent as 1 to 60. None is sent as 0, which lets a written
    // register be told from one still at its reset value. The buffer has 512 entries, enough for
    // the count of 300.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(4 * (i % 60) + 4);
    struct Case {
        int first;
        int count;
        int firstSent;  // register of the first entry sent, -1 for none
        int sent;       // registers sent
        int fromEntry;  // palette entry the first register takes
    };
    // A negative start skips entries as well as registers: with first -2 and count 4, entries 0
    // and 1 fall before the DAC and entries 2 and 3 go to registers 0 and 1. At the other end, 250
    // with 10 keeps only registers 250 to 255.
    const Case cases[] = {
        {0, 0, -1, 0, 0},    {10, -5, -1, 0, 0}, {256, 1, -1, 0, 0},  {250, 10, 250, 6, 0},
        {0, 300, 0, 256, 0}, {-2, 4, 0, 2, 2},   {-300, 5, -1, 0, 0}, {255, 1, 255, 1, 0},
    };
    for (const Case& c : cases) {
        // Brings the registers back to 0 and restarts the write count, so that each case is judged
        // alone.
        headless::reset();
        setPalette(palette.data(), c.first, c.count);
        // Writes are counted per colour byte, three to a register.
        EXPECT_EQ(headless::paletteWrites(), c.sent * 3) << c.first << "," << c.count;
        for (int r = 0; r < 256; ++r) {
            const bool inside = c.firstSent >= 0 && r >= c.firstSent && r < c.firstSent + c.sent;
            for (int k = 0; k < 3; ++k) {
                // Can be negative or meaningless for a register outside the range; it is used as
                // an index only when inside holds.
                const int entry = c.fromEntry + (r - c.firstSent);
                const uint8_t want = inside ? palette[entry * 3 + k] >> 2 : 0;
                ASSERT_EQ(reg(r)[k], want) << c.first << "," << c.count << " register " << r;
            }
        }
    }
}

TEST_F(ScreenTest, ReadPaletteWidensRepeatingTheLowBits) {
    Bytes six(768);
    for (int i = 0; i < 768; ++i) six[i] = static_cast<uint8_t>(i % 64);
    six[0] = 0;
    six[1] = 1;
    six[2] = 63;
    // Loaded through the DAC ports: each 8-bit value v*4 is sent as v.
    Bytes eight(768);
    for (int i = 0; i < 768; ++i) eight[i] = static_cast<uint8_t>(six[i] * 4);
    setPalette(eight.data(), 0, 256);
    Bytes back(768);
    readPalette(back.data());
    EXPECT_EQ(back[0], 0);
    // 1 widens to 1 * 4 + 1 = 5. Repeating the high bits instead would give 4, so this value tells
    // the two ways apart.
    EXPECT_EQ(back[1], 5);
    EXPECT_EQ(back[2], 255);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(back[i], six[i] * 4 + (six[i] & 3)) << i;
    // Sending the widened palette again changes nothing.
    setPalette(back.data(), 0, 256);
    // The two added low bits are dropped again when the bytes are cut to six bits.
    EXPECT_EQ(Bytes(headless::dac(), headless::dac() + 768), six);
}

TEST_F(ScreenTest, ScalePaletteUsesTheLowByteOfTheLevelAndSaturates) {
    struct Case {
        uint8_t byte;
        int16_t level;
        uint8_t result;
    };
    // The result is byte * (level & 255) / 32, rounded down, or 255 once the product reaches 8192.
    // Level 32 thus leaves a byte as it is. Level -1 counts as 255: 7 * 255 = 1785 gives 55. Level
    // 256 counts as 0.
    const Case cases[] = {
        {200, 41, 255},  // 8200 is not below 8192
        {200, 40, 250}, {255, 32, 255}, {17, 32, 17},  {100, 64, 200},
        {128, 64, 255}, {127, 64, 254}, {99, 0, 0},    {200, 256, 0},
        {100, -1, 255}, {7, -1, 55},    {50, 287, 48},  // the low byte of 287 is 31
    };
    for (const Case& c : cases) {
        // No case expects 0xEE, so an output left unwritten fails.
        uint8_t out = 0xEE;
        scalePalette(&c.byte, &out, c.level, 1);
        EXPECT_EQ(out, c.result) << int{c.byte} << " at " << c.level;
    }
    // A whole palette, in place of another; the byte after the count stays.
    Bytes source(769, 100), dest(769, 0xEE);
    // Level 16 halves: 100 * 16 / 32 = 50.
    scalePalette(source.data(), dest.data(), 16, 768);
    EXPECT_TRUE(std::all_of(dest.begin(), dest.end() - 1, [](uint8_t b) { return b == 50; }));
    EXPECT_EQ(dest.back(), 0xEE);
}

// Builds a picture as the blitter reads it: width word, height word, then the pixels row by row.
// Pixels are 1 to 251, so none can pass for the cleared screen's 0.
Bytes picture(uint16_t width, uint16_t height) {
    Bytes p(kPictureHead + size_t{width} * height);
    writeWord(p.data(), width);
    writeWord(p.data() + 2, height);
    for (size_t i = kPictureHead; i < p.size(); ++i) p[i] = static_cast<uint8_t>(1 + i % 251);
    return p;
}

TEST_F(ScreenTest, BlitCopiesThePictureAndClipsItToTheScreen) {
    struct Case {
        uint16_t width, height;
        int16_t x, y;
    };
    // Besides partly visible pictures, these cover ones that just touch an edge from outside,
    // empty ones and the extremes of the coordinates. The one 65535 wide at x -32768 shows its
    // pixels 32768 to 33087, which signed 16-bit arithmetic could not reach.
    const Case cases[] = {
        {3, 2, 10, 5},        {320, 200, 0, 0},       {17, 9, 310, 195}, {17, 9, -8, -4},
        {400, 300, -40, -50}, {5, 5, 320, 0},         {5, 5, 0, 200},    {5, 5, -5, 0},
        {5, 5, 0, -5},        {0, 10, 0, 0},          {10, 0, 0, 0},     {65535, 1, -32768, 0},
        {2, 2, 32767, 32767}, {2, 2, -32768, -32768}, {1, 1, 319, 199},
    };
    for (const Case& c : cases) {
        headless::reset();
        const Bytes pic = picture(c.width, c.height);
        blitPicture(pic.data(), c.x, c.y);
        // Every screen byte is the picture's pixel over it, or 0 off the picture.
        const uint8_t* s = headless::screen();
        for (int sy = 0; sy < 200; ++sy) {
            for (int sx = 0; sx < 320; ++sx) {
                const int px = sx - c.x;
                const int py = sy - c.y;
                const bool on = px >= 0 && px < c.width && py >= 0 && py < c.height;
                const uint8_t want = on ? pic[kPictureHead + size_t(py) * c.width + px] : 0;
                ASSERT_EQ(s[sy * 320 + sx], want) << c.width << "x" << c.height << " at " << c.x
                                                  << "," << c.y << ": " << sx << "," << sy;
            }
        }
        // The padding follows the 320 * 200 = 64000 visible bytes; a row copied too far at the
        // bottom right would land there.
        for (int i = 0; i < platform::kScreenPadding; ++i) ASSERT_EQ(s[64000 + i], 0);
    }
}

TEST_F(ScreenTest, FillSetsTheSizeAndExactlyItsPixels) {
    struct Case {
        uint16_t width, height;
        uint8_t colour;
    };
    const Case cases[] = {{320, 200, 255}, {3, 5, 7}, {0, 9, 1}, {9, 0, 1}, {1, 1, 0}};
    for (const Case& c : cases) {
        const size_t pixels = size_t{c.width} * c.height;
        // Eight guard bytes follow the pixels, with a filler that differs from each colour used.
        Bytes p(kPictureHead + pixels + 8, 0xEE);
        fillPicture(p.data(), c.width, c.height, c.colour);
        // The size is stored even when one side is 0 and there are no pixels to fill.
        EXPECT_EQ(pictureWidth(p.data()), c.width);
        EXPECT_EQ(pictureHeight(p.data()), c.height);
        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(p[kPictureHead + i], c.colour);
        for (size_t i = kPictureHead + pixels; i < p.size(); ++i)
            ASSERT_EQ(p[i], 0xEE) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace zoe
