// Frame decoding: the record kinds, the three drawing paths, remapping, and
// the refusal of malformed records.
#include <gtest/gtest.h>

#include <random>

#include "display/picture.h"
#include "platform/headless/headless.h"
#include "stream/videostream.h"
#include "tests/support/play_support.h"
#include "video/record.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using fixture::Bytes;
using fixture::ChangeForm;
using fixture::MaskForm;

class DecodeTest : public fixture::PlayTest {
protected:
    // Copies the pixels out of the open video's frame buffer, without the picture head, so that a
    // later step cannot alter what a test compares. The size comes from the header of the open
    // video.
    static Bytes frameBufferPixels() {
        const uint8_t* p = picturePixels(videoState.frameBuffer);
        return Bytes(p, p + videoState.header.width * videoState.header.height);
    }
};

// Pictures that differ in scattered pixels.
Bytes changed(const Bytes& from, int seed) {
    Bytes to = from;
    // The seed sets both the first pixel and the distance between changes: seed 1 touches pixels
    // 1, 5, 9 and so on, and adds 18 to each, wrapping at 256.
    for (size_t i = static_cast<size_t>(seed) % 5; i < to.size(); i += 3 + seed % 4)
        to[i] = static_cast<uint8_t>(to[i] + 17 + seed);
    return to;
}

TEST_F(DecodeTest, ChangeFrameTakesTheDirectPathOnlyAtNaturalSizeAndWidthsOfEight) {
    struct Case {
        int16_t width;
        int16_t zoom;
        bool direct;
    };
    // Zoom 128 is natural size and 256 is double. 12 and 100 are not multiples of 8, and 16 at
    // zoom 256 needs scaling, so those three must go through the frame buffer.
    const Case cases[] = {
        {16, 128, true}, {160, 128, true}, {12, 128, false}, {100, 128, false}, {16, 256, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " zoom " << c.zoom);
        fixture::freshRun();
        // With three rows, 12 x 3 = 36 pixels give 4 mask bytes covering 32, and 100 x 3 = 300
        // give 37 covering 296. Both leave four pixels uncovered, while the widths of 16 and 160
        // leave none.
        const int16_t height = 3;
        const Bytes a = fixture::pattern(c.width * height, 1);
        const Bytes b = changed(a, 1);
        ASSERT_EQ(
            fixture::openVideoBytes(fixture::videoFile(
                fixture::makeHeader(c.width, height, 0), {},
                {fixture::keyFramePart(a),
                 fixture::changePart(fixture::plainChange(a, b), MaskForm::Raw, ChangeForm::Raw)})),
            2);
        // The key frame comes first; its pixels are what the change frame is laid over.
        EXPECT_EQ(stepVideo(10, 20, c.zoom), 0);
        EXPECT_EQ(stepVideo(10, 20, c.zoom), 1);
        // The plain kind covers (width * height) / 8 bytes of mask; the
        // uncovered last pixels keep their values.
        Bytes expected = b;
        for (size_t i = (expected.size() / 8) * 8; i < expected.size(); ++i) expected[i] = a[i];
        // This tells the two paths apart: on the direct path the change bytes go only to the
        // screen, and the frame buffer still holds the key frame.
        EXPECT_EQ(frameBufferPixels(), c.direct ? a : expected);
        if (c.zoom == 128) {
            EXPECT_EQ(fixture::screenRect(10, 20, c.width, height), expected);
        } else {
            // Every source pixel a 2 x 2 block.
            const Bytes shown = fixture::screenRect(10, 20, c.width * 2, height * 2);
            for (int y = 0; y < height * 2; ++y) {
                for (int x = 0; x < c.width * 2; ++x) {
                    ASSERT_EQ(shown[y * c.width * 2 + x], expected[(y / 2) * c.width + x / 2])
                        << x << "," << y;
                }
            }
        }
        closeVideo();
    }
}

TEST_F(DecodeTest, KeyRowCopyAndFirstFramesGoThroughTheFrameBuffer) {
    const int16_t w = 16, h = 4;
    // The opened video starts from a picture of zeros, so the change from blank to a is enough to
    // bring out all of a, without a key frame before it.
    const Bytes blank(w * h, 0);
    const Bytes a = fixture::pattern(w * h, 5);
    const Bytes b = changed(a, 2);
    const Bytes c = changed(b, 3);
    const Bytes d = fixture::pattern(w * h, 40, 3);
    const std::vector<Bytes> records = {
        // Frame 0 is a change frame: applied to the filled picture.
        fixture::changePart(fixture::plainChange(blank, a), MaskForm::Packed, ChangeForm::Packed),
        fixture::changePart(fixture::rowCopyChange(a, b, w), MaskForm::Raw, ChangeForm::Raw, true),
        fixture::keyFramePart(c), fixture::keyFramePart(d, true),  // the kind word 2, then 1
    };
    ASSERT_EQ(
        fixture::openVideoBytes(fixture::videoFile(fixture::makeHeader(w, h, 0), {}, records)), 4);
    for (int16_t i = 0; i < 4; ++i) {
        // Each record builds on the one before, so an error in one frame would also show in the
        // change frames that follow it.
        const Bytes& want = i == 0 ? a : i == 1 ? b : i == 2 ? c : d;
        // Frame buffer and screen agree after each of these frames.
        EXPECT_EQ(stepVideo(0, 0, 128), i);
        EXPECT_EQ(frameBufferPixels(), want) << "frame " << i;
        EXPECT_EQ(fixture::screenRect(0, 0, w, h), want) << "frame " << i;
    }
}

