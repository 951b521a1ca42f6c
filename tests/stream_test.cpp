// The video stream in both storage modes, over the headless platform's
// in-memory files and expanded memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "stream/videostream.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from their neighbours and do not repeat at 64 KB or at
// the buffer's length, so a misplaced copy shows.
uint8_t patternByte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 24 ^ i); }

Bytes pattern(uint32_t size) {
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = patternByte(i);
    return b;
}

// Reads `count` bytes and checks that they are the file's bytes at `at`.
::testing::AssertionResult readsPattern(uint32_t at, uint16_t count) {
    Bytes got(count + 1, 0xEE);
    if (!readStream(got.data(), count))
        return ::testing::AssertionFailure() << "read failed at " << at;
    for (uint32_t i = 0; i < count; ++i) {
        if (got[i] != patternByte(at + i)) {
            return ::testing::AssertionFailure() << "byte " << at + i << " wrong";
        }
    }
    if (got[count] != 0xEE) return ::testing::AssertionFailure() << "wrote past the count";
    return ::testing::AssertionSuccess();
}

class StreamTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        headless::reset();
        blocksBefore = headless::liveBlocks();
        if (GetParam()) headless::setExpandedMemory(true);
    }
    void TearDown() override {
        closeStream();
        EXPECT_EQ(headless::liveBlocks(), blocksBefore);
        EXPECT_EQ(headless::emsHandlesLive(), 0);
    }
    bool open(uint32_t size, bool readOnly = false) {
        headless::addFile("CLIP.ZTR", pattern(size), readOnly);
        return openStream("CLIP.ZTR");
    }
    StorageMode expectedMode() const {
        return GetParam() ? StorageMode::ExpandedMemory : StorageMode::ReadAhead;
    }
    int blocksBefore = 0;
};

TEST_P(StreamTest, OpensInTheModeTheMachineAllows) {
    ASSERT_TRUE(open(200000));
    EXPECT_EQ(videoStream.storageMode, expectedMode());
    EXPECT_EQ(videoStream.fileSize, 200000u);
    EXPECT_EQ(streamPosition(), 0u);
    if (GetParam()) {
        // Four chunks, the file itself closed again.
        EXPECT_EQ(videoStream.chunkCount, 4);
        EXPECT_EQ(headless::emsHandlesLive(), 4);
        EXPECT_EQ(headless::emsPagesFree(), headless::kDefaultEmsPages - 16);
        EXPECT_EQ(videoStream.fileHandle, 0);
    } else {
        EXPECT_NE(videoStream.fileHandle, 0);
        EXPECT_NE(videoStream.readAheadBuffer, nullptr);
    }
    // A top-up has something to do only in read-ahead mode, once bytes were
    // consumed; in expanded memory it never touches the file.
    ASSERT_TRUE(readsPattern(0, 100));
    const size_t reads = headless::readSizes().size();
    EXPECT_EQ(topUpStream(1500), !GetParam());
    EXPECT_EQ(headless::readSizes().size(), reads + (GetParam() ? 0 : 1));
}

TEST_P(StreamTest, ReadsServeTheFileBytesAcrossChunksAndRefills) {
    ASSERT_TRUE(open(200000));
    struct Step {
        uint32_t seekTo;  // UINT32_MAX: no seek, read on from where it is
        uint16_t count;
    };
    const Step steps[] = {
        {0, 100},
        {UINT32_MAX, 65390},  // up to 65490
        {UINT32_MAX, 30},     // runs past the read-ahead buffer's end: refills
        {65526, 30},          // 10 bytes from one 64 KB chunk, 20 from the next
        {UINT32_MAX, 65535},  // the largest read, crossing the next chunk too
        {131000, 0},
        {1000, 65535},                // more than a whole buffer after a seek
        {199999 - 65535 + 1, 65535},  // ends exactly at the end of the file
    };
    for (const Step& step : steps) {
        if (step.seekTo != UINT32_MAX) seekStream(step.seekTo);
        const uint32_t at = streamPosition();
        ASSERT_TRUE(readsPattern(at, step.count)) << "read of " << step.count << " at " << at;
        EXPECT_EQ(streamPosition(), at + step.count);
    }
    EXPECT_EQ(streamPosition(), 200000u);
    // At the end only a read of nothing succeeds.
    uint8_t byte = 0x5A;
    EXPECT_TRUE(readStream(&byte, 0));
    EXPECT_FALSE(readStream(&byte, 1));
    EXPECT_EQ(byte, 0x5A);
}

