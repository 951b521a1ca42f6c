// Inputs found by the fuzz targets, kept with the behaviour each must show.
// Every video is played from expanded memory and through the read-ahead
// buffer (the two must agree step by step and on the screen), must leave
// nothing allocated when closed, and is then played by the whole program with
// a palette write-back, which touches nothing but the palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/player.h"
#include "platform/headless/headless.h"
#include "tests/support/play_support.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using fixture::Bytes;

// Binary mode keeps the bytes exactly as stored. A file that can't be opened gives an empty result
// rather than an error, so a caller has to check for that itself.
Bytes readRegressionFile(const std::string& name) {
    std::ifstream in(std::string(ZOE_SOURCE_DIR) + "/tests/regression/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stands in a step list where stepVideo turns a record down; the other entries count records from
// 0.
constexpr int16_t kRefused = -2;
constexpr int kMostSteps = 8;

// The length of steps also sets how many steps are played, so a video that doesn't open has an
// empty list.
struct VideoCase {
    const char* file;
    const char* behaviour;
    bool opens;
    std::vector<int16_t> steps;  // the results of the first steps (at most kMostSteps)
};

// Eight steps take a six-frame video past its end: the seventh result is record 0 again and the
// eighth record 1. That is how key-codes-short.ztr shows its first record refused on the second
// pass too.
const VideoCase kVideos[] = {
    {"key-codes-short.ztr",
     "16 x 4, 6 frames: the first key frame's block declares 11 bytes but its codes make none; "
     "that record is refused on every pass, the five no-change records after it play",
     true,
     {kRefused, 1, 2, 3, 4, 5, kRefused, 1}},
    {"rowcopy-mask-empty.ztr",
     "16 x 4, 6 frames: record 2 is a row-copy change frame whose raw mask field is 0 bytes, "
     "short of the 8 its picture needs; refused, the others play",
     true,
     {0, 1, kRefused, 3, 4, 5, 0, 1}},
    {"change-codes-short.ztr",
     "16 x 4, 6 frames: record 2's packed change bytes declare 2 bytes and their codes make "
     "none; refused, the others play",
     true,
     {0, 1, kRefused, 3, 4, 5, 0, 1}},
    {"sound-code-past-frame.ztr",
     "40 x 24 with packed sound of 64 samples: record 2's sound block has a code passing the "
     "64th sample; the picture still plays (the block is cut at 64 samples)",
     true,
     {0, 1, 2, 0, 1, 2, 0, 1}},
    {"no-records.ztr",
     "16 x 17, 21 frames, a whole header and palette and not one record: it opens and every "
     "step is refused",
     true, std::vector<int16_t>(kMostSteps, kRefused)},
    {"sound-block-cut-short.ztr",
     "1 x 20 with packed sound: the file ends one byte into the first record's 115-byte sound "
     "block; every step is refused",
     true, std::vector<int16_t>(kMostSteps, kRefused)},
    {"under-8-pixels.ztr",
     "a 1 x 3 picture, fewer than the 8 pixels a change mask covers: not opened",
     false,
     {}},
    {"palette-missing.ztr",
     "252 colours named and the file ends with the header: not opened",
     false,
     {}},
    {"shorter-than-header.ztr", "10 bytes, less than a header: not opened", false, {}},
};

// Both members stay empty when the video doesn't open, which matches the empty step list of such a
// case.
struct Played {
    std::vector<int16_t> steps;
    Bytes screen;
};

// Nothing is called to turn expanded memory off, so the false case relies on freshRun leaving it
// off. The loop doesn't stop at a refused step, as later records may still play.
Played playSteps(const Bytes& file, bool expandedMemory, int count) {
    fixture::freshRun();
    if (expandedMemory) headless::setExpandedMemory(true);
    headless::setSoundDriver(true);
    Played played;
    if (fixture::openVideoBytes(file) == 0) return played;
    for (int s = 0; s < count; ++s) played.steps.push_back(stepVideo(0, 0, 128));
    closeVideo();
    // The pixels are copied out, so the next run can draw on the same screen without changing this
    // result.
    played.screen.assign(headless::screen(), headless::screen() + 64000);
    return played;
}

class RegressionVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(RegressionVideo, PlaysAsItMustInBothStorageModes) {
    const VideoCase& c = GetParam();
    SCOPED_TRACE(std::string(c.file) + ": " + c.behaviour);
    const Bytes file = readRegressionFile(c.file);
    // Without this stop, a missing file would look like a video that rightly fails to open.
    ASSERT_FALSE(file.empty());
    const int count = static_cast<int>(c.steps.size());
    const Played fromMemory = playSteps(file, true, count);
    // Checked before the second playSteps, whose freshRun begins a new run.
    EXPECT_EQ(headless::liveBlocks(), 0);
    EXPECT_EQ(headless::emsHandlesLive(), 0);
    const Played fromBuffer = playSteps(file, false, count);
    EXPECT_EQ(headless::liveBlocks(), 0);
    EXPECT_EQ(fromMemory.steps, c.steps);
    EXPECT_EQ(fromBuffer.steps, c.steps);
    // No expected picture is stored; the two storage modes serve as each other's reference.
    EXPECT_EQ(fromMemory.screen, fromBuffer.screen);
}

TEST_P(RegressionVideo, WholeProgramStopsAndWritesOnlyThePalette) {
    const VideoCase& c = GetParam();
    SCOPED_TRACE(std::string(c.file) + ": " + c.behaviour);
    const Bytes file = readRegressionFile(c.file);
    fixture::freshRun();
    headless::addFile("CLIP.ZTR", file);
    // Keys are queued first because playNamed returns only once it has the program's exit code.
    headless::pushKey('2', 2);
    headless::pushKey('P', 3);
    // Refused records don't alter the exit code: no-records.ztr never shows a frame and still has
    // to end with kExitNormal.
    EXPECT_EQ(fixture::playNamed("CLIP"), c.opens ? kExitNormal : kExitOpenFailed);
    EXPECT_EQ(headless::liveBlocks(), 0);
    const Bytes after = headless::fileBytes("CLIP.ZTR");
    // Equal sizes also keep the three-iterator std::equal calls below within the bounds of after.
    ASSERT_EQ(after.size(), file.size());
    if (!c.opens) {
        EXPECT_EQ(after, file);
        return;
    }
    VideoHeader header;
    ASSERT_TRUE(parseHeader(file.data(), file.size(), &header));
    // Offset of the first byte past the palette, at three bytes a colour: 16 colours would give
    // kHeaderBytes + 48.
    const size_t palette = kHeaderBytes + static_cast<size_t>(header.colorCount) * 3;
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + kHeaderBytes, after.begin()));
    // The palette bytes themselves are left uncompared. Where the file ends with its palette, this
    // range is empty and the check passes.
    EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(palette), file.end(),
                           after.begin() + static_cast<std::ptrdiff_t>(palette)));
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so no-records.ztr becomes no_records_ztr.
INSTANTIATE_TEST_SUITE_P(Found, RegressionVideo, ::testing::ValuesIn(kVideos),
                         [](const ::testing::TestParamInfo<VideoCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values other than EOF, which a plain char can hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace zoe
