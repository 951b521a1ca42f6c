// Change masks: the steps of single mask bytes, the coverage of each kind,
// the screen applier's refusals, and every processor path against the
// portable one on random masks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/cpu.h"
#include "display/picture.h"
#include "display/scaler_paths.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "video/changemask.h"
#include "video/changemask_paths.h"
#include "video/runs_paths.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a picture in memory: two 16-bit words for width and height, then one byte per pixel. Each
// pixel takes its own byte index plus the seed, cut to 8 bits, so the first pixel of picture(w, h,
// 0) is 4 and neighbours always differ. A pixel moved by one place therefore shows up in a
// comparison.
Bytes picture(uint16_t w, uint16_t h, uint8_t seed = 0) {
    // The cast comes before the product, so the size is computed in size_t rather than in int.
    Bytes p(kPictureHead + size_t(w) * h);
    writeWord(p.data(), w);
    writeWord(p.data() + 2, h);
    for (size_t i = kPictureHead; i < p.size(); ++i) p[i] = uint8_t(seed + i);
    return p;
}

// Finds the usable paths by trying to select each one and keeping those that are accepted.
// Portable is tried first and so stands first in the result, which the comparison test needs
// because it takes its reference from that entry.
std::vector<MaskPath> supportedPaths() {
    std::vector<MaskPath> paths;
    const MaskPath best = currentMaskPath();
    for (MaskPath p : {MaskPath::Portable, MaskPath::Ssse3, MaskPath::Avx2, MaskPath::WasmSimd})
        if (selectMaskPath(p)) paths.push_back(p);
    // Trying a path also switches to it, so the path in use on entry is put back before returning.
    selectMaskPath(best);
    return paths;
}

// The step table and the chosen path outlive a single test, so each test starts with the table
// built and hands back the path it found.
class ChangeMask : public ::testing::Test {
protected:
    void SetUp() override {
        // The appliers change nothing until this table is ready, and one test here marks it as not
        // ready.
        buildMaskSteps();
        best_ = currentMaskPath();
    }
    void TearDown() override { selectMaskPath(best_); }
    MaskPath best_{};
};

// The one dispatch: a path is taken exactly when the build carries it and the
// processor has what it needs; a refused one leaves the path in use alone.
TEST(ProcessorPaths, APathIsTakenExactlyWhenTheBuildAndProcessorHaveIt) {
    const CpuFeatures& cpu = cpuFeatures();
    const MaskPath bestMask = bestMaskPath();
    const struct {
        MaskPath path;
        bool available;
    } maskCases[] = {
        {MaskPath::Portable, true},
        {MaskPath::Ssse3, kX86Paths && cpu.ssse3 && cpu.popcnt},
        {MaskPath::Avx2, kX86Paths && cpu.avx2 && cpu.popcnt && cpu.bmi},
        {MaskPath::WasmSimd, kWasmSimdPaths},
    };
    // Each case starts from Portable so that a refusal can be seen: a refused Avx2 must leave
    // Portable in use, not whatever the case before it had selected.
    for (const auto& c : maskCases) {
        ASSERT_TRUE(selectMaskPath(MaskPath::Portable));
        EXPECT_EQ(selectMaskPath(c.path), c.available) << int(c.path);
        EXPECT_EQ(currentMaskPath(), c.available ? c.path : MaskPath::Portable) << int(c.path);
    }
    // Paths are preferred in a fixed order: Avx2, then Ssse3, then WasmSimd, then Portable. A
    // processor with avx2 but without bmi falls through to Ssse3 when ssse3 and popcnt are there.
    EXPECT_EQ(bestMaskPath(), kX86Paths && cpu.avx2 && cpu.popcnt && cpu.bmi ? MaskPath::Avx2
                              : kX86Paths && cpu.ssse3 && cpu.popcnt         ? MaskPath::Ssse3
                              : kWasmSimdPaths                               ? MaskPath::WasmSimd
                                                                             : MaskPath::Portable);
    // This test does not use the fixture, so it restores the path itself; the scaler and runs
    // paths below are restored the same way.
    selectMaskPath(bestMask);

    const ScalerPath bestScaler = bestScalerPath();
    // The scaler needs only avx2 on x86, without the popcnt and bmi that the mask path asks for,
    // so the two can settle on different paths on one processor.
    const ScalerPath fastScaler = kX86Paths && cpu.avx2 ? ScalerPath::Avx2
                                  : kWasmSimdPaths      ? ScalerPath::WasmSimd
                                                        : ScalerPath::Portable;
    EXPECT_EQ(bestScaler, fastScaler);
    // At most one of these two can equal fastScaler. When fastScaler is Portable both must be
    // refused, and Portable must stay in use.
    for (ScalerPath path : {ScalerPath::Avx2, ScalerPath::WasmSimd}) {
        ASSERT_TRUE(selectScalerPath(ScalerPath::Portable));
        EXPECT_EQ(selectScalerPath(path), path == fastScaler) << int(path);
        EXPECT_EQ(currentScalerPath(), path == fastScaler ? path : ScalerPath::Portable);
    }
    selectScalerPath(bestScaler);

    const RunsPath bestRuns = bestRunsPath();
    EXPECT_EQ(bestRuns, kWasmSimdPaths ? RunsPath::WasmSimd : RunsPath::Portable);
    ASSERT_TRUE(selectRunsPath(RunsPath::Portable));
    EXPECT_EQ(selectRunsPath(RunsPath::WasmSimd), kWasmSimdPaths);
    EXPECT_EQ(currentRunsPath(), kWasmSimdPaths ? RunsPath::WasmSimd : RunsPath::Portable);
    selectRunsPath(bestRuns);
}

