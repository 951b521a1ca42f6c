// The headless platform's keyboard, heap, expanded memory and retrace, and the
// sound-driver calls over its recording driver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/picture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/shared/sound_record.h"
#include "sound/driver.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// The tests arrange the headless machine through the headless calls, act through the platform and
// sound-driver calls, and check both the answers and what the headless side counted. That state
// belongs to the whole process, so it is reset before each test and nothing scripted by one test
// reaches the next.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        // The sound test ends with no sink installed, and without one nothing is kept for
        // queuedBlocks(), so the collecting is switched on again here for each test.
        headless::collectQueuedBlocks();
    }
};

TEST_F(HeadlessTest, ScriptedKeysBecomeReadyAfterTheirChecksAndExtendedKeysComeInTwo) {
    headless::pushKey('+');
    // 256 marks the key as extended: it is read as 0 and then 72, in two reads.
    headless::pushKey(256 + 72, 2);  // an extended key, two checks later
    headless::pushKey('p', 0);
    // What each keystroke check answers, and what is read when it says yes.
    EXPECT_TRUE(platform::keystrokeWaiting());
    EXPECT_EQ(platform::readCharacter(), '+');
    // The delay of 2 runs only once the key is at the front: the check that answered for '+' does
    // not count, so two more say no and the third says yes.
    EXPECT_FALSE(platform::keystrokeWaiting());
    EXPECT_FALSE(platform::keystrokeWaiting());
    EXPECT_TRUE(platform::keystrokeWaiting());
    EXPECT_EQ(platform::readCharacter(), 0);
    // A half-read extended key still counts as pending, so this is that key and 'p'.
    EXPECT_EQ(headless::pendingKeys(), 2);
    EXPECT_EQ(platform::readCharacter(), 72);
    EXPECT_TRUE(platform::keystrokeWaiting());
    EXPECT_EQ(platform::readCharacter(), 'p');
    EXPECT_FALSE(platform::keystrokeWaiting());
    EXPECT_EQ(headless::pendingKeys(), 0);
    // Four checks up to the extended key's yes, one for 'p' and one on the empty queue; reads are
    // not counted.
    EXPECT_EQ(headless::keystrokeChecks(), 6);
    // Nothing left to type: the character read does not wait forever.
    EXPECT_EQ(platform::readCharacter(), 27);
}

TEST_F(HeadlessTest, ReadingAheadOfTheChecksTakesTheNextKey) {
    headless::pushKey('1', 100);
    EXPECT_FALSE(platform::keystrokeWaiting());
    // The delay holds back only the answer of the check. A read takes the key at once, although 99
    // more checks would have said no.
    EXPECT_EQ(platform::readCharacter(), '1');
}