TEST_F(DecodeTest, EveryMaskAndChangeByteFormDecodesTheSame) {
    const int16_t w = 24, h = 5;
    const Bytes a = fixture::pattern(w * h, 9, 7);
    // Rows 1 to 3 change whole, so that the mask packs smaller than it is
    // (a packed mask has only a few bytes more room than a raw one).
    Bytes b = a;
    // At least 1 is added to each pixel from 24 to 95, so all of them differ from a, while the
    // first and last rows stay equal. In the plain kind that is 3 zero mask bytes, 9 full ones and
    // 3 zero ones.
    for (int i = w; i < 4 * w; ++i) b[i] = static_cast<uint8_t>(a[i] + 1 + i % 3);
    const MaskForm masks[] = {MaskForm::Raw, MaskForm::Packed};
    const ChangeForm bytes[] = {ChangeForm::Raw, ChangeForm::Packed};
    for (MaskForm m : masks) {
        for (ChangeForm f : bytes) {
            // Both kinds lead from the same a to the same b, so all eight combinations can be
            // checked against one picture.
            for (bool rowCopy : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "packed mask " << (m == MaskForm::Packed) << " packed bytes "
                             << (f == ChangeForm::Packed) << " row copy " << rowCopy);
                fixture::freshRun();
                const fixture::Change change =
                    rowCopy ? fixture::rowCopyChange(a, b, w) : fixture::plainChange(a, b);
                ASSERT_EQ(
                    fixture::openVideoBytes(fixture::videoFile(
                        fixture::makeHeader(w, h, 0), {},
                        {fixture::keyFramePart(a), fixture::changePart(change, m, f, rowCopy)})),
                    2);
                stepVideo(0, 0, 128);
                EXPECT_EQ(stepVideo(0, 0, 128), 1);
                EXPECT_EQ(fixture::screenRect(0, 0, w, h), b);
                closeVideo();
            }
        }
    }
    // Absent change bytes: a mask of zero bytes changes nothing.
    fixture::freshRun();
    // With a and a there is no difference to record, so the mask is all zero and the change bytes
    // can be left out altogether.
    ASSERT_EQ(
        fixture::openVideoBytes(fixture::videoFile(
            fixture::makeHeader(w, h, 0), {},
            {fixture::keyFramePart(a),
             fixture::changePart(fixture::plainChange(a, a), MaskForm::Raw, ChangeForm::Absent)})),
        2);
    stepVideo(0, 0, 128);
    EXPECT_EQ(stepVideo(0, 0, 128), 1);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), a);
}

// Raw masks and change bytes are used in place in the read-ahead buffer; one
// that a later read of its record refills over must have been kept. The
// refill comes 65500 bytes after the first record (the first step seeks
// there): filler records put it inside the change bytes that follow a raw
// mask, and inside the sound part that follows raw change bytes, and more
// records follow, so that the refill fills the whole buffer.
TEST_F(DecodeTest, FieldsUsedInPlaceSurviveARefillLaterInTheirRecord) {
    // 64 x 32 pixels take 256 mask bytes, which makes the target record long enough to aim a
    // refill at one particular field.
    const int16_t w = 64, h = 32;
    const uint16_t soundLength = 101;
    // Eight equal pixels in a row give the packer runs to work on, and 50 values keep neighbouring
    // runs different.
    Bytes a(w * h);  // runs of eight, so that its key frame packs
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i / 8 % 50);
    const Bytes b = changed(a, 2);
    const fixture::Change change = fixture::plainChange(a, b);
    const Bytes sound = fixture::rawSoundPart(Bytes(soundLength, 0x80));
    const Bytes key = fixture::keyFramePart(a);
    const Bytes target = fixture::changePart(change, MaskForm::Raw, ChangeForm::Raw);
    const Bytes idle = fixture::noChangePart();
    const Bytes empty =
        fixture::changePart(fixture::plainChange(a, a), MaskForm::Raw, ChangeForm::Absent);
    // The change bytes start after the mask's length word, the 256 mask bytes and their own length
    // word: 2 + 256 + 2 = 260.
    const size_t changesAt = 2 + change.mask.size() + 2;
    struct Case {
        const char* what;
        size_t from, to;  // where in the target record the refill may fall
    };
    // The + 1 puts the refill behind the first byte of the field, so that the read of this field
    // is split by it while the field before is already in use.
    const Case cases[] = {
        {"change bytes after a raw mask", changesAt + 1, target.size()},
        {"sound part after raw change bytes", target.size() + 1, target.size() + soundLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fillers: `idle` and `empty` records (with their sound parts) adding
        // up to put the refill at an offset in [from, to) of the target.
        const size_t idleBytes = idle.size() + sound.size(),
                     emptyBytes = empty.size() + sound.size();
        // The first record, with its sound part, comes before any filler. Taking it off the 65500
        // leaves a distance counted from the first filler.
        const size_t before = key.size() + sound.size();
        size_t idles = 0, empties = 0;
        bool found = false;
        // Looks for a mix of the two filler sizes that brings the refill into [from, to). For each
        // number of empty records it takes as many idle ones as fit; if the remainder misses the
        // range, one more empty record shifts it.
        for (empties = 0; empties < 200 && !found; ++empties) {
            const size_t used = before + empties * emptyBytes;
            // Stops before the subtraction below could go under zero: past this check rest is at
            // least c.to, which is more than c.from.
            if (used + c.to > 65500) break;
            const size_t rest = 65500 - used;  // the refill's offset from the first filler
            // Rounding down leaves an offset of at least c.from and less than c.from + idleBytes,
            // so only the upper bound can fail.
            idles = (rest - c.from) / idleBytes;
            const size_t offset = rest - idles * idleBytes;
            found = offset >= c.from && offset < c.to;
            // Leaves before the loop adds one to empties, which has to keep the number that gave
            // the match.
            if (found) break;
        }
        ASSERT_TRUE(found);
        std::vector<Bytes> records;
        // Each record must carry a sound part, as the header declares one of soundLength bytes;
        // the fillers were measured with it too.
        auto add = [&](const Bytes& part) {
            Bytes r = part;
            r.insert(r.end(), sound.begin(), sound.end());
            records.push_back(r);
        };
        add(key);
        for (size_t k = 0; k < empties; ++k) add(empty);
        for (size_t k = 0; k < idles; ++k) add(idle);
        add(target);
        // Taken before the trailing records are added, so it names the target, and it is also the
        // frame number that its step returns.
        const size_t targetIndex = records.size() - 1;
        // A whole buffer's worth after it, so that the refill overwrites
        // every byte of the buffer.
        for (size_t k = 0; k < 65500 / emptyBytes + 1; ++k) add(empty);
        fixture::freshRun();
        // Without expanded memory the stream uses the read-ahead buffer, the storage mode this
        // test is about; the check after opening makes sure of it.
        headless::setExpandedMemory(false);
        ASSERT_NE(fixture::openVideoBytes(fixture::videoFile(
                      fixture::makeHeader(w, h, 0, 1, soundLength, 8000), {}, records)),
                  0);
        ASSERT_EQ(videoStream.storageMode, StorageMode::ReadAhead);
        // Plays the key frame and all the fillers, which change no pixels, so the screen must
        // still show a when the target's turn comes.
        for (size_t k = 0; k < targetIndex; ++k)
            ASSERT_EQ(stepVideo(0, 0, 128), static_cast<int16_t>(k));
        EXPECT_EQ(fixture::screenRect(0, 0, w, h), a);
        EXPECT_EQ(stepVideo(0, 0, 128), static_cast<int16_t>(targetIndex));
        // If the refill had overwritten the mask or change bytes before they were applied, pixels
        // of b would be wrong here.
        EXPECT_EQ(fixture::screenRect(0, 0, w, h), b);
        closeVideo();
    }
}

