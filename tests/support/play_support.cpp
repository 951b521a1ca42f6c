/*
 * Gives play tests a known starting state, feeds them videos from memory or runs the whole player,
 * and turns the resulting screen, palette and printed output into values to compare. The tests
 * share one global player state and headless platform, so the fixture resets both before a test
 * and closes the video before comparing heap blocks.
 */
#include "tests/support/play_support.h"

#include <gtest/gtest.h>

#include "app/player.h"
#include "app/run.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "video/videostate.h"

namespace zoe::fixture {

void freshRun() {
    resetRun();
    headless::reset();
    // The tests look at the sound blocks a run queued.
    headless::collectQueuedBlocks();
}

void PlayTest::SetUp() {
    freshRun();
    // Counted after the reset, so TearDown compares against the state the test body starts from.
    baseBlocks = headless::liveBlocks();
}

void PlayTest::TearDown() {
    closeVideo();
    EXPECT_EQ(headless::liveBlocks(), baseBlocks);
}

Bytes screenRect(int x, int y, int w, int h) {
    Bytes out;
    const uint8_t* screen = headless::screen();
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) out.push_back(screen[(y + r) * platform::kScreenWidth + x + c]);
    }
    return out;
}

Bytes dacEntries(int first, int count) {
    const uint8_t* dac = headless::dac();
    return Bytes(dac + first * 3, dac + (first + count) * 3);
}

Bytes toDac(const Bytes& palette) {
    Bytes out;
    for (uint8_t b : palette) out.push_back(static_cast<uint8_t>(b >> 2));
    return out;
}

uint16_t openVideoBytes(const Bytes& file, const std::string& name) {
    headless::addFile(name, file);
    return openVideo(name.c_str());
}

Bytes pattern(size_t count, int seed, int step, int modulo) {
    Bytes out(count);
    // With seed 250, step 3 and modulo 256 the pixels run 250, 253, 0, 3. A modulo of 0 would
    // divide by zero.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((seed + static_cast<int>(i) * step) % modulo);
    return out;
}

int playNamed(const std::string& argument, std::string* out, std::string* err) {
    return playWith({argument}, out, err);
}

int playWith(const std::vector<std::string>& arguments, std::string* out, std::string* err) {
    std::vector<const char*> argv = {"ZOETRON"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // The closing null follows the convention of main's argv and is left out of the count passed
    // below.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = runPlayer(static_cast<int>(argv.size() - 1), argv.data());
    // Both captures are ended even when out and err are null, because gtest allows one capture per
    // stream at a time.
    const std::string complained = ::testing::internal::GetCapturedStderr();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    if (err != nullptr) *err = complained;
    return status;
}

}  // namespace zoe::fixture