TEST_F(HeadlessTest, HeapCountsBlocksFailsTheArmedAllocationAndGivesFarAddresses) {
    // The heap is compared with what was live at the start, so blocks held from before the test do
    // not matter.
    const int blocks = headless::liveBlocks();
    const uint64_t bytes = headless::liveBytes();
    // Counted from here, the second allocation fails, and only that one: a and c succeed, b is
    // null.
    headless::failAllocation(2);
    void* a = platform::allocateBlock(1000);
    void* b = platform::allocateBlock(1000);
    void* c = platform::allocateBlock(70000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(platform::allocateBlock(0), nullptr);
    EXPECT_EQ(headless::liveBlocks(), blocks + 2);
    // 1000 + 70000; the failed and the zero-sized requests add nothing.
    EXPECT_EQ(headless::liveBytes(), bytes + 71000);
    EXPECT_GE(headless::peakBytes(), bytes + 71000);

    // Far addresses: a segment per block, the offset inside it.
    const auto* pa = static_cast<const uint8_t*>(a);
    // The segment is in the high word and the offset in the low word; 0 means that there is no far
    // address.
    const uint32_t far = platform::pointerToFar(pa + 10);
    ASSERT_NE(far, 0u);
    EXPECT_EQ(far & 0xFFFF, 10u);
    uint32_t available = 0;
    EXPECT_EQ(platform::farToPointer(far, &available), pa + 10);
    // What is left from the offset to the block's end: 1000 - 10.
    EXPECT_EQ(available, 990u);
    EXPECT_NE(platform::pointerToFar(a) >> 16, platform::pointerToFar(c) >> 16);
    const auto* pc = static_cast<const uint8_t*>(c);
    // The offset has 16 bits, so 65535 is the last byte that can be named, although this block
    // goes on to 70000.
    EXPECT_NE(platform::pointerToFar(pc + 65535), 0u);
    EXPECT_EQ(platform::pointerToFar(pc + 65536), 0u);  // out of its segment's reach
    // A variable on the stack lies in no allocated block and so has no segment.
    int local = 0;
    EXPECT_EQ(platform::pointerToFar(&local), 0u);

    platform::releaseBlock(a);
    platform::releaseBlock(c);
    // Releasing the block also retires its segment, so an old far address finds nothing and the
    // length is set to 0.
    EXPECT_EQ(platform::farToPointer(far, &available), nullptr);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(headless::liveBlocks(), blocks);
    EXPECT_EQ(headless::liveBytes(), bytes);
}

TEST_F(HeadlessTest, ExpandedMemoryShowsMappedPagesThroughTheFrame) {
    EXPECT_FALSE(platform::emsDeviceNamePresent());
    headless::setExpandedMemory(true, 10);
    ASSERT_TRUE(platform::emsDeviceNamePresent());
    uint8_t version = 0;
    EXPECT_EQ(platform::emsVersion(&version), 0);
    EXPECT_GE(version, 0x32);
    uint8_t* frame = nullptr;
    ASSERT_EQ(platform::emsPageFrame(&frame), 0);

    uint16_t one = 0, two = 0, three = 0;
    ASSERT_EQ(platform::emsAllocatePages(4, &one), 0);
    ASSERT_EQ(platform::emsAllocatePages(4, &two), 0);
    // A request is met whole or refused: asking for 4 does not take the 2 that remain.
    EXPECT_NE(platform::emsAllocatePages(4, &three), 0);  // 2 pages left
    EXPECT_NE(platform::emsAllocatePages(0, &three), 0);
    EXPECT_EQ(headless::emsPagesFree(), 2);

    // Fill each handle's four pages through the frame, as one 64 KB window.
    for (uint16_t h : {one, two}) {
        for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(platform::emsMapPage(p, p, h), 0);
        // Byte value is page * 50 + handle, so a byte read later tells which page of which handle
        // is in view; page 3 of the first handle holds 150 + one.
        for (int i = 0; i < 65536; ++i) frame[i] = static_cast<uint8_t>(i / 16384 * 50 + h);
    }
    // Map pages of both into one view, out of order.
    ASSERT_EQ(platform::emsMapPage(0, 3, one), 0);
    // The arguments are the physical page, the handle's own page and the handle. Physical pages 2
    // and 3 still show the second handle's pages from the loop.
    ASSERT_EQ(platform::emsMapPage(1, 0, two), 0);
    EXPECT_EQ(platform::emsSaveContext(0), 0);
    // Changes physical page 0 after the save, so that the restore has something to undo: 50 + two
    // must turn back into 150 + one.
    ASSERT_EQ(platform::emsMapPage(0, 1, two), 0);
    EXPECT_EQ(frame[0], 50 + two);
    EXPECT_EQ(platform::emsRestoreContext(0), 0);
    EXPECT_EQ(frame[0], 150 + one);
    EXPECT_EQ(frame[16384 + 100], 0 + two);
    EXPECT_EQ(frame[2 * 16384], 100 + two);        // physical page 2 kept its mapping
    EXPECT_NE(platform::emsRestoreContext(0), 0);  // nothing saved now

    // Both page numbers run from 0 to 3 here: the frame has four physical pages and the handle
    // owns four.
    EXPECT_NE(platform::emsMapPage(4, 0, one), 0);
    EXPECT_NE(platform::emsMapPage(0, 4, one), 0);
    EXPECT_EQ(platform::emsFreePages(one), 0);
    EXPECT_NE(platform::emsFreePages(one), 0);
    EXPECT_NE(platform::emsMapPage(0, 0, one), 0);
    EXPECT_EQ(platform::emsFreePages(two), 0);
    EXPECT_EQ(headless::emsPagesFree(), 10);
    EXPECT_EQ(headless::emsHandlesLive(), 0);
}

TEST_F(HeadlessTest, RetraceBitChangesBetweenLooks) {
    const bool first = platform::retraceActive();
    // The first answer is not fixed, only that each look flips it, so a loop waiting for either
    // state ends within two looks.
    EXPECT_NE(platform::retraceActive(), first);
    EXPECT_EQ(platform::retraceActive(), first);
}

TEST_F(HeadlessTest, SoundRecordNamesTheSamplesCountAndRate) {
    auto* samples = static_cast<uint8_t*>(platform::allocateBlock(4000));
    ASSERT_NE(samples, nullptr);
    for (int i = 0; i < 4000; ++i) samples[i] = static_cast<uint8_t>(i * 3);
    const SoundRecord record = makeSoundRecord(samples + 100, 2000, 11025);
    const uint32_t far = platform::pointerToFar(samples + 100);
    // The record holds the offset at byte 0, the segment at 2, the count at 4 and the rate at 10.
    EXPECT_EQ(readWord(record.bytes + 0), far & 0xFFFF);
    EXPECT_EQ(readWord(record.bytes + 2), far >> 16);
    EXPECT_EQ(readWord(record.bytes + 4), 2000);
    EXPECT_EQ(readWord(record.bytes + 10), 11025);
    const shared::SoundRecordFields fields = shared::readSoundRecord(record.bytes);
    EXPECT_EQ(fields.farAddress, far);
    EXPECT_EQ(fields.count, 2000);
    EXPECT_EQ(fields.rate, 11025);

    EXPECT_FALSE(detectSoundDriver());
    headless::setSoundDriver(true);
    EXPECT_TRUE(detectSoundDriver());
    prepareSound(record);
    queueSound(record);
    samples[100] = 0xFF;  // the driver's copy was taken at the call
    ASSERT_EQ(headless::queuedBlocks().size(), 1u);
    const headless::QueuedBlock& block = headless::queuedBlocks()[0];
    EXPECT_EQ(block.count, 2000);
    EXPECT_EQ(block.rate, 11025);
    Bytes expected(2000);
    // The values from before the overwrite: the first is 100 * 3 = 300, stored as 44, not 0xFF.
    for (int i = 0; i < 2000; ++i) expected[i] = static_cast<uint8_t>((i + 100) * 3);
    EXPECT_EQ(block.samples, expected);
    EXPECT_EQ(headless::prepareCalls(), 1);

    // A sink of one's own sees each block during its call, and then nothing
    // is kept; without a sink the block goes nowhere.
    struct Seen {
        int calls = 0;
        uint8_t first = 0;
        uint32_t sampleCount = 0;
    } seen;
    // The sink replaces the collector. The lambda captures nothing and reaches seen through the
    // context pointer, so the sink must be removed before seen goes out of scope.
    headless::setSoundSink(
        [](const headless::QueuedSound& b, void* context) {
            auto* s = static_cast<Seen*>(context);
            ++s->calls;
            s->first = b.samples[0];
            s->sampleCount = b.sampleCount;
        },
        &seen);
    queueSound(record);
    headless::setSoundSink(nullptr, nullptr);
    queueSound(record);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.first, 0xFF);
    EXPECT_EQ(seen.sampleCount, 2000u);
    // Only the first block was collected, while queueCalls() counts all three calls, with or
    // without a sink.
    EXPECT_EQ(headless::queuedBlocks().size(), 1u);
    EXPECT_EQ(headless::queueCalls(), 3);
    headless::forgetQueuedBlocks();
    EXPECT_TRUE(headless::queuedBlocks().empty());

    // "2 three times, then 0".
    headless::scriptQueueState(2, 3);
    std::vector<uint16_t> answers;
    for (int i = 0; i < 5; ++i) answers.push_back(queueState());
    EXPECT_EQ(answers, (std::vector<uint16_t>{2, 2, 2, 0, 0}));
    platform::releaseBlock(samples);
}


