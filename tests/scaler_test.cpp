// Scaled drawing: mulDiv, the column table, the known zoom cases, the
// clipping at every edge, and the shuffle stretcher against the portable one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/picture.h"
#include "display/scaler.h"
#include "display/scaler_paths.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// A picture whose pixel (c, r) is distinct enough to tell columns and rows apart.
Bytes picture(uint16_t w, uint16_t h) {
    // The width and height words come first, then the rows from top to bottom without gaps.
    Bytes p(kPictureHead + size_t(w) * h);
    writeWord(p.data(), w);
    writeWord(p.data() + 2, h);
    // Values run from 1 to 251 and are never 0, so a drawn pixel cannot be mistaken for the
    // cleared screen. Neighbouring columns differ by 7 and neighbouring rows by 31, modulo 251.
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) p[4 + r * w + c] = uint8_t(1 + (c * 7 + r * 31) % 251);
    return p;
}
uint8_t pixel(const Bytes& p, int c, int r) { return p[4 + size_t(r) * readWord(p.data()) + c]; }

const uint8_t* screen() { return headless::screen(); }
// Does no range check: x must be 0 to 319 and y 0 to 199.
uint8_t at(int x, int y) { return screen()[y * 320 + x]; }

// The screen and its spare bytes, which no drawing may touch.
Bytes screenWithPadding() {
    const uint8_t* s = platform::screenMemory();
    return Bytes(s, s + platform::kScreenBytes + platform::kScreenPadding);
}

// Runs each drawing test on two stretchers: the parameter is true for the portable one and false
// for the best one. The path is a program-wide setting, so TearDown puts the best one back for the
// tests that are not part of this class.
class Scaler : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        selectScalerPath(GetParam() ? ScalerPath::Portable : bestScalerPath());
        // The tests count on a screen of zeros at the start.
        headless::reset();
    }
    void TearDown() override { selectScalerPath(bestScalerPath()); }
};