TEST_F(DecodeTest, NoChangeRecordDrawsNothingAnywhere) {
    const Bytes a = fixture::pattern(64, 3);
    ASSERT_EQ(fixture::openVideoBytes(
                  fixture::videoFile(fixture::makeHeader(16, 4, 0), {},
                                     {fixture::keyFramePart(a), fixture::noChangePart()})),
              2);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    // The second step is sent to another place and another zoom. Nothing may appear there, not
    // even the picture as it stands, and the old place must keep its pixels.
    EXPECT_EQ(stepVideo(100, 100, 256), 1);
    EXPECT_EQ(fixture::screenRect(0, 0, 16, 4), a);
    EXPECT_EQ(fixture::screenRect(100, 100, 32, 8), Bytes(32 * 8, 0));
}

// Plays a raw key frame part and two changes, one with packed change bytes and one with raw ones,
// so that pixel bytes are remapped on each of these routes.
TEST_F(DecodeTest, ColourMapRemapsPixelBytesButNeverTheMask) {
    const int16_t w = 16, h = 4;
    const Bytes a = fixture::pattern(w * h, 0);
    const Bytes b = changed(a, 1);
    const Bytes c = fixture::pattern(w * h, 100, 2);
    ASSERT_EQ(
        fixture::openVideoBytes(fixture::videoFile(
            fixture::makeHeader(w, h, 0), {},
            {fixture::keyFramePart(a),
             fixture::changePart(fixture::plainChange(a, b), MaskForm::Raw, ChangeForm::Packed),
             fixture::changePart(fixture::plainChange(b, c), MaskForm::Packed, ChangeForm::Raw)})),
        3);
    uint8_t map[256];
    // The map is its own inverse, so a pixel remapped twice would come out unmapped and fail. A
    // remapped mask would fail as well: 0x00 would turn into 0xFF and change all eight pixels.
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(255 - i);
    std::copy(std::begin(map), std::end(map), videoState.colorMap);
    videoState.colorMapOn = true;
    auto mapped = [&](const Bytes& pixels) {
        Bytes out = pixels;
        // The expected screen is each whole picture mapped once, including the pixels that a
        // change frame leaves as earlier frames drew them.
        for (uint8_t& p : out) p = map[p];
        return out;
    };
    stepVideo(0, 0, 128);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), mapped(a));
    stepVideo(0, 0, 128);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), mapped(b));
    stepVideo(0, 0, 128);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), mapped(c));
}

TEST_F(DecodeTest, ShortKeyFrameLeavesTheRestOfThePictureAsItWas) {
    // The second key frame declares only the first half of the pixels: the
    // other half keeps frame 0's pixels, remapped once, not twice.
    const int16_t w = 16, h = 4;
    const Bytes a = fixture::pattern(w * h, 10);
    // 32 of the 64 pixels, so the key frame is well formed but stops in the middle of the picture.
    const Bytes half = fixture::pattern(w * h / 2, 200);
    ASSERT_EQ(fixture::openVideoBytes(
                  fixture::videoFile(fixture::makeHeader(w, h, 0), {},
                                     {fixture::keyFramePart(a), fixture::keyFramePart(half)})),
              2);
    // Each pass through this map adds 1, so a kept pixel that was remapped again would be 2 above
    // its value in a and not 1.
    for (int i = 0; i < 256; ++i) videoState.colorMap[i] = static_cast<uint8_t>(i + 1);
    videoState.colorMapOn = true;
    stepVideo(0, 0, 128);
    EXPECT_EQ(stepVideo(0, 0, 128), 1);
    Bytes expected(w * h);
    for (int i = 0; i < w * h; ++i)
        expected[i] = static_cast<uint8_t>((i < w * h / 2 ? half[i] : a[i]) + 1);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), expected);
}

