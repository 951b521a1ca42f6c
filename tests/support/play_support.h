// Helpers for tests that play videos over the headless platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ztr_writer.h"

namespace zoe::fixture {

// Power-on state: the headless platform reset, no video open, the video and
// player states at their initial values.
void freshRun();

// A test that starts from a fresh run and ends with the video closed and no
// more heap blocks live than at its start.
class PlayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    int baseBlocks = 0;
};

// The screen bytes of the w x h rectangle at (x, y), row by row.
Bytes screenRect(int x, int y, int w, int h);
// The DAC's 6-bit values of `count` registers from `first`, three each.
Bytes dacEntries(int first, int count);
// What the DAC holds for 8-bit palette bytes: each shifted right by 2.
Bytes toDac(const Bytes& palette);

// Adds an in-memory file and opens it as the video; the frame count, or 0.
uint16_t openVideoBytes(const Bytes& file, const std::string& name = "CLIP.ZTR");

// A picture's pixels: pixel i is (seed + i * step) mod `modulo`.
Bytes pattern(size_t count, int seed, int step = 1, int modulo = 256);

// runPlayer with one argument; what it printed on standard output goes
// through `out`, what on standard error through `err`, when given.
int playNamed(const std::string& argument, std::string* out = nullptr, std::string* err = nullptr);
// The same with any arguments after the program's name.
int playWith(const std::vector<std::string>& arguments, std::string* out = nullptr,
             std::string* err = nullptr);

}  // namespace zoe::fixture
