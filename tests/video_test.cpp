// The video file's header, the open with its limits, and the frame step.
#include <gtest/gtest.h>

#include "display/picture.h"
#include "platform/headless/headless.h"
#include "stream/videostream.h"
#include "tests/support/play_support.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using fixture::Bytes;

// Adds nothing to PlayTest; it names the suite and inherits baseBlocks, the number of live blocks
// that a failed or closed video has to come back to.
class VideoTest : public fixture::PlayTest {};

// The complete 40-byte video: 8 x 1 pixels, two colours, one key frame that
// unpacks to eight pixels of colour 1.
Bytes fortyByteVideo() {
    Bytes file(40, 0);
    // Offsets 16 to 23, low byte first: frame count 1, width 8, height 1, two colours. The 16 zero
    // bytes before them mean no sound and no transparent colour.
    const uint8_t tail[] = {0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00};
    std::copy(std::begin(tail), std::end(tail), file.begin() + 16);
    // Six palette bytes fill offsets 24 to 29, so the record starts at 30: kind word 1, block
    // length 6, then the six bytes of the packed picture.
    const uint8_t rest[] = {10,   20,   30,   200,  100,  40,  // palette
                            0x01, 0x00, 0x06, 0x00, 0x08, 0x00, 0x02, 0x00, 0x87, 0x01};
    std::copy(std::begin(rest), std::end(rest), file.begin() + 24);
    return file;
}

TEST_F(VideoTest, HeaderRoundTripsThroughItsTwentyFourBytes) {
    Bytes bytes(24);
    // Steps of 7 give 24 different bytes, so a field read from the wrong offset shows a wrong
    // value.
    for (int i = 0; i < 24; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i * 7);
    VideoHeader header;
    ASSERT_TRUE(parseHeader(bytes.data(), bytes.size(), &header));
    EXPECT_EQ(header.soundMode, bytes[9]);
    EXPECT_EQ(header.soundRate, readWord(&bytes[10]));
    EXPECT_EQ(header.soundLength, readWord(&bytes[12]));
    EXPECT_EQ(header.transparentColor, bytes[15]);
    EXPECT_EQ(header.frameCount, static_cast<int16_t>(readWord(&bytes[16])));
    EXPECT_EQ(header.width, static_cast<int16_t>(readWord(&bytes[18])));
    EXPECT_EQ(header.height, static_cast<int16_t>(readWord(&bytes[20])));
    EXPECT_EQ(header.colorCount, static_cast<int16_t>(readWord(&bytes[22])));
    // Bytes 0 to 8 and 14 belong to no field checked above; writing the header back shows that
    // they are kept as well.
    Bytes again(24);
    formatHeader(header, again.data());
    EXPECT_EQ(again, bytes);
}

