// The DAC's conversions over every value they take: the 64 register values
// and the 256 palette bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/dac.h"

namespace {

using namespace zoe;

TEST(Dac, EveryRegisterValueWidensShowsAndComesBack) {
    for (int six = 0; six <= kDacMost; ++six) {
        const auto v = static_cast<uint8_t>(six);
        const uint8_t wide = widenDacValue(v);
        // The read-back: the value's 6 bits, then its two low bits.
        EXPECT_EQ(wide >> 2, six) << six;
        EXPECT_EQ(wide & 3, six & 3) << six;
        // A byte read back and written again puts the same value in the
        // register, and is itself what the read-back gives.
        EXPECT_EQ(narrowToDac(wide), six) << six;
        EXPECT_EQ(widenDacValue(narrowToDac(wide)), wide) << six;
        // Shown: the nearest intensity to six / 63 of full scale.
        const double exact = six * 255.0 / 63.0;
        EXPECT_LE(std::abs(dacShown(v) - exact), 0.5) << six;
        // The value nearest its own shown colour is itself.
        EXPECT_EQ(nearestDacValue(dacShown(v)), six) << six;
    }
    EXPECT_EQ(widenDacValue(0), 0);
    EXPECT_EQ(widenDacValue(kDacMost), 255);
    EXPECT_EQ(dacShown(0), 0);
    EXPECT_EQ(dacShown(kDacMost), 255);
}

TEST(Dac, EveryPaletteByteNarrowsToItsTopBitsAndFindsItsNearestValue) {
    for (int b = 0; b < 256; ++b) {
        const auto v = static_cast<uint8_t>(b);
        EXPECT_EQ(narrowToDac(v), b / 4) << b;
        // A register keeps its low 6 bits only.
        EXPECT_EQ(widenDacValue(v), widenDacValue(static_cast<uint8_t>(b % 64))) << b;
        EXPECT_EQ(dacShown(v), dacShown(static_cast<uint8_t>(b % 64))) << b;
        // Nearest: no 6-bit value's share of full scale is closer to b / 255.
        const int nearest = nearestDacValue(v);
        ASSERT_LE(nearest, kDacMost) << b;
        for (int six = 0; six <= kDacMost; ++six)
            EXPECT_LE(std::abs(nearest * 255 - b * 63), std::abs(six * 255 - b * 63))
                << b << " " << six;
    }
}

}  // namespace