// Pixels 'a'..'h' before; change bytes 'A', 'B', ... in order.
TEST_F(ChangeMask, EachMaskByteChangesItsPixels) {
    struct Case {
        uint8_t mask;
        const char* after;
    };
    // The highest bit belongs to the leftmost pixel, and change bytes are taken in order of set
    // bits, not by pixel position. 0xA5 is 1010 0101, so pixels 0, 2, 5 and 7 take A, B, C and D,
    // giving AbBdeCgD.
    const Case cases[] = {
        {0x80, "Abcdefgh"}, {0x01, "abcdefgA"}, {0x81, "AbcdefgB"}, {0xF0, "ABCDefgh"},
        {0x0F, "abcdABCD"}, {0xA5, "AbBdeCgD"}, {0xFF, "ABCDEFGH"}, {0x00, "abcdefgh"},
        {0x60, "aABdefgh"}, {0x3C, "abABCDgh"}, {0x7E, "aABCDEFh"}, {0x55, "aAcBeCgD"},
    };
    for (MaskPath path : supportedPaths()) {
        selectMaskPath(path);
        for (const Case& c : cases) {
            // 16 pixels, two mask bytes: the case's byte, then a zero byte.
            Bytes pic = picture(16, 1);
            // The pixels start after the 4-byte head; the letters replace the values that
            // picture() put there.
            std::memcpy(pic.data() + 4, "abcdefghijklmnop", 16);
            const uint8_t mask[2] = {c.mask, 0};
            // One change byte belongs to each set bit, so the buffer gets exactly this length;
            // 0x81 asks for two and 0x00 for none.
            const uint32_t used = countMaskBits(mask, 2);
            Bytes changes(used);
            for (uint32_t i = 0; i < used; ++i) changes[i] = uint8_t('A' + i);
            applyChangeMask(pic.data(), mask, changes.data());
            // The zero second byte must leave ijklmnop alone, which also shows that a step does
            // not write past its own eight pixels.
            EXPECT_EQ(std::string(pic.begin() + 4, pic.end()), std::string(c.after) + "ijklmnop")
                << "mask " << int(c.mask) << " path " << int(path);
        }
    }
}