TEST_F(VideoTest, HeaderIsReadFromItsFirstTwentyFourBytesOnlyWhenTheyAreThere) {
    Bytes bytes(30);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x11 * (i + 1));
    VideoHeader whole;
    ASSERT_TRUE(parseHeader(bytes.data(), 24, &whole));
    for (size_t size : {size_t{0}, size_t{1}, size_t{23}, size_t{24}, size_t{30}}) {
        SCOPED_TRACE(::testing::Message() << size << " bytes");
        VideoHeader header;
        header.width = 77;  // a short read leaves the header as it was
        // With size 0 the pointer is null, so the length has to be checked before anything is
        // read.
        const bool read = parseHeader(size == 0 ? nullptr : bytes.data(), size, &header);
        EXPECT_EQ(read, size >= 24);
        // Both headers are written out and compared as bytes, which covers the fields a check of
        // `width` alone would miss.
        Bytes seen(24), expected(24);
        formatHeader(header, seen.data());
        VideoHeader untouched;
        untouched.width = 77;
        formatHeader(read ? whole : untouched, expected.data());
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(VideoTest, HeaderLimits) {
    struct Case {
        int16_t width, height, colorCount, frameCount;
        uint8_t soundMode;
        uint16_t soundLength;
        bool accepted;
        uint32_t offset;  // of the field at fault, when refused
    };
    // The offsets follow the header's layout: 12 sound length, 16 frame count, 18 width, 20
    // height, 22 colour count. 7 x 1 is refused although both sizes are in range, and 4 x 2
    // passes, since a picture needs at least 8 pixels. Mode 2 halves the longest sound, 16383
    // against 32767, and with mode 0 a length of 65535 does no harm. The last three rows fix the
    // order of the checks: width, colours, frames, sound.
    const Case cases[] = {
        {8, 1, 2, 1, 0, 0, true, 0},
        {320, 200, 256, 1, 0, 0, true, 0},
        {0, 10, 2, 1, 0, 0, false, 18},
        {321, 10, 2, 1, 0, 0, false, 18},
        {-8, 10, 2, 1, 0, 0, false, 18},
        {10, 0, 2, 1, 0, 0, false, 20},
        {10, 201, 2, 1, 0, 0, false, 20},
        {7, 1, 2, 1, 0, 0, false, 18},
        {4, 2, 2, 1, 0, 0, true, 0},
        {16, 16, 0, 1, 0, 0, true, 0},
        {16, 16, -1, 1, 0, 0, false, 22},
        {16, 16, 257, 1, 0, 0, false, 22},
        {16, 16, 2, 0, 0, 0, false, 16},
        {16, 16, 2, -5, 0, 0, false, 16},
        {16, 16, 2, 1, 1, 0, false, 12},
        {16, 16, 2, 1, 1, 1, true, 0},
        {16, 16, 2, 1, 1, 32767, true, 0},
        {16, 16, 2, 1, 1, 32768, false, 12},
        {16, 16, 2, 1, 2, 16383, true, 0},
        {16, 16, 2, 1, 2, 16384, false, 12},
        {16, 16, 2, 1, 7, 32767, true, 0},
        {16, 16, 2, 1, 0, 65535, true, 0},
        // Two fields outside: the first in the order of the checks is named.
        {0, 0, 300, 0, 2, 0, false, 18},
        {16, 16, 300, 0, 2, 0, false, 22},
        {16, 16, 2, 0, 2, 0, false, 16},
    };
    for (const Case& c : cases) {
        VideoHeader header =
            fixture::makeHeader(c.width, c.height, c.colorCount, c.soundMode, c.soundLength);
        // Set here because makeHeader leaves the count at zero, which is itself one of the cases.
        header.frameCount = c.frameCount;
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " colours " << c.colorCount << " frames "
                     << c.frameCount << " sound " << int{c.soundMode} << "/" << c.soundLength);
        EXPECT_EQ(headerWithinLimits(header), c.accepted);
        const HeaderProblem problem = findHeaderProblem(header);
        EXPECT_EQ(problem.found, !c.accepted);
        EXPECT_EQ(problem.offset, c.offset);
        // The reason is read in both cases, so an accepted header still needs a valid, empty
        // string.
        EXPECT_EQ(problem.reason[0] != '\0', !c.accepted);

        // A header outside the limits fails the open and holds nothing.
        if (!c.accepted) {
            fixture::freshRun();
            Bytes file(24);
            formatHeader(header, file.data());
            // A full palette and 4096 spare bytes follow, so the file cannot fail for being short
            // and the refusal comes from the header alone.
            file.resize(24 + (c.colorCount > 0 ? c.colorCount * 3 : 0) + 4096, 0);
            EXPECT_EQ(fixture::openVideoBytes(file), 0);
            EXPECT_FALSE(videoState.isOpen);
            EXPECT_STREQ(videoState.openProblem, problem.reason);
            EXPECT_EQ(headless::liveBlocks(), baseBlocks);
        }
    }
}

TEST_F(VideoTest, FortyByteVideoPlaysItsOneFrameForever) {
    const Bytes file = fortyByteVideo();
    ASSERT_EQ(file.size(), 40u);
    ASSERT_EQ(fixture::openVideoBytes(file), 1);
    // 24 header bytes plus 2 colours of 3 bytes.
    EXPECT_EQ(videoState.firstRecordOffset, 30u);
    int16_t w = 0, h = 0;
    ASSERT_TRUE(videoSize(&w, &h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 1);
    // With one frame each step wraps back to it, so the answer stays 0; the picture is checked
    // both in the frame buffer and at (100, 50) on the screen.
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(stepVideo(100, 50, 128), 0);
        EXPECT_EQ(
            Bytes(picturePixels(videoState.frameBuffer), picturePixels(videoState.frameBuffer) + 8),
            Bytes(8, 1));
        EXPECT_EQ(fixture::screenRect(100, 50, 8, 1), Bytes(8, 1));
    }
    EXPECT_EQ(fixture::dacEntries(0, 2), fixture::toDac({10, 20, 30, 200, 100, 40}));
}