TEST_P(StreamTest, ReadOnePastTheEndCopiesNothing) {
    ASSERT_TRUE(open(70000));
    seekStream(69990);
    Bytes dest(11, 0x77);
    EXPECT_FALSE(readStream(dest.data(), 11));
    EXPECT_EQ(dest, Bytes(11, 0x77));
    EXPECT_EQ(streamPosition(), 69990u);
    EXPECT_TRUE(readsPattern(69990, 10));
}

TEST_P(StreamTest, SequentialReadsWithTopUpsServeTheWholeFile) {
    // The sound step tops up between frame reads; the bytes must come out the
    // same whatever the sizes.
    const uint32_t size = 300001;
    ASSERT_TRUE(open(size));
    const uint16_t sizes[] = {1237, 40000, 3, 65535, 700, 1501};
    uint32_t at = 0;
    for (int turn = 0; at < size; ++turn) {
        const uint16_t count =
            static_cast<uint16_t>(std::min<uint32_t>(sizes[turn % 6], size - at));
        ASSERT_TRUE(readsPattern(at, count)) << "turn " << turn;
        at += count;
        topUpStream(1500);
        topUpStream(static_cast<uint16_t>(turn * 97));
    }
    EXPECT_EQ(streamPosition(), size);
}

TEST_P(StreamTest, SeekToTheSizeStaysAndBeyondLandsOnTheLastByte) {
    ASSERT_TRUE(open(5000));
    seekStream(5000);
    EXPECT_EQ(streamPosition(), 5000u);
    seekStream(5001);
    EXPECT_EQ(streamPosition(), 4999u);
    EXPECT_TRUE(readsPattern(4999, 1));
    seekStream(0xFFFFFFFF);
    EXPECT_EQ(streamPosition(), 4999u);
    uint8_t two[2];
    EXPECT_FALSE(readStream(two, 2));
}

TEST_P(StreamTest, ReadOnlyVideoStillOpensAndPlays) {
    ASSERT_TRUE(open(100000, /*readOnly=*/true));
    EXPECT_EQ(videoStream.storageMode, expectedMode());
    seekStream(65530);
    EXPECT_TRUE(readsPattern(65530, 20));
}

TEST_P(StreamTest, MissingFileDoesNotOpenAndHoldsNothing) {
    EXPECT_FALSE(openStream("NONE.ZTR"));
    EXPECT_EQ(headless::liveBlocks(), blocksBefore);
    // With expanded memory present the open gives up at once, without the
    // read-ahead mode trying the file again.
    if (GetParam()) {
        EXPECT_EQ(videoStream.storageMode, StorageMode::ExpandedMemory);
    }
}

TEST_P(StreamTest, EmptyFileOpensAndServesOnlyEmptyReads) {
    ASSERT_TRUE(open(0));
    uint8_t byte = 0;
    EXPECT_TRUE(readStream(&byte, 0));
    EXPECT_FALSE(readStream(&byte, 1));
    seekStream(10);
    EXPECT_EQ(streamPosition(), 0u);
}

TEST_P(StreamTest, ReopeningReleasesWhatThePreviousOpenHeld) {
    ASSERT_TRUE(open(100000));
    headless::addFile("OTHER.ZTR", pattern(1000));
    ASSERT_TRUE(openStream("OTHER.ZTR"));
    EXPECT_EQ(videoStream.fileSize, 1000u);
    EXPECT_TRUE(readsPattern(0, 1000));
    closeStream();
    EXPECT_EQ(headless::liveBlocks(), blocksBefore);
    EXPECT_EQ(headless::emsHandlesLive(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothModes, StreamTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "ExpandedMemory" : "ReadAhead";
                         });

// --- Read-ahead specifics -------------------------------------------------------

class ReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        blocksBefore = headless::liveBlocks();
    }
    void TearDown() override { closeStream(); }
    int blocksBefore = 0;
};

