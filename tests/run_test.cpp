// The reset of a run: a second run after a zoomed one starts from the
// power-on state, with nothing of the first left open.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/player.h"
#include "app/run.h"
#include "display/scaler.h"
#include "platform/headless/headless.h"
#include "sound/soundstate.h"
#include "stream/videostream.h"
#include "tests/support/play_support.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using fixture::Bytes;

struct RunSeen {
    Bytes screen;
    int columnTableBuilds = 0;
    int liveBlocksAtStart = 0;
};

// Plays the video's frames at twice the size, as the player does once Z has
// been pressed, and leaves it open.
RunSeen zoomedRun(const Bytes& file) {
    RunSeen run;
    headless::reset();
    run.liveBlocksAtStart = headless::liveBlocks();
    EXPECT_EQ(fixture::openVideoBytes(file), 2);
    playerState.zoom = 256;
    EXPECT_EQ(stepVideo(40, 30, playerState.zoom), 0);
    EXPECT_EQ(stepVideo(40, 30, playerState.zoom), 1);
    run.screen = fixture::screenRect(0, 0, 320, 200);
    run.columnTableBuilds = scaler.columnTableBuilds;
    return run;
}

TEST(ResetRun, ASecondRunAfterAZoomedRunStartsFromThePowerOnState) {
    const int16_t w = 24, h = 10;
    const Bytes a = fixture::pattern(w * h, 3);
    const Bytes b = fixture::pattern(w * h, 7, 5);
    const Bytes file = fixture::videoFile(fixture::makeHeader(w, h, 0), {},
                                          {fixture::keyFramePart(a), fixture::keyFramePart(b)});

    resetRun();
    const RunSeen first = zoomedRun(file);
    EXPECT_EQ(first.columnTableBuilds, 1);

    // The first run's video is still open: the reset closes it.
    ASSERT_TRUE(videoState.isOpen);
    resetRun();
    EXPECT_EQ(headless::liveBlocks(), first.liveBlocksAtStart);
    EXPECT_FALSE(videoState.isOpen);
    EXPECT_EQ(videoState.frameBuffer, nullptr);
    EXPECT_EQ(videoState.header.width, 0);
    EXPECT_EQ(videoStream.fileHandle, 0);
    EXPECT_EQ(videoStream.fileSize, 0u);
    EXPECT_EQ(videoStream.readAheadBuffer, nullptr);
    EXPECT_EQ(playerState.zoom, 128);
    EXPECT_EQ(scaler.lastBuiltScale, 0);
    EXPECT_EQ(scaler.columnTableBuilds, 0);
    EXPECT_EQ(scaler.scaleX, 0);
    EXPECT_EQ(scaler.originX, 0);
    EXPECT_TRUE(std::all_of(std::begin(scaler.columnTable), std::end(scaler.columnTable),
                            [](uint16_t c) { return c == 0; }));

    // The second run rebuilds the column table, as the first did, and shows
    // the same screen.
    const RunSeen second = zoomedRun(file);
    EXPECT_EQ(second.columnTableBuilds, first.columnTableBuilds);
    EXPECT_EQ(second.screen, first.screen);
    resetRun();
    EXPECT_EQ(headless::liveBlocks(), second.liveBlocksAtStart);
}

TEST(ResetRun, ASoundRunLeavesNothingOfItsSoundBehind) {
    const int16_t w = 16, h = 4;
    const uint16_t samples = 40;
    const Bytes picture = fixture::keyFramePart(fixture::pattern(w * h, 1));
    const Bytes sound =
        fixture::packedSoundPart(fixture::packSound(fixture::pattern(samples, 2, 2)));
    const Bytes file = fixture::videoFile(fixture::makeHeader(w, h, 0, 2, samples, 8000), {},
                                          {fixture::join({picture, sound})});

    fixture::freshRun();
    const int liveAtStart = headless::liveBlocks();
    headless::setSoundDriver(true);
    ASSERT_EQ(fixture::openVideoBytes(file), 1);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    ASSERT_EQ(headless::queuedBlocks().size(), 1u);
    // One block played: the next frame would fill the second play buffer.
    EXPECT_EQ(soundState.bufferIndex, 1);
    EXPECT_TRUE(soundState.driverPresent);

    resetRun();
    EXPECT_EQ(headless::liveBlocks(), liveAtStart);
    EXPECT_EQ(soundState.bufferIndex, 0);
    EXPECT_FALSE(soundState.driverPresent);
    EXPECT_EQ(soundState.playBuffers[0], nullptr);
    EXPECT_EQ(soundState.playBuffers[1], nullptr);
    EXPECT_EQ(soundState.packedBlock, nullptr);
    EXPECT_EQ(soundState.packedBlockLength, 0);
}

}  // namespace
}  // namespace zoe