// Little-endian words and bytes, for records written by hand.
Bytes words(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        // The low byte goes first, so 0x8006 becomes 06 80. Both casts drop the higher bits, which
        // lets 0xFFFF be given as an int.
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

TEST_F(DecodeTest, MalformedRecordsAreRefusedAndReadThrough) {
    // 16 x 4 pixels: frameSize 76, maskSize 12, the mask covers 8 bytes.
    // Every record carries a packed sound block of 8 samples (S at most 16).
    const int16_t w = 16, h = 4;
    const Bytes a = fixture::pattern(w * h, 1);
    const Bytes c = fixture::pattern(w * h, 50, 3);
    const Bytes sound = fixture::packedSoundPart(fixture::packSound(Bytes(8, 0x40)));
    // Eight full bytes set all 64 bits, one for each pixel, so exactly 64 change bytes are needed;
    // the cases with 63 are one short.
    const Bytes fullMask(8, 0xFF);
    const Bytes packedFullMask = fixture::packed(fullMask);
    const Bytes packed63 = fixture::packed(Bytes(63, 5));
    struct Case {
        const char* what;
        Bytes picturePart;
    };
    // A key frame starts with the word 1 and a row copy with 2, followed by a field length; a
    // plain change starts straight with its mask length. 0x8000 in that length marks a packed
    // mask, and 0xFFFF marks packed change bytes whose length follows. Cases about buffers go just
    // past the room, such as 13 for a mask room of 12 or 77 for a frame room of 76; the row copy
    // uses 20.
    const Case cases[] = {
        {"key frame longer than its buffer", fixture::join({words({1, 77}), Bytes(77, 0x00)})},
        {"key frame cut inside its head", fixture::join({words({1, 3}), Bytes{64, 0, 0}})},
        {"key frame declaring more than the picture",
         fixture::join({words({1, 6, 65, 2}), Bytes{0xC0, 7}})},
        {"key frame codes passing their length",
         fixture::join({words({1, 6, 8, 2}), Bytes{0x89, 7}})},
        {"key frame codes short of their length",
         fixture::join({words({1, 6, 32, 2}), Bytes{0x87, 7}})},
        {"raw mask longer than its buffer", fixture::join({words({13}), Bytes(13, 0), words({0})})},
        {"raw mask short of the picture", fixture::join({words({7}), Bytes(7, 0), words({0})})},
        {"packed mask field longer than its buffer",
         fixture::join({words({0x8000 | 13}), Bytes(13, 0), words({0})})},
        {"packed mask declaring more than its buffer",
         fixture::join({words({0x8006, 13, 2}), Bytes{0x8C, 0}, words({0})})},
        {"packed mask short of the picture",
         fixture::join({words({0x8006, 7, 2}), Bytes{0x86, 0}, words({0})})},
        {"packed mask with cut codes",
         fixture::join({words({0x8005, 8, 2}), Bytes{0x08}, words({0})})},
        {"set bits above the raw change bytes",
         fixture::join({words({8}), fullMask, words({63}), Bytes(63, 5)})},
        {"set bits above the packed change bytes",
         fixture::join({words({static_cast<int>(0x8000 | packedFullMask.size())}), packedFullMask,
                        words({0xFFFF, static_cast<int>(packed63.size())}), packed63})},
        {"set bits and no change bytes", fixture::join({words({8}), fullMask, words({0})})},
        {"raw change bytes longer than their buffer",
         fixture::join({words({8}), fullMask, words({77}), Bytes(77, 5)})},
        {"packed change bytes field longer than its buffer",
         fixture::join({words({8}), fullMask, words({0xFFFF, 77}), Bytes(77, 5)})},
        {"packed change bytes declaring more than their buffer",
         fixture::join({words({8}), fullMask, words({0xFFFF, 6, 77, 2}), Bytes{0xCC, 5}})},
        {"packed change bytes with malformed codes",
         fixture::join({words({8}), fullMask, words({0xFFFF, 6, 64, 2}), Bytes{0x7F, 5}})},
        {"row copy with a raw mask longer than its buffer",
         fixture::join({words({2, 20}), Bytes(20, 0), words({0})})},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.what);
        fixture::freshRun();
        // The sound driver is switched on so that the blocks played can be counted below; that is
        // how the test sees that a refused picture does not silence its sound.
        headless::setSoundDriver(true);
        // The bad record stands between two good key frames: the first gives a picture that must
        // survive, the last shows whether the reader found the right place again.
        const std::vector<Bytes> records = {
            fixture::join({fixture::keyFramePart(a), sound}),
            fixture::join({bad.picturePart, sound}),
            fixture::join({fixture::keyFramePart(c), sound}),
        };
        ASSERT_EQ(fixture::openVideoBytes(
                      fixture::videoFile(fixture::makeHeader(w, h, 0, 2, 8), {}, records)),
                  3);
        EXPECT_EQ(stepVideo(0, 0, 128), 0);
        // A refused record returns -2 but still uses up its frame number, which is why the next
        // step returns 2 and not 1.
        EXPECT_EQ(stepVideo(0, 0, 128), -2);
        EXPECT_EQ(fixture::screenRect(0, 0, w, h), a);  // nothing drawn
        // The stream stayed in step: the next record is read as it should be.
        EXPECT_EQ(stepVideo(0, 0, 128), 2);
        EXPECT_EQ(fixture::screenRect(0, 0, w, h), c);
        ASSERT_EQ(headless::queuedBlocks().size(), 3u);  // the refused record's sound still plays
        // The middle block is the one from the refused record; its samples must come out whole, so
        // the reader must have found the end of the faulty picture part.
        EXPECT_EQ(headless::queuedBlocks()[1].samples, Bytes(8, 0x40));
        closeVideo();
    }

    // A packed sound block longer than its buffer refuses the record too.
    fixture::freshRun();
    // Here the picture part is a good key frame and only the sound block, 17 bytes for a room of
    // 16, is at fault. The screen must still show a afterwards, so nothing of the picture may be
    // shown before the sound has been read.
    const std::vector<Bytes> records = {
        fixture::join({fixture::keyFramePart(a), sound}),
        fixture::join({fixture::keyFramePart(c), words({17}), Bytes(17, 0x90)}),
        fixture::join({fixture::keyFramePart(c), sound}),
    };
    ASSERT_EQ(fixture::openVideoBytes(
                  fixture::videoFile(fixture::makeHeader(w, h, 0, 2, 8), {}, records)),
              3);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    EXPECT_EQ(stepVideo(0, 0, 128), -2);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), a);
    EXPECT_EQ(stepVideo(0, 0, 128), 2);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), c);
}