TEST(MulDiv, TruncatesTowardZeroIn16Bits) {
    struct Case {
        int16_t a, b, c, expected;
    };
    // The product needs 32 bits: 300 * 300 = 90000 is past 16 bits, yet divided by 10 it gives
    // 9000. A divisor of 0 gives 0. A quotient too large keeps its low 16 bits: -32768 * -32768 /
    // -1 is -1073741824, whose low word is 0.
    const Case cases[] = {
        {5, 132, 128, 5},
        {325, 128, 132, 315},
        {-7, 1, 2, -3},
        {7, -1, 2, -3},
        {320, 256, 128, 640},
        {300, 300, 10, 9000},
        {32767, 32767, 32767, 32767},
        {1, 2, 0, 0},
        {-32768, -32768, -1, 0},
        {4, 129, 128, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(ColumnTable, IsRebuiltOnlyWhenTheHorizontalScaleChanges) {
    setScale(256, 128);
    EXPECT_EQ(scaler.lastBuiltScale, 256);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(scaler.columnTable[i], i / 2);
    // Taken after the table for 256 is built, so the two calls that change only the vertical scale
    // must leave it as it is.
    const int builds = scaler.columnTableBuilds;
    setScale(256, 64);
    setScale(256, 300);
    EXPECT_EQ(scaler.columnTableBuilds, builds);
    EXPECT_EQ(scaler.scaleY, 300);
    setScale(3, 3);
    EXPECT_EQ(scaler.columnTableBuilds, builds + 1);
    // Entry i is i * 128 / scale, cut to a whole number: 1535 * 128 / 3 = 65493. The next entry no
    // longer fits 16 bits and is held at 0xFFFF; wrapped to 0 it would point back at the first
    // column.
    EXPECT_EQ(scaler.columnTable[1535], 65493);
    EXPECT_EQ(scaler.columnTable[1536], 0xFFFF);  // 1536 * 128 / 3 = 65536
    setScale(192, 192);
    const uint16_t columns192[] = {0, 0, 1, 2, 2, 3, 4, 4, 5};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(scaler.columnTable[i], columns192[i]);
}

TEST_P(Scaler, NaturalSizeIsAPlainCopy) {
    const Bytes p = picture(100, 50);
    drawScaled(p.data(), 30, 40, 128, 128);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // The picture covers x 30 to 129 and y 40 to 89; everything around it must still be 0.
            const bool inside = x >= 30 && x < 130 && y >= 40 && y < 90;
            ASSERT_EQ(at(x, y), inside ? pixel(p, x - 30, y - 40) : 0) << x << "," << y;
        }
}

TEST_P(Scaler, KnownZoomsPickTheirColumnsAndRows) {
    struct Case {
        int16_t scale;
        // screen offset (i, k) from the corner shows source column col(i), row row(k)
        int (*col)(int);
        int (*row)(int);
        int extentX, extentY;
    };
    // Columns and rows round differently. A screen column looks up its source as i * 128 / scale,
    // while source row r starts at screen row r * scale / 128. At 192 the columns go 0, 0, 1, 2,
    // but the rows start at 0, 1, 3, 4 and so go 0, 1, 1, 2. At 64, rows 0 and 1 both start at 0,
    // and the odd one is seen.
    const Case cases[] = {
        {256, [](int i) { return i / 2; }, [](int k) { return k / 2; }, 80, 60},
        {64, [](int i) { return 2 * i; }, [](int k) { return 2 * k + 1; }, 20, 15},
        {192, [](int i) { return i * 2 / 3; }, [](int k) { return (k * 2 + 1) / 3; }, 60, 45},
        {128, [](int i) { return i; }, [](int k) { return k; }, 40, 30},
    };
    const Bytes p = picture(40, 30);
    for (const Case& c : cases) {
        // Clears the picture of the scale before, which may be larger and would fail the checks
        // for zeros around this one.
        headless::reset();
        drawScaled(p.data(), 10, 20, c.scale, c.scale);
        for (int k = 0; k < c.extentY; ++k)
            for (int i = 0; i < c.extentX; ++i)
                ASSERT_EQ(at(10 + i, 20 + k), pixel(p, c.col(i), c.row(k)))
                    << "scale " << c.scale << " at " << i << "," << k;
        // Nothing beyond the scaled picture.
        for (int i = 0; i < 320; ++i) ASSERT_EQ(at(i, 20 + c.extentY), 0);
        for (int k = 0; k < 200; ++k) ASSERT_EQ(at(10 + c.extentX, k), 0);
    }
}

TEST_P(Scaler, LeftEdgeSkipsWholeColumnsThenClips) {
    const Bytes p = picture(320, 10);
    drawScaled(p.data(), -5, 0, 132, 128);
    // The 5 hidden pixels hold 5 * 128 / 132 = 4 whole columns, which take 4 * 132 / 128 = 4
    // pixels, so drawing starts at -5 + 4 = -1 with source column 4. Screen x = 0 is then offset
    // 1, still column 4, and x = 1 is offset 2, column 5.
    EXPECT_EQ(scaler.originX, -1);
    EXPECT_EQ(at(0, 0), pixel(p, 4, 0));
    EXPECT_EQ(at(1, 0), pixel(p, 5, 0));
    // n = 321 from x = -1: the last column drawn is 319, from source column
    // 4 + (320 * 128 / 132).
    EXPECT_EQ(at(319, 3), pixel(p, 4 + 320 * 128 / 132, 3));
    EXPECT_EQ(at(0, 10), 0);
}

TEST_P(Scaler, PicturesOffTheScreenDrawNothing) {
    struct Case {
        int16_t x, y, sx, sy;
    };
    // Some only just miss the screen, starting at x = 320 or y = 200. Others have a scale of zero
    // or below, or positions so near the 16-bit limits that adding the scaled size would overflow:
    // 32767 + 200.
    const Case cases[] = {
        {320, 0, 128, 128},       {0, 200, 256, 256},
        {0, -100, 128, 128},      {-100, 0, 128, 128},
        {-200, 0, 64, 64},        {0, 0, 0, 128},
        {0, 0, 128, -4},          {-32768, 0, 100, 128},
        {32767, 32767, 512, 512}, {-30000, -30000, 512, 512},
    };
    const Bytes p = picture(50, 50);
    for (const Case& c : cases) {
        headless::reset();
        const Bytes before = screenWithPadding();
        drawScaled(p.data(), c.x, c.y, c.sx, c.sy);
        EXPECT_EQ(screenWithPadding(), before) << c.x << "," << c.y << " " << c.sx << "," << c.sy;
    }
}

TEST_P(Scaler, HugeScalesAndSizesStayOnTheScreen) {
    struct Case {
        uint16_t w, h;
        int16_t x, y, sx, sy;
    };
    // Many of these pass 16 bits on the way: 320 columns at 32767 are over 81000 pixels wide. Only
    // the spare bytes behind the screen are checked, not the picture itself.
    const Case cases[] = {
        {320, 200, -32768, -32768, 32767, 32767},
        {2000, 3, -100, 5, 130, 128},
        {2000, 3, 0, 0, 1, 1},
        {1700, 2, -10, 190, 4000, 2000},
        {64, 64, 300, 190, 32767, 1},
        {8, 8, -31000, 0, 32767, 32767},
        {1, 1, 0, 0, 32767, 32767},
        {320, 200, -1000, -1000, 127, 127},
        {1600, 1, -32000, 199, 3, 128},
    };
    for (const Case& c : cases) {
        const Bytes p = picture(c.w, c.h);
        headless::reset();
        drawScaled(p.data(), c.x, c.y, c.sx, c.sy);
        const Bytes after = screenWithPadding();
        for (int i = platform::kScreenBytes; i < int(after.size()); ++i) ASSERT_EQ(after[i], 0);
    }
    // At the largest scale a source pixel is 256 pixels wide and a source row
    // 255 rows high, more than the whole screen: its rows are all drawn.
    const Bytes two = picture(2, 1);
    headless::reset();
    // The one source row covers screen rows -20 to 234, so it is clipped at the top and at the
    // bottom.
    drawScaled(two.data(), 0, -20, 32767, 32767);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(at(x, y), pixel(two, x < 256 ? 0 : 1, 0)) << x << "," << y;
}

TEST_P(Scaler, LinesAreClippedAtEveryEdge) {
    uint8_t line[400];
    for (int i = 0; i < 400; ++i) line[i] = uint8_t(i + 1);
    struct Case {
        int16_t x, y, count;
        int firstX, drawn, firstByte;  // drawn pixels start at firstX with line[firstByte]
    };
    // At x = -5 the first 5 bytes are lost and 15 are drawn from byte 5. The line of 400 is
    // clipped at both ends and lies on the last row, where an overrun would land in the spare
    // bytes. A negative count draws nothing.
    const Case cases[] = {
        {10, 5, 20, 10, 20, 0}, {-5, 5, 20, 0, 15, 5},       {310, 5, 20, 310, 10, 0},
        {-20, 5, 20, 0, 0, 0},  {320, 5, 5, 0, 0, 0},        {0, -1, 5, 0, 0, 0},
        {0, 200, 5, 0, 0, 0},   {-40, 199, 400, 0, 320, 40}, {5, 5, -3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        headless::reset();
        drawLineClipped(c.x, c.y, c.count, line);
        // The whole screen and its spare bytes are compared, so a stray pixel on another row fails
        // as well.
        Bytes expected(64000 + platform::kScreenPadding, 0);
        for (int i = 0; i < c.drawn; ++i)
            expected[c.y * 320 + c.firstX + i] = line[c.firstByte + i];
        EXPECT_EQ(screenWithPadding(), expected) << c.x << "," << c.y << " " << c.count;
    }
}

INSTANTIATE_TEST_SUITE_P(Stretchers, Scaler, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "portable" : "fastest"; });

TEST(ScalerPaths, ShuffleStretcherMatchesThePortableOne) {
    std::mt19937 rng(11);
    const int16_t scales[] = {128, 132, 136, 192, 256, 260, 384, 511, 512, 100, 64, 4};
    for (int trial = 0; trial < 120; ++trial) {
        const uint16_t w = uint16_t(1 + rng() % 400), h = uint16_t(1 + rng() % 220);
        Bytes p = picture(w, h);
        // Starts at 4 to keep the width and height words.
        for (size_t i = 4; i < p.size(); ++i) p[i] = uint8_t(rng());
        const int16_t sx = scales[rng() % std::size(scales)],
                      sy = scales[rng() % std::size(scales)];
        // x runs from -600 to 299 and y from -300 to 199. The casts to int come before the
        // subtraction, which in unsigned arithmetic would wrap.
        const int16_t x = int16_t(int(rng() % 900) - 600), y = int16_t(int(rng() % 500) - 300);
        Bytes screens[2];
        // screens[0] is from the best path and screens[1] from the portable one, both drawn on a
        // cleared screen.
        for (int portable = 0; portable < 2; ++portable) {
            selectScalerPath(portable ? ScalerPath::Portable : bestScalerPath());
            headless::reset();
            drawScaled(p.data(), x, y, sx, sy);
            screens[portable] = screenWithPadding();
        }
        // Put back before the comparison, because a failing ASSERT leaves the test at once.
        selectScalerPath(bestScalerPath());
        ASSERT_EQ(screens[0], screens[1])
            << w << "x" << h << " at " << x << "," << y << " " << sx << "," << sy;
    }
}

// The fast stretcher lays its stores on 32-byte boundaries of the screen
// (one or two shuffles a half, shrinking or not) and treats rows of fewer than
// 16, 16 to 31 and 32 or more outputs apart: every alignment of the first
// drawn column, at both edges, for row lengths around those bounds and spans
// of one to four rows.
TEST(ScalerPaths, EveryScreenAlignmentMatchesThePortableOne) {
    std::mt19937 rng(5);
    const int16_t scales[] = {64, 100, 127, 128, 132, 200, 256, 512};
    const uint16_t widths[] = {9, 17, 25, 33, 100, 330};
    for (const int16_t scale : scales)
        for (const uint16_t w : widths) {
            Bytes p = picture(w, 3);
            for (size_t i = 4; i < p.size(); ++i) p[i] = uint8_t(rng());
            for (int x = -40; x <= 80; ++x) {
                // -40 .. 40, then 280 .. 319 against the right edge
                const int16_t at = int16_t(x <= 40 ? x : x + 239);
                Bytes screens[2];
                for (int portable = 0; portable < 2; ++portable) {
                    selectScalerPath(portable ? ScalerPath::Portable : bestScalerPath());
                    headless::reset();
                    // From y = 190 the three source rows also meet the bottom edge at the largest
                    // scale: at 512 they are 12 rows high, 190 to 201.
                    drawScaled(p.data(), at, 190, scale, scale);
                    screens[portable] = screenWithPadding();
                }
                selectScalerPath(bestScalerPath());
                ASSERT_EQ(screens[0], screens[1]) << w << " wide at " << at << " scale " << scale;
            }
        }
}

}  // namespace
}  // namespace zoe