// 10 x 5 is 50 pixels, and 50 / 8 gives 6 whole mask bytes, which cover 48 pixels. The rows are
// not a multiple of 8 wide, so the second mask byte covers the last two pixels of row 0 and the
// first six of row 1.
TEST_F(ChangeMask, PlainKindRunsAcrossRowEndsAndLeavesTheTail) {
    for (MaskPath path : supportedPaths()) {
        selectMaskPath(path);
        Bytes pic = picture(10, 5);
        const Bytes before = pic;
        const Bytes mask(plainMaskBytes(10, 5), 0xFF);
        ASSERT_EQ(mask.size(), 6u);
        Bytes changes(48);
        // The values run from 200 to 247, so they fit a byte and differ from the old pixels, which
        // lie between 4 and 53.
        for (int i = 0; i < 48; ++i) changes[i] = uint8_t(200 + i);
        applyChangeMask(pic.data(), mask.data(), changes.data());
        for (int i = 0; i < 48; ++i) EXPECT_EQ(pic[4 + i], 200 + i);
        // Pixels 48 and 49 have no mask bit and must keep their old values, even on a path that
        // writes more than one byte at a time.
        EXPECT_EQ(pic[4 + 48], before[4 + 48]);
        EXPECT_EQ(pic[4 + 49], before[4 + 49]);
    }
}

TEST_F(ChangeMask, RowCopyKindBuildsEachRowOnTheNewRowAbove) {
    for (MaskPath path : supportedPaths()) {
        selectMaskPath(path);
        // A zero mask: every row becomes a copy of row 0 as it was.
        Bytes pic = picture(16, 4);
        const Bytes before = pic;
        const Bytes zeros(rowMaskBytes(16, 4), 0);
        // An all-zero mask asks for no change bytes, so the null pointer must not be read.
        applyRowChangeMask(pic.data(), zeros.data(), nullptr);
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(std::equal(pic.begin() + 4 + 16 * r, pic.begin() + 4 + 16 * (r + 1),
                                   before.begin() + 4));

        // Row 0 changes pixel 0, row 1 pixel 8, row 2 nothing: the change of
        // row 0 carries down to every row below.
        pic = picture(16, 3);
        // A row 16 pixels wide takes two mask bytes. The fourth byte is the second of row 1, so
        // its top bit stands for pixel 8 of that row.
        const uint8_t mask[6] = {0x80, 0x00, 0x00, 0x80, 0x00, 0x00};
        const uint8_t changes[2] = {0x11, 0x22};
        applyRowChangeMask(pic.data(), mask, changes);
        // Row 0 can be taken from the 16 x 4 picture made earlier: pixel values depend only on
        // their index, so it equals row 0 of the 16 x 3 one.
        Bytes row0(before.begin() + 4, before.begin() + 20);
        row0[0] = 0x11;
        Bytes row1 = row0;
        row1[8] = 0x22;
        EXPECT_EQ(Bytes(pic.begin() + 4, pic.begin() + 20), row0);
        EXPECT_EQ(Bytes(pic.begin() + 20, pic.begin() + 36), row1);
        // Row 2 has no bits set and must equal the finished row 1, with both changes in it; a copy
        // of the old row 1, or of row 0, would fail here.
        EXPECT_EQ(Bytes(pic.begin() + 36, pic.begin() + 52), row1);
    }
}

TEST_F(ChangeMask, RowCopyKindLeavesWidthsOutsideItsLimitsAlone) {
    // 12 is not a multiple of 8, 4 is less than one mask byte covers, and 0 has no pixels at all.
    for (uint16_t w : {uint16_t(12), uint16_t(4), uint16_t(0)}) {
        Bytes pic = picture(w, 3);
        const Bytes before = pic;
        // Every mask bit is set and 128 change bytes match the 16 mask bytes, so an applier that
        // went ahead would visibly change the picture instead of running out of input.
        const Bytes mask(16, 0xFF), changes(128, 9);
        applyRowChangeMask(pic.data(), mask.data(), changes.data());
        EXPECT_EQ(pic, before) << w;
    }
}