TEST_F(DecodeTest, DeferredDrawingLeavesTheScreenAsEveryStepDrawnWould) {
    // Every kind of record, the direct path among them, over two wraps of
    // the pass (whose first record draws nothing on the refilled frame
    // buffer), with drawing deferred over every span of steps.
    struct Case {
        const char* what;
        int16_t width, zoom;
    };
    const Case cases[] = {{"straight onto the screen", 16, 128},
                          {"through the frame buffer", 12, 128},
                          {"through the scaler", 16, 256}};
    const int16_t x = 20, y = 30;
    // Eight records and 17 steps: steps 0 to 7 are the first pass, 8 to 15 the second, and step 16
    // is the first of a third. Steps 8 and 16 therefore cross the wrap.
    const int steps = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t w = c.width, h = 4;
        std::vector<Bytes> p;
        // Each picture has its own start and step, so that two of them are not mistaken for each
        // other on the screen.
        for (int i = 0; i < 5; ++i) p.push_back(fixture::pattern(w * h, 7 * i + 1, 3 + i));
        // The row copy kind works only on widths that are multiples of 8, so at width 12 the same
        // change is written as a plain one.
        const bool rows = w % 8 == 0;
        const Bytes file = fixture::videoFile(
            fixture::makeHeader(w, h, 0), {},
            {fixture::noChangePart(), fixture::keyFramePart(p[0]),
             fixture::changePart(fixture::plainChange(p[0], p[1]), MaskForm::Raw, ChangeForm::Raw),
             fixture::noChangePart(),
             rows ? fixture::changePart(fixture::rowCopyChange(p[1], p[2], w), MaskForm::Packed,
                                        ChangeForm::Packed, true)
                  : fixture::changePart(fixture::plainChange(p[1], p[2]), MaskForm::Packed,
                                        ChangeForm::Packed),
             fixture::changePart(fixture::plainChange(p[2], p[3]), MaskForm::Raw, ChangeForm::Raw),
             fixture::keyFramePart(p[4], true),
             fixture::changePart(fixture::plainChange(p[4], p[0]), MaskForm::Packed,
                                 ChangeForm::Raw)});
        // Keeps the whole screen after each step with drawing never deferred. All runs below are
        // held against this list, and pixels outside the picture count too.
        std::vector<Bytes> shown;
        fixture::freshRun();
        ASSERT_EQ(fixture::openVideoBytes(file), 8);
        for (int s = 0; s < steps; ++s) {
            ASSERT_GE(stepVideo(x, y, c.zoom), 0);
            shown.push_back(fixture::screenRect(0, 0, 320, 200));
        }
        closeVideo();
        // Tries each span with from before resume, 136 for each case. Deferral begins at step 1 at
        // the earliest, so step 0 is always drawn.
        for (int from = 1; from < steps; ++from) {
            for (int resume = from + 1; resume <= steps; ++resume) {
                SCOPED_TRACE(::testing::Message() << "deferred from " << from << " to " << resume);
                fixture::freshRun();
                ASSERT_EQ(fixture::openVideoBytes(file), 8);
                for (int s = 0; s < steps; ++s) {
                    if (s == from) deferDrawing();
                    // Drawing resumes before the step is taken, so the screen first catches up
                    // with step s - 1, and step s is then drawn in the normal way.
                    if (s == resume) {
                        ASSERT_TRUE(resumeDrawing(x, y, c.zoom));
                    }
                    ASSERT_GE(stepVideo(x, y, c.zoom), 0);
                    // Inside the span the screen is allowed to lag behind, so it is compared only
                    // before the deferral and from the resumed step on.
                    if (s < from || s >= resume) {
                        ASSERT_EQ(fixture::screenRect(0, 0, 320, 200), shown[s]) << "step " << s;
                    }
                }
                // When resume equals steps the loop ends before it is reached, so the drawing
                // still owed is asked for here, after the last step.
                if (resume == steps) {
                    ASSERT_TRUE(resumeDrawing(x, y, c.zoom));
                }
                ASSERT_EQ(fixture::screenRect(0, 0, 320, 200), shown[steps - 1]);
                closeVideo();
            }
        }
    }
}