// What every platform's driver reads from a record: the fields, and the
// samples with the count cut where their block ends.
TEST_F(HeadlessTest, SharedRecordReaderCutsTheCountAtTheBlocksEnd) {
    auto* samples = static_cast<uint8_t*>(platform::allocateBlock(300));
    ASSERT_NE(samples, nullptr);
    const uint32_t far = platform::pointerToFar(samples);
    struct Case {
        uint32_t farAddress;
        uint16_t count;
        const uint8_t* expectedSamples;
        uint32_t expectedCount;
    };
    // The block has 300 bytes, so from offset 100 a count of 5000 is cut to 200. Offset 299 is
    // still inside and gives a pointer even for a count of 0; offset 300 is past the end and gives
    // null.
    const Case cases[] = {
        {far, 300, samples, 300},
        {far + 100, 150, samples + 100, 150},
        {far + 100, 5000, samples + 100, 200},
        {far + 299, 0, samples + 299, 0},
        {far + 300, 10, nullptr, 0},
        {0, 10, nullptr, 0},
    };
    for (const Case& c : cases) {
        uint8_t record[12] = {};
        writeWord(record + 0, static_cast<uint16_t>(c.farAddress));
        writeWord(record + 2, static_cast<uint16_t>(c.farAddress >> 16));
        writeWord(record + 4, c.count);
        writeWord(record + 6, 0xABCD);  // unused
        writeWord(record + 10, 22050);
        const shared::SoundRecordFields fields = shared::readSoundRecord(record);
        EXPECT_EQ(fields.farAddress, c.farAddress);
        // Reading the fields leaves the count as stored, 5000 included; the cut is made only by
        // recordSamples.
        EXPECT_EQ(fields.count, c.count);
        EXPECT_EQ(fields.rate, 22050);
        // Starts at 1 so that the cases expecting 0 show that the count is written, also when the
        // result is null.
        uint32_t count = 1;
        EXPECT_EQ(shared::recordSamples(fields, &count), c.expectedSamples)
            << std::hex << c.farAddress;
        EXPECT_EQ(count, c.expectedCount) << std::hex << c.farAddress;
    }
    // Released only after the loop, because the far addresses in the cases stop resolving once the
    // block is gone.
    platform::releaseBlock(samples);
}

}  // namespace
}  // namespace zoe