TEST_F(VideoTest, FailedOpenHoldsNothingWhateverAllocationFails) {
    struct Case {
        uint8_t soundMode;
        bool expandedMemory;
    };
    const Case cases[] = {{0, false}, {0, true}, {1, false}, {2, false}, {2, true}};
    for (const Case& c : cases) {
        // 100 samples, the sound length given to the header below.
        Bytes silence(100, 0x80);
        std::vector<Bytes> records;
        const Bytes pixels = fixture::pattern(16 * 8, 3);
        Bytes sound = c.soundMode == 2   ? fixture::packedSoundPart(fixture::packSound(silence))
                      : c.soundMode != 0 ? fixture::rawSoundPart(silence)
                                         : Bytes{};
        records.push_back(fixture::join({fixture::keyFramePart(pixels), sound}));
        const Bytes file = fixture::videoFile(fixture::makeHeader(16, 8, 4, c.soundMode, 100),
                                              Bytes(12, 9), records);
        bool opened = false;
        // The first, second, third and later allocations are made to fail in turn, until n is past
        // the last one and the open succeeds. The bound of 40 only stops the loop if that does not
        // happen, which the check after it reports.
        for (int n = 1; !opened && n < 40; ++n) {
            SCOPED_TRACE(::testing::Message() << "sound " << int{c.soundMode} << " ems "
                                              << c.expandedMemory << " failing allocation " << n);
            fixture::freshRun();
            headless::setExpandedMemory(c.expandedMemory);
            headless::addFile("CLIP.ZTR", file);
            headless::failAllocation(n);
            const uint16_t frames = openVideo("CLIP.ZTR");
            // Turned off so that the steps and the close below run with allocation working again.
            headless::failAllocation(0);
            if (frames == 0) {
                EXPECT_FALSE(videoState.isOpen);
                EXPECT_EQ(headless::liveBlocks(), baseBlocks);
                EXPECT_EQ(headless::emsHandlesLive(), 0);
                // A failed open has to leave the same state as no video at all.
                EXPECT_EQ(stepVideo(0, 0, 128), -1);
            } else {
                opened = true;
                EXPECT_EQ(frames, 1);
                EXPECT_EQ(stepVideo(0, 0, 128), 0);
                closeVideo();
                EXPECT_EQ(headless::liveBlocks(), baseBlocks);
                EXPECT_EQ(headless::emsHandlesLive(), 0);
            }
        }
        EXPECT_TRUE(opened);
    }
}

TEST_F(VideoTest, ShortFilesFailTheOpen) {
    const Bytes file = fortyByteVideo();
    // Missing, a cut header, a cut palette.
    EXPECT_EQ(openVideo("NOSUCH.ZTR"), 0);
    // 0, 10 and 23 end inside the header; 24 and 29 end before the palette is complete at 30.
    for (size_t size : {size_t{0}, size_t{10}, size_t{23}, size_t{24}, size_t{29}}) {
        fixture::freshRun();
        EXPECT_EQ(fixture::openVideoBytes(Bytes(file.begin(), file.begin() + size)), 0) << size;
        EXPECT_EQ(headless::liveBlocks(), baseBlocks);
    }
    // 30 bytes: whole header and palette, no record yet: it opens, and the
    // step finds no record.
    fixture::freshRun();
    EXPECT_EQ(fixture::openVideoBytes(Bytes(file.begin(), file.begin() + 30)), 1);
    EXPECT_EQ(stepVideo(0, 0, 128), -2);
}

TEST_F(VideoTest, StepWithoutAVideoAnswersMinusOne) {
    EXPECT_EQ(stepVideo(0, 0, 128), -1);
    // Values no video here has, to show that a refused videoSize writes neither output.
    int16_t w = 77, h = 88;
    EXPECT_FALSE(videoSize(&w, &h));
    EXPECT_EQ(w, 77);
    EXPECT_EQ(h, 88);
    closeVideo();  // harmless when nothing is open
    EXPECT_EQ(stepVideo(0, 0, 128), -1);
}

TEST_F(VideoTest, FramesWrapAndATruncatedLastRecordIsSkipped) {
    const Bytes a = fixture::pattern(64, 1), b = fixture::pattern(64, 2),
                c = fixture::pattern(64, 3);
    Bytes file = fixture::videoFile(
        fixture::makeHeader(16, 4, 0), {},
        {fixture::keyFramePart(a), fixture::keyFramePart(b), fixture::keyFramePart(c)});
    file.resize(file.size() - 3);  // the file ends inside the last record
    // The open answers the header's count of 3; the cut in the third record only shows at its
    // step.
    ASSERT_EQ(fixture::openVideoBytes(file), 3);
    EXPECT_EQ(videoState.firstRecordOffset, 24u);  // no palette
    // A step that answers -2 still moves on: the one after it starts again at frame 0, and the
    // second round repeats the first.
    const int16_t expected[] = {0, 1, -2, 0, 1, -2, 0};
    for (int16_t want : expected) {
        // Read before the step, since a failed step has to leave the old picture standing.
        const Bytes screenBefore = fixture::screenRect(0, 0, 16, 4);
        EXPECT_EQ(stepVideo(0, 0, 128), want);
        if (want == -2) {
            EXPECT_EQ(fixture::screenRect(0, 0, 16, 4), screenBefore);  // nothing drawn
        }
        if (want == 0) {
            EXPECT_EQ(fixture::screenRect(0, 0, 16, 4), a);
        }
        if (want == 1) {
            EXPECT_EQ(fixture::screenRect(0, 0, 16, 4), b);
        }
    }
    EXPECT_EQ(headless::paletteWrites(), 0);  // colorCount 0 outputs no entry
}