TEST_F(DecodeTest, DeferredDrawingDrawsNothingUntilTheScreenNeedsIt) {
    const int16_t w = 16, h = 4;
    const Bytes a = fixture::pattern(w * h, 1), b = fixture::pattern(w * h, 2, 3),
                c = fixture::pattern(w * h, 3, 5), d = fixture::pattern(w * h, 4, 7);
    // Record 3 is a key frame whose codes stop short of its length: its
    // first pixels are unpacked into the frame buffer, and it is refused.
    const Bytes file = fixture::videoFile(
        fixture::makeHeader(w, h, 0), {},
        {fixture::keyFramePart(a), fixture::keyFramePart(b), fixture::keyFramePart(c),
         fixture::join({words({1, 6, 32, 2}), Bytes{0x87, 7}}), fixture::keyFramePart(d)});
    ASSERT_EQ(fixture::openVideoBytes(file), 5);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    deferDrawing();
    EXPECT_EQ(stepVideo(0, 0, 128), 1);
    EXPECT_EQ(stepVideo(0, 0, 128), 2);
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), a);  // both pictures wait
    EXPECT_TRUE(resumeDrawing(0, 0, 128));
    // Only the newest of the waiting pictures has to reach the screen; b, which c replaced, is
    // never shown.
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), c);
    // Refused with the screen up to date: nothing is lost.
    deferDrawing();
    // At this point the screen already shows c, so the refusal spoils no picture still to be
    // drawn, and the next key frame makes the frame buffer whole again.
    EXPECT_EQ(stepVideo(0, 0, 128), -2);
    EXPECT_EQ(stepVideo(0, 0, 128), 4);
    EXPECT_TRUE(resumeDrawing(0, 0, 128));
    EXPECT_EQ(fixture::screenRect(0, 0, w, h), d);
    closeVideo();

    // Refused while the screen still owes c: the frame buffer no longer
    // holds it.
    ASSERT_EQ(fixture::openVideoBytes(file), 5);
    EXPECT_EQ(stepVideo(0, 0, 128), 0);
    deferDrawing();
    EXPECT_EQ(stepVideo(0, 0, 128), 1);
    EXPECT_EQ(stepVideo(0, 0, 128), 2);
    EXPECT_EQ(stepVideo(0, 0, 128), -2);
    // False reports that the screen could not be brought up to date. Drawing is switched back on
    // all the same, so later steps are not held back.
    EXPECT_FALSE(resumeDrawing(0, 0, 128));
    EXPECT_TRUE(videoState.drawing);
}

TEST_F(DecodeTest, ReadRecordGivesThePartsAndNamesEveryFaultInOrder) {
    // 16 x 4 pixels: frameSize 76, maskSize 12; packed sound of 8 samples
    // (S at most 16). Record 0 is well formed; record 1 has a mask, change
    // bytes and a sound block each too long for its buffer; record 2 is cut
    // inside its kind word.
    const int16_t w = 16, h = 4;
    const Bytes a = fixture::pattern(w * h, 1), b = changed(a, 1);
    const Bytes sound = fixture::packedSoundPart(fixture::packSound(Bytes(8, 0x40)));
    const Bytes good = fixture::join(
        {fixture::changePart(fixture::plainChange(a, b), MaskForm::Packed, ChangeForm::Raw),
         sound});
    // The three fields start at 0, 2 + 13 = 15 and 15 + 2 + 77 = 94 within the record; the
    // expected offsets below are these sums.
    const Bytes bad = fixture::join(
        {words({13}), Bytes(13, 0), words({77}), Bytes(77, 5), words({17}), Bytes(17, 0x90)});
    // The last record is a single zero byte, one short of the two that a kind word takes.
    const Bytes file = fixture::videoFile(fixture::makeHeader(w, h, 0, 2, 8), {}, {good, bad, {0}});
    fixture::freshRun();
    ASSERT_EQ(fixture::openVideoBytes(file), 3);
    const uint32_t first = videoState.firstRecordOffset;

    RecordRead r;
    // Calls the reader directly, without stepping, so nothing here depends on drawing. Each call
    // goes on from where the one before stopped, so the order of the three calls matters.
    EXPECT_TRUE(readRecord(&r));
    EXPECT_EQ(r.kind, RecordKind::Change);
    EXPECT_EQ(r.maskForm, FieldForm::Packed);
    EXPECT_EQ(r.changeForm, FieldForm::Raw);
    // Raw change bytes are counted one to each set mask bit. The two numbers are found separately,
    // one from the mask and one from the field length, so their match shows that both were read.
    EXPECT_EQ(r.changedPixels, r.changeCount);
    EXPECT_GT(r.changeCount, 0u);
    EXPECT_EQ(r.start, first);
    // pictureEnd lies just before the sound part and end just after it, at the start of the next
    // record.
    EXPECT_EQ(r.pictureEnd, first + good.size() - sound.size());
    EXPECT_EQ(r.end, first + good.size());
    EXPECT_TRUE(r.soundBlockRead);
    EXPECT_EQ(r.problemCount, 0);

    RecordRead f;
    // Refused and cut are separate outcomes: a refused record is read to its end and the next one
    // can follow, while a cut one runs out of file.
    EXPECT_FALSE(readRecord(&f));
    EXPECT_TRUE(f.refused);
    EXPECT_FALSE(f.cut);
    const uint32_t at = first + static_cast<uint32_t>(good.size());
    EXPECT_EQ(f.end, at + bad.size());  // read through to the next record
    struct Expected {
        RecordField field;
        uint32_t offset, length, room;
    };
    // Each problem gives the position of the field's length word, the length it asks for and the
    // room there is. The reader must go on after the first fault to be able to name all three.
    const Expected expected[] = {
        {RecordField::ChangeMask, at, 13, 12},
        {RecordField::ChangeBytes, at + 15, 77, 76},
        {RecordField::PackedSoundBlock, at + 94, 17, 16},
    };
    ASSERT_EQ(f.problemCount, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f.problems[k].fault, RecordFault::DoesNotFit);
        EXPECT_EQ(f.problems[k].field, expected[k].field);
        EXPECT_EQ(f.problems[k].offset, expected[k].offset);
        EXPECT_EQ(f.problems[k].length, expected[k].length);
        EXPECT_EQ(f.problems[k].room, expected[k].room);
    }

    RecordRead c;
    EXPECT_FALSE(readRecord(&c));
    EXPECT_TRUE(c.cut);
    ASSERT_EQ(c.problemCount, 1);
    EXPECT_EQ(c.problems[0].fault, RecordFault::FileEnds);
    EXPECT_EQ(c.problems[0].field, RecordField::KindWord);
    // The problem names the two bytes that were wanted, not the one that was there, and the end
    // stays at the start of the record because the kind word could not be read.
    EXPECT_EQ(c.problems[0].offset, f.end);
    EXPECT_EQ(c.problems[0].length, 2u);
    EXPECT_EQ(c.end, f.end);
    closeVideo();
}