TEST_F(ChangeMask, NothingChangesBeforeTheTableIsBuilt) {
    // Undoes the table that SetUp has just built. The flag is shared by the tests, and the next
    // SetUp builds the table again even if this test ends early.
    maskSteps.ready = false;
    headless::reset();
    Bytes pic = picture(16, 2);
    const Bytes before = pic;
    // Four full bytes cover all 32 pixels, so any applier that skipped the check would leave its
    // mark on the picture or the screen.
    const Bytes mask(4, 0xFF), changes(32, 7);
    applyChangeMask(pic.data(), mask.data(), changes.data());
    applyRowChangeMask(pic.data(), mask.data(), changes.data());
    drawChangeMask(pic.data(), mask.data(), changes.data(), 0, 0);
    EXPECT_EQ(pic, before);
    EXPECT_EQ(Bytes(headless::screen(), headless::screen() + 64000), Bytes(64000, 0));
    buildMaskSteps();
    EXPECT_TRUE(maskSteps.ready);
}

TEST_F(ChangeMask, ScreenApplierDrawsAtItsPositionWithStride320) {
    headless::reset();
    const Bytes pic = picture(16, 2);
    // Two mask bytes to a row: 0x81 sets pixels 0 and 7 of row 0, and 0xFF sets pixels 8 to 15 of
    // row 1. That makes 2 + 8 = 10 change bytes.
    const uint8_t mask[4] = {0x81, 0x00, 0x00, 0xFF};
    const uint8_t changes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 304 + 16 = 320 and 198 + 2 = 200, so the picture ends exactly at both screen edges, the
    // furthest position that is still drawn.
    drawChangeMask(pic.data(), mask, changes, 304, 198);  // the bottom-right corner
    Bytes expected(64000, 0);
    expected[198 * 320 + 304] = 1;
    expected[198 * 320 + 311] = 2;
    for (int i = 0; i < 8; ++i) expected[199 * 320 + 312 + i] = uint8_t(3 + i);
    EXPECT_EQ(Bytes(headless::screen(), headless::screen() + 64000), expected);
    EXPECT_EQ(pic, picture(16, 2));  // the picture's pixels are not touched
}