TEST_F(ReadAheadTest, ShortFileIsReadWholeAtOpenAndNeverAgain) {
    headless::addFile("CLIP.ZTR", pattern(30000));
    ASSERT_TRUE(openStream("CLIP.ZTR"));
    const size_t readsAtOpen = headless::readSizes().size();
    uint8_t sink[30000];
    ASSERT_TRUE(readStream(sink, 30000));
    EXPECT_EQ(std::memcmp(sink, pattern(30000).data(), 30000), 0);
    EXPECT_EQ(headless::readSizes().size(), readsAtOpen);
}

TEST_F(ReadAheadTest, TopUpMovesTheBufferOnByWhatWasConsumedAtMost) {
    headless::addFile("CLIP.ZTR", pattern(200000));
    ASSERT_TRUE(openStream("CLIP.ZTR"));
    struct Case {
        uint16_t consume;
        uint16_t maxBytes;
        bool advanced;
        uint32_t readsBytes;  // what the top-up asks of the file
    };
    const Case cases[] = {
        {0, 1500, false, 0},                              // nothing consumed since the open
        {100, 1500, true, 100},                           // less consumed than allowed
        {5000, 1500, true, 1500}, {0, 1500, true, 1500},  // 3500 still consumed from the last turn
        {0, 0, false, 0},                                 // nothing allowed
    };
    uint32_t at = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(readsPattern(at, c.consume));
        at += c.consume;
        const uint32_t base = videoStream.bufferBase;
        const size_t reads = headless::readSizes().size();
        EXPECT_EQ(topUpStream(c.maxBytes), c.advanced);
        EXPECT_EQ(videoStream.bufferBase, base + c.readsBytes);
        if (c.readsBytes > 0) {
            ASSERT_EQ(headless::readSizes().size(), reads + 1);
            EXPECT_EQ(headless::readSizes().back(), c.readsBytes);
        } else {
            EXPECT_EQ(headless::readSizes().size(), reads);
        }
    }
    // The unread bytes kept their places: reading on gives the file's bytes.
    EXPECT_TRUE(readsPattern(at, 65535));
    // Right after a seek nothing is consumed.
    seekStream(123456);
    EXPECT_FALSE(topUpStream(1500));
    EXPECT_TRUE(readsPattern(123456, 1000));
}

TEST_F(ReadAheadTest, FailedBufferAllocationClosesTheFileAndHoldsNothing) {
    headless::addFile("CLIP.ZTR", pattern(1000));
    headless::failAllocation(1);
    EXPECT_FALSE(openStream("CLIP.ZTR"));
    EXPECT_EQ(headless::liveBlocks(), blocksBefore);
    EXPECT_EQ(videoStream.fileHandle, 0);
    // The next open works.
    ASSERT_TRUE(openStream("CLIP.ZTR"));
    EXPECT_TRUE(readsPattern(0, 1000));
}

TEST_F(ReadAheadTest, ExpandedMemoryWithTooLittleRoomFallsBack) {
    // 200000 bytes need 4 chunks of 4 pages; 15 pages hold only 3.
    headless::setExpandedMemory(true, 15);
    headless::addFile("CLIP.ZTR", pattern(200000));
    ASSERT_TRUE(openStream("CLIP.ZTR"));
    EXPECT_EQ(videoStream.storageMode, StorageMode::ReadAhead);
    EXPECT_EQ(headless::emsPagesFree(), 15);
    EXPECT_EQ(headless::emsHandlesLive(), 0);
    seekStream(65526);
    EXPECT_TRUE(readsPattern(65526, 30));
}

TEST_F(ReadAheadTest, FileOfMoreThan256ChunksFallsBack) {
    // One byte more than 256 chunks, with room in expanded memory for it all.
    const uint32_t size = 256u * 65536u + 1u;
    headless::setExpandedMemory(true, 2000);
    headless::addFile("CLIP.ZTR", pattern(size));
    ASSERT_TRUE(openStream("CLIP.ZTR"));
    EXPECT_EQ(videoStream.storageMode, StorageMode::ReadAhead);
    EXPECT_EQ(headless::emsPagesFree(), 2000);
    seekStream(size - 30);
    EXPECT_TRUE(readsPattern(size - 30, 30));
}

}  // namespace
}  // namespace zoe