// A video with every kind of record and sound, for cutting and mangling.
Bytes mixedVideo(uint8_t soundMode) {
    const int16_t w = 16, h = 4;
    const Bytes a = fixture::pattern(w * h, 1), b = changed(a, 1), c = changed(b, 2),
                d = changed(c, 3);
    // Twelve samples to a record. Mode 0 has no sound part and mode 2 a packed one; other modes
    // get the samples raw.
    Bytes samples = fixture::pattern(12, 60, 2);
    const Bytes sound = soundMode == 0   ? Bytes{}
                        : soundMode == 2 ? fixture::packedSoundPart(fixture::packSound(samples))
                                         : fixture::rawSoundPart(samples);
    // The header asks for 4 colours, which the 12 bytes after it supply, three to a colour. Each
    // change record starts from the picture of the one before, and the record without a change
    // leaves c in place.
    return fixture::videoFile(
        fixture::makeHeader(w, h, 4, soundMode, 12), fixture::pattern(12, 30),
        {fixture::join({fixture::keyFramePart(a), sound}),
         fixture::join(
             {fixture::changePart(fixture::plainChange(a, b), MaskForm::Packed, ChangeForm::Packed),
              sound}),
         fixture::join({fixture::changePart(fixture::rowCopyChange(b, c, w), MaskForm::Raw,
                                            ChangeForm::Raw, true),
                        sound}),
         fixture::join({fixture::noChangePart(), sound}),
         fixture::join(
             {fixture::changePart(fixture::plainChange(c, d), MaskForm::Raw, ChangeForm::Packed),
              sound})});
}

// What each frame step leaves for the tools: the record's kind and forms, its
// fields' lengths, and its sound block where the sound step plays it from.
TEST_F(DecodeTest, EachStepLeavesTheDescriptionOfTheRecordItRead) {
    const uint16_t w = 16, h = 4;
    const uint16_t samples = 8;
    // The plain change leads from a to b and the row copy back from b to a, so the records follow
    // on from each other with the empty one in between.
    const Bytes a = fixture::pattern(w * h, 1), b = fixture::pattern(w * h, 9, 3);
    const fixture::Change plain = fixture::plainChange(a, b);
    const fixture::Change rows = fixture::rowCopyChange(b, a, w);
    struct Case {
        Bytes picture;
        RecordKind kind;
        FieldForm mask, changes;
        uint16_t maskLength, changeLength;
    };
    const Bytes rowPart = fixture::changePart(rows, MaskForm::Packed, ChangeForm::Raw, true);
    // Lengths are expected as stored in the file, so a packed field counts its packed bytes and a
    // raw one its plain size. Key and no-change records have neither field and must report zero
    // lengths, not those of an earlier record.
    const Case cases[] = {
        {fixture::keyFramePart(a), RecordKind::Key, FieldForm::None, FieldForm::None, 0, 0},
        {fixture::changePart(plain, MaskForm::Raw, ChangeForm::Packed), RecordKind::Change,
         FieldForm::Raw, FieldForm::Packed, static_cast<uint16_t>(plain.mask.size()),
         static_cast<uint16_t>(fixture::packed(plain.changes).size())},
        {fixture::noChangePart(), RecordKind::NoChange, FieldForm::None, FieldForm::None, 0, 0},
        {rowPart, RecordKind::RowCopy, FieldForm::Packed, FieldForm::Raw,
         static_cast<uint16_t>(fixture::packed(rows.mask).size()),
         static_cast<uint16_t>(rows.changes.size())},
    };
    std::vector<Bytes> records;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Every record gets its own samples, starting at 3, 13, 23 and 33, so a description that
        // still pointed at an earlier block would be noticed.
        const Bytes sound = fixture::pattern(samples, static_cast<int>(10 * i + 3));
        records.push_back(fixture::join({cases[i].picture, fixture::rawSoundPart(sound)}));
    }
    const Bytes file =
        fixture::videoFile(fixture::makeHeader(w, h, 0, 1, samples, 8000), {}, records);
    ASSERT_EQ(fixture::openVideoBytes(file), static_cast<int>(std::size(cases)));
    // The expected start of each record is worked out from the sizes of those before it, not read
    // back from the video state.
    uint32_t start = videoState.firstRecordOffset;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(::testing::Message() << "record " << i);
        const Case& c = cases[i];
        EXPECT_EQ(stepVideo(0, 0, 128), static_cast<int16_t>(i));
        const RecordRead& r = videoState.lastRecord;
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.maskForm, c.mask);
        EXPECT_EQ(r.changeForm, c.changes);
        EXPECT_EQ(r.maskLength, c.maskLength);
        EXPECT_EQ(r.changeLength, c.changeLength);
        EXPECT_TRUE(r.pictureRead);
        EXPECT_EQ(r.problemCount, 0);
        EXPECT_EQ(r.start, start);
        // The picture part is everything before the sound: the kind word, the length words and the
        // fields themselves.
        EXPECT_EQ(r.pictureEnd, start + c.picture.size());
        start += static_cast<uint32_t>(records[i].size());
        EXPECT_EQ(r.end, start);
        ASSERT_NE(r.soundBlock, nullptr);
        // Read after the step has finished, so the block must still be in place once the picture
        // has been drawn.
        EXPECT_EQ(Bytes(r.soundBlock, r.soundBlock + r.soundBlockLength),
                  fixture::pattern(samples, static_cast<int>(10 * i + 3)));
    }
    closeVideo();
}