TEST_F(VideoTest, RewindRestartsFromARefilledPicture) {
    // Frame 0 changes the first pixel only, so the rest shows the fill colour:
    // 255 with a transparent colour, else 0. Frame 1 changes a second pixel.
    for (uint8_t transparent : {uint8_t{0}, uint8_t{3}}) {
        fixture::freshRun();
        // The masks are computed against a zero picture, but they carry only the changed pixels,
        // so a fill of 255 shows through all the others. 32 pixels give 4 mask bytes, above the 2
        // that a raw mask must exceed.
        const Bytes blank(16 * 2, 0);
        Bytes first = blank;
        first[0] = 7;
        Bytes second = first;
        second[5] = 9;
        const Bytes file = fixture::videoFile(
            fixture::makeHeader(16, 2, 0, 0, 0, 0, transparent), {},
            {fixture::changePart(fixture::plainChange(blank, first), fixture::MaskForm::Raw,
                                 fixture::ChangeForm::Raw),
             fixture::changePart(fixture::plainChange(first, second), fixture::MaskForm::Raw,
                                 fixture::ChangeForm::Raw)});
        ASSERT_EQ(fixture::openVideoBytes(file), 2);
        const uint8_t fill = transparent != 0 ? 255 : 0;
        Bytes shown(32, fill);
        shown[0] = 7;
        EXPECT_EQ(stepVideo(0, 0, 128), 0);
        EXPECT_EQ(fixture::screenRect(0, 0, 16, 2), shown);
        EXPECT_EQ(stepVideo(0, 0, 128), 1);
        shown[5] = 9;
        EXPECT_EQ(fixture::screenRect(0, 0, 16, 2), shown);

        // Back to frame 0: the picture is filled again and frame 0 drawn whole.
        rewindVideo();
        // Drawn at x 40, a place not used yet, so pixels left at x 0 cannot stand in for a whole
        // redraw.
        EXPECT_EQ(stepVideo(40, 0, 128), 0);
        // Pixel 5 was 9 after frame 1; it shows the fill again only if the rewind refilled the
        // picture.
        shown[5] = fill;
        EXPECT_EQ(fixture::screenRect(40, 0, 16, 2), shown);
        closeVideo();
    }
}

TEST_F(VideoTest, PaletteIsSentOnceByTheFirstStep) {
    ASSERT_EQ(fixture::openVideoBytes(fortyByteVideo()), 1);
    stepVideo(0, 0, 128);
    const int writes = headless::paletteWrites();
    // Two colours of three components each.
    EXPECT_EQ(writes, 6);
    stepVideo(0, 0, 128);
    rewindVideo();
    stepVideo(0, 0, 128);
    EXPECT_EQ(headless::paletteWrites(), writes);
}

TEST_F(VideoTest, ExpandedMemoryAndReadAheadPlayTheSame) {
    std::vector<Bytes> records;
    std::vector<Bytes> pictures;
    for (int i = 0; i < 5; ++i) {
        // Runs of equal pixels, so that a packed picture fits its buffer.
        Bytes picture(320 * 200);
        // The term i * 11 makes the five pictures differ from each other in every pixel, so a
        // stale or wrong frame cannot match.
        for (size_t p = 0; p < picture.size(); ++p)
            picture[p] = static_cast<uint8_t>(i * 11 + p / 4);
        pictures.push_back(picture);
        records.push_back(fixture::keyFramePart(pictures.back()));
    }
    const Bytes file = fixture::videoFile(fixture::makeHeader(320, 200, 0), {}, records);
    ASSERT_GT(file.size(), 65536u * 2);  // crosses chunks and refills
    for (bool ems : {false, true}) {
        fixture::freshRun();
        headless::setExpandedMemory(ems);
        ASSERT_EQ(fixture::openVideoBytes(file), 5);
        // Each pass must really use its own storage, or the two would test the same path.
        EXPECT_EQ(videoStream.storageMode,
                  ems ? StorageMode::ExpandedMemory : StorageMode::ReadAhead);
        // Seven steps over five frames go past the end once, so reading has to restart at the
        // first record in both storage modes.
        for (int step = 0; step < 7; ++step) {
            EXPECT_EQ(stepVideo(0, 0, 128), step % 5);
            EXPECT_EQ(fixture::screenRect(0, 0, 320, 200), pictures[step % 5])
                << "ems " << ems << " step " << step;
        }
        closeVideo();
    }
}

}  // namespace
}  // namespace zoe