TEST_F(ChangeMask, ScreenApplierRefusesPicturesNotWhollyOnScreen) {
    struct Case {
        uint16_t w, h;
        int16_t x, y;
    };
    // The edge cases pass the limit by one: 305 + 16 = 321 and 199 + 2 = 201. The positions at
    // 32767 and -32768 would wrap round if the sum were taken in 16 bits, and could then look like
    // a place on the screen.
    const Case cases[] = {
        {16, 2, -8, 0},          {16, 2, 0, -1}, {16, 2, 305, 0}, {16, 2, 0, 199},
        {328, 1, 0, 0},          {8, 201, 0, 0}, {12, 2, 0, 0},   {16, 2, 32767, 32767},
        {16, 2, -32768, -32768}, {0, 5, 0, 0},   {16, 0, 0, 0},
    };
    for (const Case& c : cases) {
        headless::reset();
        const Bytes pic = picture(c.w, c.h);
        // The mask is rounded up for each row and has 8 bytes to spare, with 8 change bytes for
        // each mask byte. A picture drawn by mistake would thus show as fives on the screen rather
        // than end in a read past the buffers.
        const Bytes mask(size_t(c.w / 8 + 1) * c.h + 8, 0xFF), changes(mask.size() * 8, 5);
        drawChangeMask(pic.data(), mask.data(), changes.data(), c.x, c.y);
        EXPECT_EQ(Bytes(headless::screen(), headless::screen() + 64000), Bytes(64000, 0))
            << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST(MaskHelpers, CountsAndSizes) {
    EXPECT_EQ(plainMaskBytes(10, 5), 6u);
    // 320 * 200 = 64000 still fits 16 bits, so the full screen gives 64000 / 8 = 8000 bytes.
    EXPECT_EQ(plainMaskBytes(320, 200), 8000u);
    EXPECT_EQ(plainMaskBytes(256, 256), 0u);  // the product taken in 16 bits
    EXPECT_EQ(rowMaskBytes(320, 200), 8000u);
    // The row kind rounds down for each row: 12 / 8 = 1 byte, times 3 rows. The plain kind would
    // divide the whole 36 pixels and get 4.
    EXPECT_EQ(rowMaskBytes(12, 3), 3u);
    std::mt19937 rng(5);
    // The lengths include zero, some too short for a wide step, and 33, which leaves one byte over
    // after any step of 8, 16 or 32.
    for (uint32_t n : {0u, 1u, 7u, 8u, 33u, 1000u}) {
        Bytes mask(n);
        uint32_t expected = 0;
        for (auto& b : mask) {
            b = uint8_t(rng());
            for (int k = 0; k < 8; ++k) expected += (b >> k) & 1;
        }
        EXPECT_EQ(countMaskBits(mask.data(), n), expected) << n;
    }
}

// Masks like those of real change frames: runs of zero bytes, runs of full
// bytes, and mixed bytes where they meet; or plain random bits.
Bytes makeMask(std::mt19937& rng, uint32_t bytes, int percent, bool clustered) {
    Bytes mask(bytes);
    uint32_t i = 0;
    while (i < bytes) {
        if (!clustered) {
            uint8_t v = 0;
            // Each bit is set with a chance of percent in 100, so 0 gives an empty mask and 100 a
            // full one.
            for (int k = 0; k < 8; ++k) v = uint8_t((v << 1) | (int(rng() % 100) < percent));
            mask[i++] = v;
            continue;
        }
        // A run of 1 to 24 bytes is meant to be all zero or all full, but about one byte in six is
        // random instead, so that runs are also broken in the middle.
        const bool set = int(rng() % 100) < percent;
        const uint32_t run = 1 + rng() % 24;
        for (uint32_t k = 0; k < run && i < bytes; ++k, ++i)
            mask[i] = rng() % 6 == 0 ? uint8_t(rng()) : (set ? 0xFF : 0x00);
    }
    return mask;
}

TEST_F(ChangeMask, ProcessorPathsMatchThePortablePath) {
    // The fixed seed gives the same masks in each run, so the trial number in a failure message is
    // enough to repeat it.
    std::mt19937 rng(77);
    const std::vector<MaskPath> paths = supportedPaths();
    struct Shape {
        uint16_t w, h;
    };
    const Shape shapes[] = {{320, 200}, {160, 100}, {8, 1}, {24, 7}, {37, 13}, {64, 3}};
    for (int trial = 0; trial < 60; ++trial) {
        const Shape s = shapes[trial % std::size(shapes)];
        // 101 is a prime, so the 60 trials get 60 different percentages, starting 0, 37, 74, 10.
        const int percent = (trial * 37) % 101;
        const bool clustered = trial % 2;
        // A width that is not a multiple of 8 has to use the plain kind. As there are six shapes
        // and the other test is on trial % 3, each shape keeps one kind: 320x200, 24x7 and 37x13
        // are plain, the others row copy. Adding or moving a shape changes that pairing.
        const bool plain = s.w % 8 != 0 || trial % 3 == 0;
        const uint32_t bytes = plain ? plainMaskBytes(s.w, s.h) : rowMaskBytes(s.w, s.h);
        Bytes mask = makeMask(rng, bytes, percent, clustered);
        if (trial % 4 >= 2) {
            // Whole runs of full bytes, or of bytes neither zero nor full,
            // ending in a sparse tail that asks for fewer than 32 change
            // bytes, where the wide steps must give way.
            for (auto& b : mask) b = trial % 4 == 2 ? 0xFF : uint8_t(1 + rng() % 254);
            // Each of the last six bytes gets a single set bit, so this tail asks for six change
            // bytes at most.
            for (uint32_t k = 0; k < 6 && k < bytes; ++k)
                mask[bytes - 1 - k] = uint8_t(1u << (rng() % 8));
        }
        // Exactly as many change bytes as the mask asks for: a read past
        // them is caught by the sanitizers.
        Bytes changes(countMaskBits(mask.data(), bytes));
        for (auto& b : changes) b = uint8_t(rng());
        const Bytes start = picture(s.w, s.h, uint8_t(trial));
        // The position is kept so that the picture lies wholly on the screen, since the applier
        // draws nothing otherwise. At width 320 the remainder is taken by 1, which leaves x = 0.
        const int16_t x = int16_t(s.w <= 320 ? rng() % (321 - s.w) : 0);
        const int16_t y = int16_t(rng() % (201 - s.h));

        Bytes expected = start, expectedScreen;
        // Portable comes first in paths and fills in expected and expectedScreen; the later paths
        // are compared with those.
        for (MaskPath path : paths) {
            selectMaskPath(path);
            Bytes pic = start;
            headless::reset();
            if (plain)
                applyChangeMask(pic.data(), mask.data(), changes.data());
            else
                applyRowChangeMask(pic.data(), mask.data(), changes.data());
            // For widths that divide by 8 both kinds lay out the mask alike, w / 8 bytes to a row,
            // so one mask serves either kind here. Only set bits reach the screen, so the rows are
            // not carried down as in the picture.
            if (s.w % 8 == 0) drawChangeMask(start.data(), mask.data(), changes.data(), x, y);
            Bytes screen(headless::screen(), headless::screen() + 64000);
            if (!plain) {
                // Drawn row by row as it is made: the same picture, and the
                // screen a blit of it would give.
                Bytes drawn = start;
                // The screen of the first draw has already been copied, so it can be cleared for
                // the two draws compared here.
                headless::reset();
                ASSERT_TRUE(drawRowChangeMask(drawn.data(), mask.data(), changes.data(), x, y));
                const Bytes drawnScreen(headless::screen(), headless::screen() + 64000);
                headless::reset();
                blitPicture(pic.data(), x, y);
                ASSERT_EQ(drawn, pic) << "trial " << trial << " path " << int(path);
                ASSERT_EQ(drawnScreen, Bytes(headless::screen(), headless::screen() + 64000))
                    << "trial " << trial << " path " << int(path);
            }
            if (path == MaskPath::Portable) {
                expected = pic;
                expectedScreen = screen;
            } else {
                ASSERT_EQ(pic, expected) << "trial " << trial << " path " << int(path);
                ASSERT_EQ(screen, expectedScreen) << "trial " << trial << " path " << int(path);
            }
        }
    }
}

// The portable path against a direct reading of the mask, bit by bit.
TEST_F(ChangeMask, PortablePathMatchesBitByBitReading) {
    selectMaskPath(MaskPath::Portable);
    std::mt19937 rng(3);
    for (int trial = 0; trial < 10; ++trial) {
        // Widths run from 8 to 107 and heights from 1 to 50, so most rows end inside a mask byte,
        // and the mask has at least one byte.
        const uint16_t w = uint16_t(8 + rng() % 100), h = uint16_t(1 + rng() % 50);
        const uint32_t bytes = plainMaskBytes(w, h);
        const Bytes mask = makeMask(rng, bytes, int(rng() % 100), trial % 2);
        Bytes changes(countMaskBits(mask.data(), bytes));
        for (auto& b : changes) b = uint8_t(rng());
        Bytes pic = picture(w, h, uint8_t(trial));
        Bytes expected = pic;
        size_t next = 0;
        // Bit i stands for pixel i, counted on through the row ends with the highest bit first: i
        // = 10 tests 0x20 in the second mask byte and writes expected[14]. Change bytes are used
        // up only at set bits.
        for (uint32_t i = 0; i < bytes * 8; ++i)
            if (mask[i / 8] & (0x80 >> (i % 8))) expected[4 + i] = changes[next++];
        applyChangeMask(pic.data(), mask.data(), changes.data());
        ASSERT_EQ(pic, expected) << trial;
    }
}

}  // namespace
}  // namespace zoe