TEST_F(DecodeTest, AFileCutAnywhereInItsLastRecordFailsThatStepOnly) {
    for (uint8_t soundMode : {uint8_t{1}, uint8_t{2}}) {
        const Bytes whole = mixedVideo(soundMode);
        fixture::freshRun();
        ASSERT_EQ(fixture::openVideoBytes(whole), 5);
        for (int i = 0; i < 4; ++i) stepVideo(0, 0, 128);
        // After four steps the stream stands at the start of the fifth record, which gives the
        // first place to cut.
        const size_t lastRecord = videoStream.position;
        closeVideo();
        // Runs from a file with nothing of the last record up to one that lacks only its final
        // byte, so the cut falls once at each position in the picture and sound parts.
        for (size_t size = lastRecord; size < whole.size(); ++size) {
            SCOPED_TRACE(::testing::Message() << "sound " << int{soundMode} << " cut at " << size);
            fixture::freshRun();
            headless::setSoundDriver(true);
            // Opening still answers 5 frames, though the last is not whole; the damage comes to
            // light only when that record is read.
            ASSERT_EQ(fixture::openVideoBytes(Bytes(whole.begin(), whole.begin() + size)), 5);
            for (int16_t i = 0; i < 4; ++i) ASSERT_EQ(stepVideo(0, 0, 128), i);
            const Bytes shown = fixture::screenRect(0, 0, 16, 4);
            EXPECT_EQ(stepVideo(0, 0, 128), -2);
            // The failed step must leave the picture of the fourth frame as it was, even when the
            // cut lies in the sound part behind a complete picture.
            EXPECT_EQ(fixture::screenRect(0, 0, 16, 4), shown);
            // The pass goes on: the step after the failed one wraps round and returns frame 0.
            EXPECT_EQ(stepVideo(0, 0, 128), 0);
            closeVideo();
        }
    }
}

TEST_F(DecodeTest, MangledFilesStayInsideTheirBuffers) {
    // Random bytes over a valid file: every step answers a frame or -2, and
    // the sanitizers watch every read and write.
    std::mt19937 random(1234);
    // A fixed seed is shared by all rounds, so a failure can be repeated, but only by running the
    // rounds before it as well.
    for (uint8_t soundMode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        const Bytes whole = mixedVideo(soundMode);
        for (int round = 0; round < 150; ++round) {
            Bytes file = whole;
            const int flips = 1 + static_cast<int>(random() % 6);
            for (int f = 0; f < flips; ++f) {
                // The first 24 + 12 = 36 bytes, header and palette, stay as they are, so the file
                // still opens with 5 frames and the damage falls only on the records.
                const size_t at = 24 + 12 + random() % (file.size() - 36);
                file[at] = static_cast<uint8_t>(random());
            }
            fixture::freshRun();
            headless::setSoundDriver(true);
            ASSERT_EQ(fixture::openVideoBytes(file), 5);
            // Twelve steps over five records go through the damaged file more than twice, so
            // records are also read after a wrap and after refusals.
            for (int step = 0; step < 12; ++step) {
                // The first six steps are at natural size, where the direct path is possible;
                // steps 6 to 11 use zooms from 88 to 108, which sends the pictures through the
                // scaler.
                const int16_t zoom = step < 6 ? 128 : 64 + 4 * step;
                const int16_t result = stepVideo(static_cast<int16_t>(step * 3), 1, zoom);
                // The pixels cannot be predicted here, so only the answer is checked: a frame
                // number from 0 to 4, or -2 for a refusal.
                EXPECT_TRUE(result == -2 || (result >= 0 && result < 5)) << result;
            }
            closeVideo();
            // After closing, the number of live memory blocks must be back at the starting count,
            // whatever records were refused along the way.
            EXPECT_EQ(headless::liveBlocks(), baseBlocks);
        }
    }
}

}  // namespace
}  // namespace zoe
