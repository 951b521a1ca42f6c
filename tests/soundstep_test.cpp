// The per-frame sound step: what is queued, the two play buffers in turn, and
// the wait on the driver with its read-ahead top-ups.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "sound/driver.h"
#include "sound/sounddecode.h"
#include "sound/soundstate.h"
#include "stream/videostream.h"
#include "tests/support/play_support.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using fixture::Bytes;

class SoundStepTest : public fixture::PlayTest {};

constexpr uint16_t kLength = 40;
constexpr uint16_t kRate = 11025;

// Frame i's samples.
Bytes samplesOf(int i) { return fixture::pattern(kLength, 20 * i + 2, 2); }

// Four frames (key, change, no change, key) with a sound part each.
Bytes soundVideo(uint8_t soundMode, int frames = 4) {
    const Bytes a = fixture::pattern(64, 1), b = fixture::pattern(64, 9, 3);
    std::vector<Bytes> records;
    for (int i = 0; i < frames; ++i) {
        const Bytes picture =
            i % 4 == 0   ? fixture::keyFramePart(a)
            : i % 4 == 1 ? fixture::changePart(fixture::plainChange(a, b), fixture::MaskForm::Raw,
                                               fixture::ChangeForm::Raw)
            : i % 4 == 2 ? fixture::noChangePart()
                         : fixture::keyFramePart(b);
        const Bytes sound = soundMode == 2
                                ? fixture::packedSoundPart(fixture::packSound(samplesOf(i)))
                                : fixture::rawSoundPart(samplesOf(i));
        records.push_back(fixture::join({picture, sound}));
    }
    return fixture::videoFile(fixture::makeHeader(16, 4, 0, soundMode, kLength, kRate), {},
                              records);
}

TEST_F(SoundStepTest, EachFrameQueuesItsOwnBlockInRawAndPackedModes) {
    for (uint8_t soundMode : {uint8_t{1}, uint8_t{2}, uint8_t{7}}) {
        SCOPED_TRACE(::testing::Message() << "sound mode " << int{soundMode});
        fixture::freshRun();
        headless::setSoundDriver(true);
        ASSERT_EQ(fixture::openVideoBytes(soundVideo(soundMode)), 4);
        for (int16_t i = 0; i < 6; ++i) {
            EXPECT_EQ(stepVideo(0, 0, 128), i % 4);
            ASSERT_EQ(headless::queuedBlocks().size(), static_cast<size_t>(i + 1));
            const headless::QueuedBlock& block = headless::queuedBlocks().back();
            EXPECT_EQ(block.samples, samplesOf(i % 4));
            EXPECT_EQ(block.count, kLength);
            EXPECT_EQ(block.rate, kRate);
        }
        closeVideo();
    }
}

TEST_F(SoundStepTest, PlayBuffersAreUsedInTurnAcrossPassesAndOpens) {
    headless::setSoundDriver(true);
    ASSERT_EQ(fixture::openVideoBytes(soundVideo(1, 3)), 3);
    const uint8_t* const first = soundState.playBuffers[0];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(soundState.bufferIndex, i % 2);
        // The raw block of this frame is read into the buffer in turn.
        stepVideo(0, 0, 128);
        EXPECT_EQ(Bytes(soundState.playBuffers[i % 2], soundState.playBuffers[i % 2] + kLength),
                  samplesOf(i % 3));
    }
    EXPECT_NE(first, soundState.playBuffers[1]);
    // The index is not reset by the close or by the next open.
    closeVideo();
    EXPECT_EQ(soundState.bufferIndex, 1);
    ASSERT_EQ(fixture::openVideoBytes(soundVideo(1, 3)), 3);
    EXPECT_EQ(soundState.bufferIndex, 1);
}

TEST_F(SoundStepTest, WithoutADriverOrSoundNothingIsQueuedAndNothingWaits) {
    struct Case {
        bool driver;
        uint8_t soundMode;
    };
    for (const Case& c : {Case{false, 1}, Case{false, 2}, Case{true, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << "driver " << c.driver << " sound mode " << int{c.soundMode});
        fixture::freshRun();
        headless::setSoundDriver(c.driver);
        headless::setQueueStateFallback(2);  // would wait forever if asked
        const Bytes file =
            c.soundMode == 0 ? fixture::videoFile(fixture::makeHeader(16, 4, 0), {},
                                                  {fixture::keyFramePart(fixture::pattern(64, 1)),
                                                   fixture::keyFramePart(fixture::pattern(64, 2))})
                             : soundVideo(c.soundMode);
        const uint16_t frames = fixture::openVideoBytes(file);
        ASSERT_GT(frames, 0);
        for (int16_t i = 0; i < 6; ++i)
            EXPECT_EQ(stepVideo(0, 0, 128), i % frames);  // sound parts still read
        EXPECT_TRUE(headless::queuedBlocks().empty());
        EXPECT_EQ(headless::prepareCalls(), 0);
        EXPECT_EQ(headless::queueStateCalls(), 0);
        EXPECT_EQ(soundState.bufferIndex, 0);
        closeVideo();
    }
}

// A 320 x 200 picture of runs of four equal pixels: it packs to half its size.
Bytes runsPicture(int seed) {
    Bytes picture(320 * 200);
    for (size_t p = 0; p < picture.size(); ++p) picture[p] = static_cast<uint8_t>(seed * 7 + p / 4);
    return picture;
}

TEST_F(SoundStepTest, WaitPollsWhileTheDriverAnswersTwoAndTopsUpTheStream) {
    // A file longer than the read-ahead buffer.
    std::vector<Bytes> records;
    for (int i = 0; i < 4; ++i) {
        records.push_back(fixture::join(
            {fixture::keyFramePart(runsPicture(i)), fixture::rawSoundPart(samplesOf(i))}));
    }
    const Bytes file =
        fixture::videoFile(fixture::makeHeader(320, 200, 0, 1, kLength, kRate), {}, records);
    ASSERT_GT(file.size(), 65500u * 3 / 2);
    headless::setSoundDriver(true);
    ASSERT_EQ(fixture::openVideoBytes(file), 4);
    ASSERT_EQ(videoStream.storageMode, StorageMode::ReadAhead);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);  // the driver answers 0: no wait

    headless::scriptQueueState(2, 3);
    headless::scriptQueueState(1, 1);
    const int pollsBefore = headless::queueStateCalls();
    const size_t readsBefore = headless::readSizes().size();
    const uint32_t baseBefore = videoStream.bufferBase;
    EXPECT_EQ(stepVideo(0, 0, 128), 1);
    EXPECT_EQ(headless::queueStateCalls() - pollsBefore,
              4);  // three answers of 2, then the one that ends the wait
    // One top-up of 1500 bytes per answer of 2, and no other read.
    const std::vector<uint32_t>& reads = headless::readSizes();
    ASSERT_EQ(reads.size() - readsBefore, 3u);
    for (size_t i = readsBefore; i < reads.size(); ++i) EXPECT_EQ(reads[i], 1500u);
    EXPECT_EQ(videoStream.bufferBase, baseBefore + 3 * 1500);
    // The topped-up stream still serves every frame correctly.
    for (int16_t i = 2; i < 7; ++i) {
        headless::scriptQueueState(2, 5);
        EXPECT_EQ(stepVideo(0, 0, 128), i % 4);
        EXPECT_EQ(fixture::screenRect(0, 0, 320, 200), runsPicture(i % 4));
        EXPECT_EQ(headless::queuedBlocks().back().samples, samplesOf(i % 4));
    }
}

TEST_F(SoundStepTest, AFailedRecordStillQueuesThePlayBuffer) {
    headless::setSoundDriver(true);
    Bytes file = soundVideo(1, 2);
    file.resize(file.size() - 5);  // the second record's sound is cut
    ASSERT_EQ(fixture::openVideoBytes(file), 2);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    EXPECT_EQ(stepVideo(0, 0, 128), -2);
    ASSERT_EQ(headless::queuedBlocks().size(), 2u);
    EXPECT_EQ(headless::queuedBlocks()[1].count, kLength);
    // The next pass plays on, buffers still in turn.
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    EXPECT_EQ(headless::queuedBlocks().back().samples, samplesOf(0));
    EXPECT_EQ(soundState.bufferIndex, 1);
}

}  // namespace
}  // namespace zoe
