// The compressor: records through the real decoder on every drawing path,
// the sound blocks, the inputs, and refusals that leave nothing behind.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sndfile.h>
#include "tests/support/sanitizers.h"
#include "tests/support/shell_script.h"
#include "tests/support/temp_dir.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli.h"
#include "coding.h"
#include "display/picture.h"
#include "inputs.h"
#include "job.h"
#include "output.h"
#include "platform/headless/headless.h"
#include "quantize.h"
#include "sound.h"
#include "sound/sounddecode.h"
#include "tests/support/play_support.h"
#include "verify.h"
#include "video/runs.h"
#include "video/videostate.h"

namespace fs = std::filesystem;
using namespace zoe::zoemak;

namespace {

using Picture = std::vector<uint8_t>;

using zoe::test::TempDir;

// A file made of records of the given kinds, each forced, for a grey palette.
struct Forced {
    // The whole video as it would stand on disk: the header, 768 palette bytes, then the records
    // end to end. The header is written with its count taken from the sequence, so a test that
    // appends a record by hand must also raise that count.
    std::vector<uint8_t> file;
    // What the player is expected to show. recordPicture[r] is an index into pictures; buildForced
    // stores one picture per record, even when two records show the same one, so here the index
    // equals the record number.
    VideoPlan plan;
    std::vector<std::vector<uint8_t>> records;  // the picture part of each
};

// Codes each picture in the kind the caller names instead of letting the coder choose, so that a
// test can reach a form the chooser might pass over. One coder runs through the whole sequence,
// because a record depends on what the earlier ones left on the screen and in the frame buffer. A
// refused kind is reported as a test failure but does not stop the loop, so the later failures it
// causes should be read after the first.
Forced buildForced(uint16_t width, uint16_t height, uint8_t transparent,
                   const std::vector<std::pair<Picture, RecordKind>>& sequence,
                   FrameCoder* coderOut = nullptr) {
    Forced f;
    f.plan.width = width;
    f.plan.height = height;
    f.plan.transparentColor = transparent;
    // Colour 0 is green, unlike the background's colour 0, so that a record
    // that took the frame buffer's first fill for colour 0 shows.
    for (int i = 0; i < 256; ++i)
        f.plan.palette.insert(f.plan.palette.end(),
                              {zoe::zoemak::dacComponent(static_cast<uint8_t>(i)),
                               zoe::zoemak::dacComponent(static_cast<uint8_t>(255 - i)),
                               zoe::zoemak::dacComponent(static_cast<uint8_t>(i / 2))});
    zoe::VideoHeader header;
    header.frameCount = static_cast<int16_t>(sequence.size());
    header.width = static_cast<int16_t>(width);
    header.height = static_cast<int16_t>(height);
    header.colorCount = 256;
    header.transparentColor = transparent;
    // The header's room is reserved first and then filled in place, so the palette and the records
    // can simply be appended behind it.
    f.file.assign(zoe::kHeaderBytes, 0);
    zoe::formatHeader(header, f.file.data());
    f.file.insert(f.file.end(), f.plan.palette.begin(), f.plan.palette.end());
    FrameCoder coder;
    // Must come before the first record: it sets the size and the transparent colour from which
    // the coder works out what the player starts with.
    startCoder(coder, width, height, transparent);
    for (const auto& [picture, kind] : sequence) {
        // A fresh vector in each round, so that an entry of records holds the bytes of one record
        // alone and formsOf can read it from offset 0.
        std::vector<uint8_t> record;
        EXPECT_TRUE(codeRecordAs(coder, picture.data(), kind, record))
            << "record " << f.records.size() << " as " << recordKindName(kind);
        // The coder is moved on after the record is made, not before: the record has to be coded
        // against the state the player is in when it reads it. The kind is passed as well as the
        // picture because kinds differ in what they leave in the frame buffer.
        advanceCoder(coder, picture.data(), kind);
        f.file.insert(f.file.end(), record.begin(), record.end());
        f.records.push_back(record);
        // Taken before the push below, so size() is the index the picture is about to get: 0 for
        // the first record, 1 for the second.
        f.plan.recordPicture.push_back(static_cast<uint32_t>(f.plan.pictures.size()));
        f.plan.pictures.push_back(picture);
    }
    // Handing out a copy lets a caller go on coding from the state after the last record, as the
    // row-copy test does for its third record.
    if (coderOut) *coderOut = coder;
    return f;
}

// Turns the yes or no of verifyVideo into a string so that a failed EXPECT_EQ against "" prints
// the reason. A failure without a message becomes "failed", otherwise it would look like success.
// The sound is left empty, so only pictures are compared. The zoom given is not the sole one
// played: a test below passes 192 and expects an error at 128.
std::string verify(const std::vector<uint8_t>& file, const VideoPlan& plan, int16_t zoom = 192) {
    std::string error;
    if (verifyVideo(file, plan, SoundTrack{}, {}, zoom, error)) return "";
    return error.empty() ? "failed" : error;
}

// Gives values from 1 to 13, so colour 0 does not appear and a missed pixel cannot hide behind it.
// Colours come in groups of three pixels that shift by five from row to row. With w = 16 and seed
// 0, pixel 20 is column 4 of row 1: 4 / 3 + 5 = 6, so the value is 7. Seeds 0 to 3 shift the whole
// picture by 0, 7, 1 and 8 modulo 13, so two of those pictures differ at each pixel.
Picture pattern(uint16_t w, uint16_t h, int seed) {
    Picture p(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(((i % w) / 3 + (i / w) * 5 + seed * 7) % 13 + 1);
    return p;
}
// The generator's output is fixed by the C++ standard for a given seed, so the same seed gives the
// same picture on each run. The cast keeps the low 8 bits, so the full range of 0 to 255 can
// occur, colour 0 and the transparent colour included.
Picture noise(uint16_t w, uint16_t h, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(static_cast<size_t>(w) * h);
    for (uint8_t& v : p) v = static_cast<uint8_t>(random());
    return p;
}
// `base` with pixel i changed wherever pick(i) holds.
template <class Pick>
Picture changed(Picture base, Pick pick, uint8_t value = 200) {
    // Pixels are visited in rising order and pick is asked once for each, which matters when pick
    // draws from a random generator. The new value depends on the position, value + i % 3, so
    // neighbouring changes do not form one run: with the default, pixel 5 becomes 202 and pixel 77
    // becomes 202, pixel 6 becomes 200. The base is taken by value, so the caller's picture stays
    // as it was.
    for (size_t i = 0; i < base.size(); ++i)
        if (pick(i)) base[i] = static_cast<uint8_t>(value + i % 3);
    return base;
}
// Every row a copy of `row`.
Picture rows(uint16_t w, uint16_t h, const Picture& row) {
    // The row must hold at least w values; exactly w are copied for each line and anything beyond
    // them is ignored.
    Picture p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::copy(row.begin(), row.begin() + w, p.begin() + y * w);
    return p;
}

// The forms a record was written in, read back from its bytes; -1 in an
// expectation: not checked.
struct Forms {
    int kindWord = -1;  // the first word; 0x8000 stands for any packed-mask field
    // 1 when the mask field has its top bit set, 0 when it does not. It stays -1 for a record
    // without a mask, which is what a no-change or key record gives.
    int maskPacked = -1;
    int data = -1;  // 0 none, 1 raw, 2 packed
};
// Walks the record just far enough to tell its forms. The first word is 0 for no change, 1 for a
// key frame and 2 for a row copy, which has its mask field in the next word; in a plain change
// frame the first word is the mask field itself. The mask field's low 15 bits are the mask's
// length in bytes, and the word behind the mask tells how the change bytes are stored.
Forms formsOf(const std::vector<uint8_t>& record) {
    Forms f;
    size_t at = 0;
    const uint16_t first = zoe::readWord(&record[at]);
    at += 2;
    // A packed mask's length depends on how well it packed, so the length is dropped here and the
    // top bit alone is kept. An expectation can then say 0x8000 without naming a size.
    f.kindWord = first & 0x8000 ? 0x8000 : first;
    uint16_t m = first;
    if (m == 2) {
        m = zoe::readWord(&record[at]);
        at += 2;
    }
    // Words 0 and 1 are followed by no mask, so maskPacked and data keep their -1. A row copy has
    // replaced m by its mask field above and goes on.
    if (m <= 2) return f;
    f.maskPacked = (m & 0x8000) != 0;
    // The word has already been stepped over, so adding the low 15 bits lands on the word behind
    // the mask bytes. The top bit must be masked off, or the offset would jump 32768 bytes past
    // the end.
    at += m & 0x7FFF;
    // 0 means that no change bytes follow and 0xFFFF that they are packed; another value means
    // that they are raw.
    const uint16_t d = zoe::readWord(&record[at]);
    f.data = d == 0 ? 0 : (d == 0xFFFF ? 2 : 1);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

TEST(ZoemakRecords, EveryKindAndFormPlaysAsIntendedAtNaturalSizeAndZoomed) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint8_t transparent;
        std::vector<std::pair<Picture, RecordKind>> sequence;
        // May be shorter than the sequence but not longer: the check loop runs over this list and
        // uses its index on the built records.
        std::vector<Forms> expected;  // per record
    };
    // A width that is a multiple of 8 lets both change frames and row copies be used on these
    // pictures. They have 192 pixels.
    const uint16_t W = 32, H = 6;
    const Picture a = pattern(W, H, 0);
    // Pixel 5 lies in row 0 and pixel 77 is column 13 of row 2. With two changes among 192 pixels
    // the mask is nearly empty, which is why the case expects it packed.
    const Picture sparse = changed(a, [](size_t i) { return i == 5 || i == 77; });
    // The values 100 to 102 lie outside the pattern's 1 to 13, so each picked pixel really
    // changes. The picks follow no regular order, so the mask has hardly a run to pack and is
    // expected raw. The generator is seeded inside the lambda, so the picture is the same on each
    // run.
    const Picture halfRandom = [&] {
        std::mt19937 random(3);
        return changed(
            a, [&](size_t) { return random() % 2 == 0; }, 100);
    }();
    // 140 pixels in a row take the value 9. Coded after halfRandom, the change bytes are therefore
    // one repeated value, and the case expects them in packed form.
    const Picture block = [&] {
        Picture p = halfRandom;
        for (size_t i = 40; i < 180; ++i) p[i] = 9;  // one colour over many mixed pixels
        return p;
    }();
    Picture row0(W);
    for (int x = 0; x < W; ++x) row0[x] = static_cast<uint8_t>(x / 4 + 1);
    const Picture striped = rows(W, H, row0);
    const Picture odd = pattern(10, 5, 1);  // 50 pixels: 48 covered by a plain mask
    // Pixel 3 is among the 48 that a mask can reach, so a change frame can carry it. Pixel 49,
    // changed in oddTail below, is not, and that is why its case uses a key frame.
    const Picture oddChanged = changed(odd, [](size_t i) { return i == 3; });
    const Picture oddTail = changed(odd, [](size_t i) { return i == 49; });
    // Each field is -1, so the record is played and compared but its form is left open.
    const Forms any{};
    const std::vector<Case> cases = {
        {"key, then no change",
         W,
         H,
         0,
         {{a, RecordKind::Key}, {a, RecordKind::NoChange}},
         {{1}, {0}}},
        {"first record a change frame over colour 0", W, H, 0, {{a, RecordKind::Change}}, {any}},
        {"first record a change frame over colour 255", W, H, 7, {{a, RecordKind::Change}}, {any}},
        {"first record a change frame of colour 0 over colour 255 in a wide video",
         168,
         2,
         7,
         {{changed(Picture(168 * 2, 0), [](size_t i) { return i % 5 == 0; }), RecordKind::Change}},
         {any}},
        {"first record a change frame of colour 0 in a narrow video",
         W,
         H,
         0,
         {{changed(Picture(W * H, 0), [](size_t i) { return i % 5 == 0; }), RecordKind::Change}},
         {any}},
        {"first record a row copy of colour 0 in a narrow video",
         W,
         H,
         0,
         {{Picture(W * H, 0), RecordKind::RowCopy}},
         {any}},
        {"first record a change frame of colour 0 in a wide video",
         168,
         2,
         0,
         {{changed(Picture(168 * 2, 0), [](size_t i) { return i % 5 == 0; }), RecordKind::Change}},
         {any}},
        {"sparse change: packed mask, raw bytes",
         W,
         H,
         0,
         {{a, RecordKind::Key}, {sparse, RecordKind::Change}},
         {{1}, {0x8000, 1, 1}}},
        {"half the pixels: raw mask",
         W,
         H,
         0,
         {{a, RecordKind::Key}, {halfRandom, RecordKind::Change}},
         {{1}, {-1, 0, 1}}},
        {"one colour over a region: packed bytes",
         W,
         H,
         0,
         {{halfRandom, RecordKind::Key}, {block, RecordKind::Change}},
         {{1}, {-1, -1, 2}}},
        {"row copy with change bytes",
         W,
         H,
         0,
         {{a, RecordKind::Key}, {striped, RecordKind::RowCopy}},
         {{1}, {2, 1, -1}}},
        {"row copy that changes nothing in row 0: no change bytes",
         W,
         H,
         0,
         {{striped, RecordKind::Key}, {striped, RecordKind::RowCopy}},
         {{1}, {2, 1, 0}}},
        {"change frames then a key frame, looping",
         W,
         H,
         0,
         {{a, RecordKind::Key},
          {sparse, RecordKind::Change},
          {halfRandom, RecordKind::Change},
          {a, RecordKind::Key}},
         {{1}, any, any, {1}}},
        {"width not a multiple of 8: change frames go through the frame buffer",
         10,
         5,
         0,
         {{odd, RecordKind::Key}, {oddChanged, RecordKind::Change}, {oddTail, RecordKind::Key}},
         {{1}, any, {1}}},
        {"the least picture, 8 x 1",
         8,
         1,
         0,
         {{pattern(8, 1, 2), RecordKind::Key}, {pattern(8, 1, 3), RecordKind::Key}},
         {{1}, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Forced f = buildForced(c.width, c.height, c.transparent, c.sequence);
        // One zoom above 128 and one below it, so the picture is drawn at other sizes than its
        // own, where the player works from the frame buffer. A plain change frame's direct way to
        // the screen belongs to natural size.
        for (int16_t zoom : {int16_t(192), int16_t(60)})
            EXPECT_EQ(verify(f.file, f.plan, zoom), "");
        // Playing right is not enough here: a record could show the right picture in another form
        // than the one the case is named for. The forms are read back from the bytes to make sure
        // the intended path was taken.
        for (size_t r = 0; r < c.expected.size(); ++r) {
            const Forms want = c.expected[r], got = formsOf(f.records[r]);
            if (want.kindWord >= 0) {
                EXPECT_EQ(got.kindWord, want.kindWord) << "record " << r;
            }
            if (want.maskPacked >= 0) {
                EXPECT_EQ(got.maskPacked, want.maskPacked) << "record " << r;
            }
            if (want.data >= 0) {
                EXPECT_EQ(got.data, want.data) << "record " << r;
            }
        }
    }
}

// codeRecordAs answers false when the kind cannot lead from the coder's state to the picture. The
// chooser and the random test below lean on that answer, so a wrong true here would mean a wrong
// picture in the player.
TEST(ZoemakRecords, KindsThatCannotShowThePictureAreNotOffered) {
    const Picture a = pattern(16, 2, 0), b = pattern(16, 2, 1);
    const Picture odd = pattern(10, 5, 0);
    FrameCoder coder;
    std::vector<uint8_t> out;
    startCoder(coder, 16, 2, 0);
    // The first record must draw the picture, even one of colour 0 only.
    EXPECT_FALSE(codeRecordAs(coder, Picture(32, 0).data(), RecordKind::NoChange, out));
    // Moves the coder as if a key record of this picture had been played, although none was coded.
    // The state depends on the picture and the kind, not on the record's bytes.
    advanceCoder(coder, a.data(), RecordKind::Key);
    EXPECT_FALSE(codeRecordAs(coder, b.data(), RecordKind::NoChange, out));
    EXPECT_TRUE(codeRecordAs(coder, a.data(), RecordKind::NoChange, out));
    startCoder(coder, 10, 5, 0);
    // The first record of a narrow video draws every pixel, and a plain
    // change frame cannot reach the last two.
    EXPECT_FALSE(codeRecordAs(coder, odd.data(), RecordKind::Change, out));
    advanceCoder(coder, odd.data(), RecordKind::Key);
    // 10 x 5: the mask covers 48 pixels; pixel 49 needs a key frame, and the
    // row copy needs a width that is a multiple of 8.
    const Picture tail = changed(odd, [](size_t i) { return i == 49; });
    // An earlier call succeeded and may have left bytes here. Cleared, the vector can show at the
    // end that the two refusals wrote nothing.
    out.clear();
    EXPECT_FALSE(codeRecordAs(coder, tail.data(), RecordKind::Change, out));
    EXPECT_FALSE(codeRecordAs(coder, tail.data(), RecordKind::RowCopy, out));
    EXPECT_TRUE(out.empty());
}

// At natural size a plain change frame of a width that is a multiple of 8
// goes straight to the screen and leaves the frame buffer behind; a row-copy
// frame after it starts row 0 from the stale frame buffer.
TEST(ZoemakRecords, RowCopyAfterDirectChangesIsRightOnEveryPath) {
    // Row 0 starts as sixteen 1s. The change frame sets pixel 3 to 50 on the screen, while the
    // frame buffer still holds 1 there. The last picture has 50 in column 3 of each row, so its
    // row 0 equals the screen's, yet the row copy must still send pixel 3, because the player
    // builds row 0 from the frame buffer.
    const uint16_t W = 16, H = 4;
    Picture row0(W, 1);
    const Picture p0 = rows(W, H, row0);
    Picture moved = row0;
    moved[3] = 50;  // changed on the screen only, at natural size
    // The helper adds i % 3 to the value, which is 0 for pixel 3, so the pixel gets exactly the 50
    // set in moved. With another column the first rows of the two pictures would differ and the
    // test would lose its point.
    const Picture p1 = changed(
        p0, [](size_t i) { return i == 3; }, 50);
    Picture p2 = rows(W, H, moved);  // row 0 as on the screen; the rest follows it
    const std::vector<std::pair<Picture, RecordKind>> sequence = {
        {p0, RecordKind::Key}, {p1, RecordKind::Change}, {p2, RecordKind::RowCopy}};
    // The coder keeps track of the stale pixel by itself here, and the file plays correctly.
    const Forced f = buildForced(W, H, 0, sequence);
    EXPECT_EQ(verify(f.file, f.plan), "");

    // Coded against the screen alone, row 0 would take nothing at pixel 3 and
    // show the frame buffer's old colour: the verification catches that.
    FrameCoder coder;
    // The first two records are built as before, and the coder is fetched in the state it has
    // after them, ready to code the third by hand.
    Forced naive = buildForced(W, H, 0, {sequence[0], sequence[1]}, &coder);
    // Makes the coder forget which pixels of row 0 were changed on the screen alone. It then
    // compares with the screen, finds pixel 3 already right and leaves it out of the record.
    std::fill(coder.rowZeroMoved.begin(), coder.rowZeroMoved.end(), 0);
    std::vector<uint8_t> record;
    ASSERT_TRUE(codeRecordAs(coder, p2.data(), RecordKind::RowCopy, record));
    naive.file.insert(naive.file.end(), record.begin(), record.end());
    // The header was made for two records, and the third has been appended by hand, so the count
    // in the header is raised to 3. Without this the player would not reach the faulty record.
    zoe::writeWord(naive.file.data() + 16, 3);
    // The plan gets the third picture and its index as well, so that the verification knows what
    // record 2 should show.
    naive.plan.pictures.push_back(p2);
    naive.plan.recordPicture.push_back(2);
    // The message must name record 2 and zoom 128. The error is tied to natural size, where the
    // change frame bypasses the frame buffer, so it shows there although the helper was given 192.
    EXPECT_NE(verify(naive.file, naive.plan).find("record 2 at zoom 128"), std::string::npos);
}

// Long random runs of every kind that can show each picture, mostly small
// changes near row 0 where the frame buffer and the screen part ways.
TEST(ZoemakRecords, RandomRunsOfMixedKindsPlayAsIntended) {
    // Two widths that are multiples of 8 and one that is not. At 12 x 3 a row copy is refused, and
    // of the 36 pixels the last four are out of a mask's reach.
    for (const auto& [width, height] : {std::pair<uint16_t, uint16_t>{16, 3}, {24, 2}, {12, 3}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::mt19937 random(width * 31 + height);
        std::vector<std::pair<Picture, RecordKind>> sequence;
        // This coder only finds out which kinds are possible at each step. buildForced later codes
        // the same sequence with a coder of its own from the same start, so each kind accepted
        // here has to be accepted there too.
        FrameCoder coder;
        startCoder(coder, width, height, 0);
        Picture picture = pattern(width, height, 0);
        for (int r = 0; r < 120; ++r) {
            // Between none and three changes in a round. Rounds with none keep the picture as it
            // is, which gives no-change records a chance.
            const int changes = static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                // About a third of the changes may fall anywhere and the rest fall in row 0, where
                // the screen and the frame buffer can differ and a row copy depends on it.
                const size_t i = random() % 3 == 0 ? random() % picture.size() : random() % width;
                // Four colours only, so a change often writes the colour that is already there or
                // brings back an older one. Coming back to a value the frame buffer still holds is
                // one of the cases worth meeting.
                picture[i] = static_cast<uint8_t>(random() % 4);
            }
            // Independent changes would almost never give rows that are all alike, so about one
            // round in ten copies row 0 down the picture and makes a row copy possible.
            if (random() % 10 == 0)
                picture = rows(width, height, Picture(picture.begin(), picture.begin() + width));
            std::vector<RecordKind> kinds = {RecordKind::NoChange, RecordKind::Key,
                                             RecordKind::Change, RecordKind::RowCopy};
            // The order std::shuffle gives is left to the standard library, so the sequence may
            // differ between platforms although the seed is fixed. The test relies on no
            // particular sequence.
            std::shuffle(kinds.begin(), kinds.end(), random);
            // Key frames rarely, so that the frame buffer falls behind for long.
            if (kinds[0] == RecordKind::Key) std::swap(kinds[0], kinds[3]);
            // The bytes are thrown away; what counts is whether the kind was accepted.
            std::vector<uint8_t> scratch;
            // Takes the first kind that can show the picture and stops. If all four refuse, the
            // round adds no record and the picture carries its changes into the next round.
            for (RecordKind kind : kinds) {
                if (!codeRecordAs(coder, picture.data(), kind, scratch)) continue;
                advanceCoder(coder, picture.data(), kind);
                sequence.push_back({picture, kind});
                break;
            }
        }
        const Forced f = buildForced(width, height, 0, sequence);
        EXPECT_EQ(verify(f.file, f.plan), "");
    }
}

// codeRecord picks the kind and also moves the coder on, so advanceCoder is not called here. The
// first case depends on that: the same picture gives a no-change record the second time, which a
// fresh coder would refuse.
TEST(ZoemakRecords, ChoosesTheSmallestCorrectRecord) {
    struct Case {
        const char* name;
        uint16_t width, height;
        Picture first, second;
        RecordKind expected;
    };
    // Small enough that even a picture of noise has a key frame that fits.
    const uint16_t W = 32, H = 16;
    const Picture a = noise(W, H, 1);
    Picture row0 = noise(W, 1, 2);
    // The noise of 512 pixels is the starting point each time. The second case changes just pixels
    // 0 and 301. The flat picture differs from the noise nearly everywhere but is one long run, so
    // a key frame is shortest, and the repeated noise row needs no more than its first row stored.
    const Case cases[] = {
        {"the same picture", W, H, a, a, RecordKind::NoChange},
        {"a few pixels", W, H, a, changed(a, [](size_t i) { return i % 301 == 0; }),
         RecordKind::Change},
        {"a new picture of flat colour", W, H, a, Picture(W * H, 4), RecordKind::Key},
        {"a new picture whose rows repeat", W, H, a, rows(W, H, row0), RecordKind::RowCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCoder coder;
        startCoder(coder, c.width, c.height, 0);
        std::vector<uint8_t> out;
        // Starts at 1, so the check for 0 also shows that codeRecord sets it.
        uint32_t adjusted = 1;
        // codeRecord may alter the pixels it is given when no record can show them, so it gets
        // copies it can write to and the const cases stay as they are.
        Picture first = c.first, second = c.second;
        codeRecord(coder, first.data(), false, out, &adjusted);
        EXPECT_EQ(codeRecord(coder, second.data(), false, out, &adjusted), c.expected);
        EXPECT_EQ(adjusted, 0u);
        // Forcing a key frame gives one.
        EXPECT_EQ(codeRecord(coder, second.data(), true, out, &adjusted), RecordKind::Key);
    }
}

// An interval of 4 over ten records asks for key frames at 0, 4 and 8. Between them the pictures
// differ too little for a key frame to win by size, so the count of three tells that the interval
// and nothing else placed them.
TEST(ZoemakRecords, KeyIntervalForcesKeyFrames) {
    VideoPlan plan;
    plan.width = 40;
    plan.height = 10;
    plan.palette.assign(30, 0);
    plan.keyInterval = 4;
    for (int i = 0; i < 10; ++i) {
        // Picture i differs from the common pattern at pixel 13 * i, so two neighbours differ in
        // two pixels: the old one going back and the new one changing.
        plan.pictures.push_back(
            changed(pattern(40, 10, 0), [&](size_t p) { return p == size_t(i * 13); }));
        plan.recordPicture.push_back(static_cast<uint32_t>(i));
    }
    std::vector<uint8_t> file;
    CodingStats stats;
    std::string error;
    ASSERT_TRUE(buildVideoFile(plan, SoundTrack{}, file, stats, error)) << error;
    EXPECT_EQ(stats.kinds[static_cast<int>(RecordKind::Key)], 3u);  // records 0, 4 and 8
    EXPECT_EQ(verify(file, plan), "");
}

// Only a key frame can set the last pixels of a picture whose size is not a
// multiple of 8, and a picture of noise has no key frame that fits the
// player's buffer. In a wide video the last pixels then keep the colour the
// frame buffer was filled with; the first picture of a narrow video has to
// be drawn whole, over a fill that stands for no colour of the video, so runs
// are made in it until its key frame fits.
TEST(ZoemakRecords, PicturesNoKeyFrameCanShowAreAdjustedAsLittleAsPossible) {
    struct Case {
        uint16_t width, height;
        uint32_t leastPixels, mostPixels;
    };
    // 319 x 199 is 63481 pixels, one more than a multiple of 8, so exactly one pixel is out of a
    // mask's reach and has to give way. 157 x 199 is 31243 pixels, three over a multiple of 8.
    // There the upper bound comes to 31243 / 127 = 246, times 3 is 738, plus 3 is 741 pixels.
    const Case cases[] = {{319, 199, 1, 1}, {157, 199, 100, 31243 / 127 * 3 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        VideoPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.palette.assign(768, 0);
        // The colours themselves do not matter, but each component goes through dacComponent, as
        // the palettes of the other tests do.
        for (int i = 0; i < 768; ++i) plan.palette[i] = dacComponent(static_cast<uint8_t>(i * 7));
        Picture p = noise(c.width, c.height, 9);
        p.back() = 77;  // not the fill colour
        plan.pictures = {p};
        plan.recordPicture = {0};
        std::vector<uint8_t> file;
        CodingStats stats;
        std::string error;
        // The plan is not const for the builder: where a picture cannot be shown, the pixels in
        // plan.pictures are altered to what the file will show.
        ASSERT_TRUE(buildVideoFile(plan, SoundTrack{}, file, stats, error)) << error;
        EXPECT_EQ(stats.adjustedRecords, 1u);
        EXPECT_GE(stats.adjustedPixels, c.leastPixels);
        EXPECT_LE(stats.adjustedPixels, c.mostPixels);
        // Counts the pixels that differ from the noise kept in p. The count must equal the
        // reported one, otherwise the statistics given to the user would not match what was done
        // to the picture.
        size_t differ = 0;
        for (size_t i = 0; i < p.size(); ++i) differ += plan.pictures[0][i] != p[i];
        EXPECT_EQ(differ, stats.adjustedPixels);
        // The plan now holds the adjusted picture, so this compares the player's output with the
        // picture after its adjustment, not with the original noise.
        EXPECT_EQ(verify(file, plan), "");
    }
}

// Pins the packed format byte by byte. Each block opens with two words, low byte first: the length
// of the input and the number of bytes that follow them. They are 7 and 6 in the first case, 3 and
// 4 in the second and 200 and 4 in the third. Three equal bytes alone are kept as they are, while
// 200 equal ones shrink to four bytes.
TEST(ZoemakRecords, WriterRulesExamples) {
    struct Case {
        std::vector<uint8_t> input, block;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 2, 3, 3}, {7, 0, 6, 0, 0x83, 1, 3, 2, 3, 3}},
        {{5, 5, 5}, {3, 0, 4, 0, 3, 5, 5, 5}},
        {std::vector<uint8_t>(200, 9), {200, 0, 4, 0, 0xFF, 199, 0, 9}},
    };
    for (const Case& c : cases) {
        // packRuns writes through a bare pointer, so the room must be there beforehand.
        // packedBound gives the size to reserve, and the vector is cut to the returned length so
        // that the comparison sees written bytes only.
        std::vector<uint8_t> out(zoe::packedBound(static_cast<uint32_t>(c.input.size())));
        out.resize(
            zoe::packRuns(c.input.data(), static_cast<uint16_t>(c.input.size()), out.data()));
        EXPECT_EQ(out, c.block);
    }
}

// ---------------------------------------------------------------------------
// Sound

TEST(ZoemakSound, PackedBlocksDecodeCloseToTheInputWithinTheirBuffer) {
    // Packs each signal, decodes it with the player's own decoder and measures the loss. A packed
    // block must also be no longer than the raw samples it stands for, since the player's buffer
    // is the limit.
    struct Case {
        const char* name;
        uint16_t count;
        std::function<double(int)> signal;  // -1..1
        double leastSnr;                    // dB; infinity: exact
    };
    const double pi = 3.14159265358979;
    std::mt19937 random(5);
    // Drawn once and kept, so that signal(i) gives the same value whenever it is asked, and the
    // signal does not depend on the order of the calls.
    std::vector<double> white(16383);
    for (double& v : white) v = std::uniform_real_distribution<double>(-0.9, 0.9)(random);
    const double exact = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"one sample", 1, [](int) { return 0.37; }, exact},
        {"silence", 735, [](int) { return 0.0; }, exact},
        {"a tone", 735, [&](int i) { return 0.5 * std::sin(2 * pi * 440 * i / 11025); }, 30},
        // Steps of a delta group are never 0, so a slow quiet wave jitters by one.
        {"a quiet tone", 1000, [&](int i) { return 0.05 * std::sin(2 * pi * 300 * i / 11025); },
         15},
        {"a full-scale square wave", 999, [](int i) { return (i / 50) % 2 ? 1.0 : -1.0; }, 30},
        {"white noise, the longest packed block", 16383, [&](int i) { return white[i]; }, 15},
        {"short of a group", 31, [&](int i) { return 0.3 * std::sin(i * 0.3); }, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is 64 bytes longer than needed and filled with 0xAA. The byte just behind the
        // last sample must still hold that value afterwards, which shows a decoder that writes too
        // far.
        std::vector<uint8_t> input(c.count), output(c.count + 64, 0xAA);
        for (int i = 0; i < c.count; ++i) input[i] = toSample(static_cast<float>(c.signal(i)));
        const std::vector<uint8_t> block = packSoundBlock(input.data(), c.count);
        EXPECT_LE(block.size(), static_cast<size_t>(c.count));
        zoe::decodeSoundBlock(block.data(), static_cast<uint32_t>(block.size()), output.data(),
                              c.count);
        double signal = 0, noise = 0;
        addSnrSums(input.data(), output.data(), c.count, &signal, &noise);
        // An exact case is judged by the noise sum itself. A ratio would have zero as its divisor
        // there.
        if (c.leastSnr == exact)
            EXPECT_EQ(noise, 0);
        else
            EXPECT_GE(snrDb(signal, noise), c.leastSnr);
        EXPECT_EQ(output[c.count], 0xAA);  // exactly count samples
    }
}

// The sound queued while a picture is shown is heard with the next one, so record k holds the
// samples of picture k + 1.
TEST(ZoemakSound, RecordKCarriesTheSoundOfPictureKPlusOne) {
    // Three pictures whose sound is the constant 10, 20 and 30.
    const std::vector<uint8_t> perPicture = {10, 10, 20, 20, 30, 30};
    // Two samples per record and three records. Record 2 has no following picture and wraps to the
    // first one's 10, 10, which fits a video that loops. In the second call three of the six
    // samples are missing; they are filled with 128, the middle of the 8-bit range.
    EXPECT_EQ(alignSoundToRecords(perPicture, 2, 3),
              (std::vector<uint8_t>{20, 20, 30, 30, 10, 10}));
    // Sound that ends early leaves silence.
    EXPECT_EQ(alignSoundToRecords({10, 10, 20}, 2, 3),
              (std::vector<uint8_t>{20, 128, 128, 128, 10, 10}));
}

// The length is the rate divided by the frame rate, rounded to the nearest whole sample: 8000 / 30
// is 266.67 and gives 267. It does not fall below 1, since 11025 / 100000 would round to 0 and
// make a record that lasts no time.
TEST(ZoemakSound, SoundLengthAndSpeedForRatesThatDoNotDivide) {
    EXPECT_EQ(soundLengthFor(11025, 15), 735);
    EXPECT_EQ(soundLengthFor(11025, 24), 459);  // 459.375: plays at 24.02 frames per second
    EXPECT_EQ(soundLengthFor(8000, 30), 267);
    EXPECT_EQ(soundLengthFor(11025, 100000), 1);
}

// ---------------------------------------------------------------------------
// Inputs and palette

namespace {

RgbImage solid(uint16_t w, uint16_t h, Rgb c) {
    RgbImage image{w, h, {}};
    for (int i = 0; i < w * h; ++i) image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
    return image;
}
// Rows follow each other without padding, three bytes to a pixel. The coordinates are not checked
// against the image.
Rgb at(const RgbImage& image, int x, int y) {
    const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

struct GifFrame {
    int left, top, width, height;
    // Holds width * height indices, row by row from the top, also for an interlaced file: writeGif
    // puts the rows in interlaced order by itself.
    std::vector<uint8_t> pixels;  // indices into the global map
    // disposal and transparent go into the frame's graphics control block, with
    // NO_TRANSPARENT_COLOR or -1 for none. The delay is in hundredths of a second.
    int disposal, transparent, delay;
};
// Red, green, blue, white, black.
void writeGif(const std::string& path, int width, int height, const std::vector<GifFrame>& frames,
              bool interlaced = false) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    // A failed ASSERT leaves this helper but not the test that called it; the test then goes on
    // and fails at its own first check. ASSERT also needs a function that returns void, which is
    // why no result is handed back.
    ASSERT_NE(gif, nullptr);
    // giflib wants a colour map whose size is a power of two, so the five colours are padded with
    // black to eight.
    GifColorType colours[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                               {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(8, colours);
    // Graphics control blocks belong to GIF89a. The version has to be set before the screen
    // descriptor, because the signature is written together with it.
    EGifSetGifVersion(gif, true);
    ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 4, map), GIF_OK);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock control{};
        control.DisposalMode = f.disposal;
        control.DelayTime = f.delay;
        control.TransparentColor = f.transparent;
        // Four bytes is the size of a packed graphics control block. It is written ahead of the
        // image descriptor because it applies to the image that follows it.
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        ASSERT_EQ(
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension),
            GIF_OK);
        ASSERT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, interlaced, nullptr),
                  GIF_OK);
        // An interlaced frame's rows go out in four passes: every 8th row
        // from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        std::vector<int> rows;
        if (interlaced) {
            // For nine rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7. Each row comes
            // up exactly once, since the four passes do not overlap.
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < f.height; y += step) rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) rows.push_back(y);
        }
        std::vector<uint8_t> line;
        for (const int y : rows) {
            // EGifPutLine takes a pointer it may write through, while the frame is const, so each
            // row is copied out first.
            line.assign(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
            ASSERT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
        }
    }
    // giflib keeps its own copy of the map in the file object, so this one has to be freed here.
    GifFreeMapObject(map);
    // Closing writes the trailer. Without it the file would be cut short, so its result is checked
    // like the others.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

void writeWav(const std::string& path, const std::vector<float>& samples, int rate,
              int channels = 1) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // libsndfile counts in frames, one sample for each channel, so the number of interleaved
    // samples is divided by the channels.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
}

}  // namespace

namespace {

struct RunResult {
    int status;
    std::string out, err;
};
// Runs the job inside the test process with string streams in place of the three standard ones, so
// a test can read both outputs and the status. The job is taken by value, so a case table can be
// reused after a run.
RunResult run(Job job, const std::string& stdinBytes = "") {
    std::istringstream in(stdinBytes);
    std::ostringstream out, err;
    const int status = runJob(job, in, out, err);
    return RunResult{status, out.str(), err.str()};
}
Job withSound(const std::string& input, const std::string& audio, const std::string& output) {
    Job job;
    job.inputs = {input};
    job.audio = audio;
    job.output = output;
    return job;
}

}  // namespace

TEST(ZoemakInputs, GifFramesAreComposedAsAViewerShowsThem) {
    TempDir dir;
    const std::string path = dir / "anim.gif";
    // 4 x 2 screen. Frame 0 all red. Frame 1: a green pixel at (1, 0), the
    // rest of its 2 x 1 rectangle transparent; then disposed to background.
    // Frame 2: blue at (3, 1), kept; frame 3: white at (0, 1), restored to
    // before it afterwards; frame 4 adds nothing visible (all transparent).
    writeGif(path, 4, 2,
             {{0, 0, 4, 2, std::vector<uint8_t>(8, 0), DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 5},
              {1, 0, 2, 1, {1, 4}, DISPOSE_BACKGROUND, 4, 0},
              {3, 1, 1, 1, {2}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 20},
              {0, 1, 1, 1, {3}, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, 20},
              {0, 0, 1, 1, {4}, DISPOSE_DO_NOT, 4, 20}});
    std::vector<TimedFrame> frames;
    std::string error;
    ASSERT_TRUE(loadGif(path, frames, nullptr, error)) << error;
    // The last frame changes nothing visible but still takes up time, so it must be counted as a
    // frame.
    ASSERT_EQ(frames.size(), 5u);
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255},
        clear{0, 0, 0};
    struct Check {
        int frame, x, y;
        Rgb colour;
    };
    // Disposal to the background clears the whole rectangle: (2, 0) was transparent in frame 1 and
    // showed red, yet in frame 2 it is clear like (1, 0). In frame 4 the pixel at (0, 1) is red
    // again, since frame 3 asked for what was there before it, while the blue of frame 2 stays.
    const Check checks[] = {{0, 2, 1, red},   {1, 1, 0, green}, {1, 2, 0, red},   {2, 1, 0, clear},
                            {2, 2, 0, clear}, {2, 3, 1, blue},  {3, 0, 1, white}, {4, 0, 1, red},
                            {4, 3, 1, blue},  {4, 0, 0, red}};
    for (const Check& c : checks) {
        const Rgb got = at(frames[c.frame].image, c.x, c.y);
        EXPECT_TRUE(got == c.colour) << "frame " << c.frame << " at (" << c.x << ", " << c.y << ")";
    }
    // Delays in hundredths; under 2 taken as 10.
    EXPECT_DOUBLE_EQ(frames[0].seconds, 0.05);
    EXPECT_DOUBLE_EQ(frames[1].seconds, 0.10);
    EXPECT_DOUBLE_EQ(frames[2].seconds, 0.20);
}

TEST(ZoemakInputs, InterlacedGifRowsLandInPlace) {
    TempDir dir;
    const std::string path = dir / "interlaced.gif";
    // 2 x 9 frame, row y of colour y mod 4 (red, green, blue, white).
    std::vector<uint8_t> pixels(18);
    // The frame is two pixels wide, so i / 2 is the row. Nine rows make the first pass carry two
    // rows, 0 and 8, and the colour tells which row a line was taken from.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 2 % 4);
    writeGif(path, 2, 9, {{0, 0, 2, 9, pixels, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 10}}, true);
    std::vector<TimedFrame> frames;
    std::string error;
    ASSERT_TRUE(loadGif(path, frames, nullptr, error)) << error;
    ASSERT_EQ(frames.size(), 1u);
    const Rgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 9; ++y)
        EXPECT_TRUE(at(frames[0].image, 1, y) == colours[y % 4]) << "row " << y;
}

TEST(ZoemakInputs, GifFrameDeclaringAHugeSizeIsRefusedBeforeItsPixels) {
    TempDir dir;
    const std::string path = dir / "huge.gif";
    // An 8 x 8 screen with a two-colour table, then a frame that declares
    // 65535 x 65535 pixels (4 GB) and a few bytes of image data.
    const uint8_t bytes[] = {'G',  'I',  'F',  '8',  '9', 'a', 8,   0,    8,    0, 0x80, 0,
                             0,    0,    0,    0,    255, 255, 255, 0x2C, 0,    0, 0,    0,
                             0xFF, 0xFF, 0xFF, 0xFF, 0,   2,   2,   0x4C, 0x01, 0, 0x3B};
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    std::vector<TimedFrame> frames;
    std::string error;
    EXPECT_FALSE(loadGif(path, frames, nullptr, error));
    // The message has to speak of the declared size. That tells this refusal apart from one caused
    // by the short image data, which would come only after memory for the pixels had been asked
    // for.
    EXPECT_NE(error.find("frame 0 declares 65535 x 65535 pixels"), std::string::npos) << error;
    EXPECT_TRUE(frames.empty());
}

TEST(ZoemakInputs, SoundAtARateNoRecordingUsesIsRefused) {
    TempDir dir;
    std::vector<float> mono;
    double seconds = 0;
    std::string error;
    writeWav(dir / "slow.wav", std::vector<float>(100, 0.5f), 500);
    EXPECT_FALSE(loadSound(dir / "slow.wav", 11025, 5, mono, &seconds, error));
    EXPECT_NE(error.find("rate of 500 samples per second is outside 1000 to 768000"),
              std::string::npos)
        << error;
    // Exactly 1000 is the lowest rate still taken. 1000 samples at that rate are one second,
    // counted at the file's own rate and not at the 11025 asked for.
    writeWav(dir / "ok.wav", std::vector<float>(1000, 0.5f), 1000);
    EXPECT_TRUE(loadSound(dir / "ok.wav", 11025, 5, mono, &seconds, error)) << error;
    EXPECT_DOUBLE_EQ(seconds, 1.0);
}

TEST(ZoemakInputs, PatternsNumberFromZeroOrOne) {
    TempDir dir;
    std::string error;
    for (int n : {1, 2, 3, 5})
        ASSERT_TRUE(savePng(dir / ("f" + std::to_string(n) + ".png"), solid(8, 1, Rgb{}), error));
    // There is no f0.png, so counting starts at 1. It stops at the first gap: f4.png is missing,
    // so f5.png is not taken although it exists.
    EXPECT_EQ(expandPattern(dir / "f%d.png"),
              (std::vector<std::string>{dir / "f1.png", dir / "f2.png", dir / "f3.png"}));
    // The width in the directive belongs to the name. Here it asks for f0001.png, which is not
    // there, so the list is empty.
    EXPECT_TRUE(expandPattern(dir / "f%04d.png").empty());
    // Only one number directive is a pattern; nothing else reaches the formatting.
    for (const char* text : {"f%s.png", "f%d%d.png", "f%n.png", "100%.png", "f%5$d.png"})
        EXPECT_FALSE(isPattern(text)) << text;
    EXPECT_TRUE(isPattern("100%%-%03d.png"));
}

TEST(ZoemakInputs, RecordTimeline) {
    struct Case {
        std::vector<double> seconds;
        double frameRate, recordRate;
        std::vector<uint32_t> expected;
    };
    // A delay of 0 means that the frame rate decides. In the last case 0.15 s at 70 records a
    // second is 10.5, rounded to 11 records. A record belongs to the frame in which its middle
    // falls: record 6 at 6.5 / 70 = 0.093 s is still frame 0, record 7 at 7.5 / 70 = 0.107 s is
    // frame 1, which gives seven and four.
    const Case cases[] = {
        // Silent at 35 frames per second: two refreshes each.
        {{0, 0, 0}, 35, 70, {0, 0, 1, 1, 2, 2}},
        // With sound, one record per frame.
        {{0, 0, 0, 0}, 15, 15, {0, 1, 2, 3}},
        // GIF delays of 0.1 s and 0.05 s at 70 records a second: 7 and 3.5.
        {{0.1, 0.05}, 15, 70, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordTimeline(c.seconds, c.frameRate, c.recordRate), c.expected);
}

TEST(ZoemakInputs, EveryFrameWhoseTimeHoldsARecordsMomentIsShown) {
    // GIF delays in hundredths that do not divide the record slots evenly.
    struct Case {
        std::vector<int> delays;  // repeated `repeats` times
        int repeats;
        double recordRate;
        size_t shown;  // frames that appear
    };
    // The fourth case has 30 frames in one second but 15 records, so half of them cannot appear.
    // The third has 2.6 s, which is 39 records for 40 frames, and shows 38 of them.
    const Case cases[] = {
        {{7, 6, 7}, 25, 15, 75},  // ffmpeg's 15 frames per second, with sound
        {{7, 6, 7}, 25, 70, 75},  // the same, silent
        {{6, 7}, 20, 15, 38},     // 40 frames of 0.06 s and 0.07 s in 39 records
        {{3, 4, 3}, 10, 15, 15},  // frames shorter than a record: half of them
        {{1, 2}, 30, 70, 51},     // 60 frames of 1/100 s and 2/100 s in 63 records
        {{13}, 7, 15, 7},
    };
    for (const Case& c : cases) {
        std::vector<double> seconds;
        for (int r = 0; r < c.repeats; ++r)
            for (int d : c.delays) seconds.push_back(d / 100.0);
        // Running sums with one entry more than there are frames: starts[f] is where frame f
        // begins, and the last entry is the length of the whole video.
        std::vector<double> starts{0};
        for (double d : seconds) starts.push_back(starts.back() + d);
        const std::vector<uint32_t> timeline = recordTimeline(seconds, 15, c.recordRate);
        SCOPED_TRACE(::testing::Message() << "delays " << c.delays[0] << "... at " << c.recordRate);
        // The number of records comes from the total length, rounded once. Rounding frame by frame
        // would let the error grow with the number of frames and pull the picture away from the
        // sound.
        EXPECT_EQ(timeline.size(), static_cast<size_t>(std::llround(starts.back() * c.recordRate)));
        std::vector<bool> shown(seconds.size(), false);
        for (size_t j = 0; j < timeline.size(); ++j) {
            const uint32_t f = timeline[j];
            ASSERT_LT(f, seconds.size());
            shown[f] = true;
            // The record's moment, the middle of its slot, lies in the frame's time.
            const double moment = (j + 0.5) / c.recordRate;
            EXPECT_LE(starts[f], moment) << "record " << j;
            // A frame's time includes its start and excludes the next frame's start. The last
            // frame has no successor, and rounding half a record up can put the last moment right
            // on the end of the video, so it has no upper bound here.
            if (f + 1 < seconds.size()) {
                EXPECT_LT(moment, starts[f + 1]) << "record " << j;
            }
        }
        EXPECT_EQ(static_cast<size_t>(std::count(shown.begin(), shown.end(), true)), c.shown);
    }
}

TEST(ZoemakInputs, ThePaletteIsChosenOverAtMost120FramesSpreadOverTheVideo) {
    // Frame s * frames / 120 for s = 0 .. 119 (every frame when there are fewer).
    for (size_t frames : {1, 2, 119, 120, 121, 239, 240, 1000, 7501}) {
        const size_t sampled = std::min<size_t>(frames, 120);
        std::vector<bool> expected(frames, false);
        // The division is in whole numbers. With 240 frames each second one is taken; with 121 the
        // steps give 0 to 119, so the last frame is left out.
        for (size_t s = 0; s < sampled; ++s) expected[s * frames / sampled] = true;
        for (size_t i = 0; i < frames; ++i)
            ASSERT_EQ(sampledForPalette(i, frames), expected[i])
                << "frame " << i << " of " << frames;
        // An index equal to the number of frames is past the end and must answer false, so a
        // caller that runs one too far does not sample it.
        EXPECT_FALSE(sampledForPalette(frames, frames));
    }
}

// Goes the whole way: PNG files, the job, then the player's frame buffer looked up in the file's
// palette. Colours are compared after dacComponent, because that is the finest difference the
// display can show.
TEST(ZoemakInputs, FewColoursComeBackExactlyThroughThePlayer) {
    // Frames of 27 colours (each component 0, 128 or 255) and two greys that
    // the DAC shows alike, which fit any palette: the player shows every pixel in
    // exactly its colour as the DAC shows it. 300 colours do not fit 256.
    struct Case {
        const char* name;
        uint16_t width;
        int colours;
        const char* transparent;
        bool exact;
    };
    const Case cases[] = {
        {"27 colours, wide", 200, 27, "", true},
        {"27 colours in the TV window", 40, 27, "", true},
        {"27 colours and a transparent one", 200, 27, "255,0,255", true},
        {"300 colours", 200, 300, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const uint16_t h = 10;
        std::vector<RgbImage> frames;
        std::mt19937 random(7);
        // For up to 27 colours the three base-3 digits of n choose the levels of red, green and
        // blue, so 0 to 26 give 27 different colours. Number 20 is 2 + 0 * 3 + 2 * 9, that is 255,
        // 0, 255, the one used as transparent.
        auto colourOf = [&](int n) {
            if (c.colours <= 27) {
                const uint8_t level[3] = {0, 128, 255};
                return Rgb{level[n % 3], level[n / 3 % 3], level[n / 9 % 3]};
            }
            return Rgb{static_cast<uint8_t>(n * 7), static_cast<uint8_t>(n * 13 / 3),
                       static_cast<uint8_t>(n)};
        };
        for (int f = 0; f < 4; ++f) {
            RgbImage image = solid(c.width, h, Rgb{});
            for (size_t i = 0; i < image.rgb.size() / 3; ++i) {
                // The first pixels go through the colours in order, so that a frame has each of
                // them at least once, apart from pixels overwritten below. The remaining pixels
                // are drawn at random.
                const Rgb colour = i < static_cast<size_t>(c.colours)
                                       ? colourOf(static_cast<int>(i))
                                       : colourOf(static_cast<int>(random() % c.colours));
                image.rgb[i * 3] = colour.r, image.rgb[i * 3 + 1] = colour.g,
                              image.rgb[i * 3 + 2] = colour.b;
            }
            // 100 and 101 are one DAC level.
            for (int k = 0; k < 3; ++k)
                image.rgb[(c.width + 1) * 3 + k] = image.rgb[(c.width + 2) * 3 + k] = 100;
            // The pair sits in row 1, columns 1 and 2. With 27 colours that is behind the stretch
            // that lists each colour once, so no colour is lost from the frame.
            image.rgb[(c.width + 2) * 3] = 101;
            std::string error;
            ASSERT_TRUE(savePng(dir / ("f" + std::to_string(f) + ".png"), image, error));
            frames.push_back(image);
        }
        Job job;
        job.inputs = {dir / "f%d.png"};
        job.output = dir / "FEW";
        // A silent video has 70 records a second, so at 70 frames a second there is one record per
        // picture and frame f can be compared with record f.
        job.fps = 70;
        job.transparent = c.transparent;
        const RunResult r = run(job);
        ASSERT_EQ(r.status, 0) << r.err;

        std::ifstream in(dir / "FEW.ZTR", std::ios::binary);
        std::vector<uint8_t> head(24);
        in.read(reinterpret_cast<char*>(head.data()), 24);
        zoe::VideoHeader header;
        ASSERT_TRUE(zoe::parseHeader(head.data(), head.size(), &header));
        // The palette follows the 24 header bytes directly, three bytes for each of the header's
        // colours, so it can be read once the header has been parsed.
        std::vector<uint8_t> palette(3 * header.colorCount);
        in.read(reinterpret_cast<char*>(palette.data()),
                static_cast<std::streamsize>(palette.size()));
        namespace hl = zoe::headless;
        hl::reset();
        ASSERT_EQ(zoe::openVideo((dir / "FEW.ZTR").c_str()), 4);
        size_t wrong = 0;
        for (int f = 0; f < 4; ++f) {
            // Drawn at 256 rather than 128, since at natural size a change frame may go straight
            // to the screen and leave the frame buffer behind. The frame buffer read below must
            // hold the whole picture.
            ASSERT_EQ(zoe::stepVideo(0, 0, 256), f);
            const uint8_t* pixels = zoe::picturePixels(zoe::videoState.frameBuffer);
            for (size_t i = 0; i < static_cast<size_t>(c.width) * h; ++i) {
                const uint8_t* want = &frames[f].rgb[i * 3];
                const uint8_t* got = &palette[pixels[i] * 3];
                const bool transparentPixel =
                    *c.transparent && want[0] == 255 && want[1] == 0 && want[2] == 255;
                // Tests both directions at once: each pink pixel must carry the transparent index,
                // and no other pixel may. An index of 0 stands for no transparent colour.
                EXPECT_EQ(pixels[i] == header.transparentColor && header.transparentColor != 0,
                          transparentPixel);
                for (int k = 0; k < 3; ++k) wrong += got[k] != dacComponent(want[k]);
            }
        }
        // The player keeps its state in globals, so the video is closed and the headless platform
        // reset before the next case.
        zoe::closeVideo();
        hl::reset();
        if (c.exact) {
            EXPECT_EQ(wrong, 0u);
            // The 27 and the grey; with a transparent colour, 255,0,255 is it.
            EXPECT_EQ(header.colorCount, 28);
        } else {
            EXPECT_GT(wrong, 0u);
        }
    }
}

TEST(ZoemakInputs, OneColourKeepsOneIndexAndTheTransparentColourNeverTakesZero) {
    // Two frames: black on the left, the transparent pink on the right, and
    // a colour that moves.
    std::vector<RgbImage> frames;
    // Each frame has black in columns 0 to 7 and pink in 8 to 15. The single greenish pixel is in
    // row 1, at column 2 and then 3, so the frames differ and an index given per frame rather than
    // for the whole video would show.
    for (int f = 0; f < 2; ++f) {
        RgbImage image = solid(16, 4, Rgb{0, 0, 0});
        for (int y = 0; y < 4; ++y)
            for (int x = 8; x < 16; ++x)
                image.rgb[(y * 16 + x) * 3] = 255, image.rgb[(y * 16 + x) * 3 + 2] = 255;
        image.rgb[(1 * 16 + 2 + f) * 3 + 1] = 200;
        frames.push_back(image);
    }
    QuantizeOptions options;
    options.colors = 8;
    options.hasTransparent = true;
    options.transparent = Rgb{255, 0, 255};
    Quantized q;
    std::string error;
    ASSERT_TRUE(quantizeFrames(frames, options, q, error)) << error;
    // The header uses 0 to say that there is no transparent colour, so a colour that is meant to
    // be transparent must get another index.
    ASSERT_NE(q.transparentColor, 0);
    EXPECT_LE(q.palette.size(), 24u);
    for (const auto& picture : q.pictures) {
        EXPECT_EQ(picture[0], q.pictures[0][0]);     // black keeps its index
        EXPECT_EQ(picture[15], q.transparentColor);  // pink is transparent
        EXPECT_NE(picture[0], q.transparentColor);
    }
    // Every component holds only what the DAC's 6 bits can show.
    for (uint8_t c : q.palette) EXPECT_EQ(c, dacComponent(c));
}

// The red of the picture rises from 0 to 255 across its width, far more shades than the 16 entries
// a background may use. The file has 4 bytes of size and 64000 pixels, and behind the first 48
// palette bytes, 16 colours of three, only zeros may follow.
TEST(ZoemakInputs, BackgroundUsesOnlyTheFirstSixteenEntries) {
    RgbImage image = solid(320, 200, Rgb{10, 20, 30});
    for (int i = 0; i < 320 * 200; ++i)
        image.rgb[i * 3] = static_cast<uint8_t>(i % 320 * 255 / 319);
    std::vector<uint8_t> blt, pal;
    std::string error;
    ASSERT_TRUE(makeBackground(image, 1.0f, blt, pal, error)) << error;
    ASSERT_EQ(blt.size(), 64004u);
    EXPECT_EQ(zoe::readWord(&blt[0]), 320);
    EXPECT_EQ(zoe::readWord(&blt[2]), 200);
    EXPECT_TRUE(std::all_of(blt.begin() + 4, blt.end(), [](uint8_t v) { return v < 16; }));
    ASSERT_EQ(pal.size(), 768u);
    EXPECT_TRUE(std::all_of(pal.begin() + 48, pal.end(), [](uint8_t v) { return v == 0; }));
    // One column wider than the screen. The refusal has to tell the user to scale the picture.
    EXPECT_FALSE(makeBackground(solid(321, 10, Rgb{}), 1.0f, blt, pal, error));
    EXPECT_NE(error.find("scale"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The whole command

TEST(ZoemakCommand, PngFramesWithSoundPlayInStep) {
    TempDir dir;
    // Three frames of one colour each, and a sound whose level changes with
    // each frame: 1/15 s at 11025 Hz is 735 samples.
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const float levels[] = {-0.5f, 0.0f, 0.5f};
    std::vector<float> sound;
    for (int f = 0; f < 3; ++f) {
        std::string error;
        ASSERT_TRUE(
            savePng(dir / ("f" + std::to_string(f) + ".png"), solid(16, 8, colours[f]), error));
        // 735 samples of one level for each frame, so a block that starts even one sample off
        // would hold two levels.
        sound.insert(sound.end(), 735, levels[f]);
    }
    writeWav(dir / "s.wav", sound, 11025);
    for (const char* mode : {"raw", "packed"}) {
        SCOPED_TRACE(mode);
        Job job;
        job.inputs = {dir / "f%d.png"};
        job.output = dir / "OUT";
        job.audio = dir / "s.wav";
        job.sound = mode;
        const RunResult r = run(job);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("3 records"), std::string::npos) << r.out;

        // Play it: after record k has been shown, its queued block is the
        // sound of the picture shown next.
        namespace hl = zoe::headless;
        hl::reset();
        hl::setSoundDriver(true);
        hl::collectQueuedBlocks();
        ASSERT_EQ(zoe::openVideo((dir / "OUT.ZTR").c_str()), 3);
        int16_t x, y;
        // Finds where a 16 x 8 picture stands at natural size. The pixel read below is its middle,
        // eight columns and four rows in, on a screen 320 bytes wide.
        naturalCorner(16, 8, &x, &y);
        uint8_t shown[3];
        for (int k = 0; k < 3; ++k) {
            zoe::stepVideo(x, y, 128);
            shown[k] = hl::screen()[(y + 4) * 320 + x + 8];
        }
        zoe::closeVideo();
        EXPECT_NE(shown[0], shown[1]);
        EXPECT_NE(shown[1], shown[2]);
        const auto& blocks = hl::queuedBlocks();
        ASSERT_EQ(blocks.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // The block queued with record k belongs to the next picture; for the last record the
            // index wraps to the first level.
            const int want = toSample(levels[(k + 1) % 3]);
            // Raw blocks as made; a packed level is held to an even value.
            const int tolerance = std::string(mode) == "raw" ? 0 : 1;
            // The first, a middle and the last sample of the block. The two ends catch a shift of
            // a single sample.
            for (int i : {0, 367, 734})
                EXPECT_NEAR(blocks[k].samples[i], want, tolerance) << "record " << k;
            EXPECT_EQ(blocks[k].rate, 11025);
        }
        hl::reset();
    }
}

TEST(ZoemakCommand, AStillPictureLastsAsLongAsItsSound) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(savePng(dir / "still.png", solid(16, 8, Rgb{10, 200, 30}), error));
    // Two seconds at the default 15 frames a second make 30 records: the picture once as a key
    // frame and then 29 that change nothing.
    writeWav(dir / "s.wav", std::vector<float>(11025 * 2, 0.25f), 11025);  // two seconds
    const RunResult r = run(withSound(dir / "still.png", dir / "s.wav", dir / "STILL"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("30 records (29 no change, 1 key"), std::string::npos) << r.out;
}

TEST(ZoemakCommand, SilentVideoHoldsEachPictureForItsShareOfRefreshes) {
    TempDir dir;
    std::string error;
    for (int f = 0; f < 2; ++f)
        ASSERT_TRUE(savePng(dir / ("f" + std::to_string(f) + ".png"),
                            solid(8, 8, Rgb{uint8_t(f * 200), 0, 0}), error));
    Job job;
    job.inputs = {dir / "f0.png", dir / "f1.png"};
    job.output = dir / "S.ZTR";
    // 70 refreshes a second at 35 frames a second give two records to each picture.
    job.fps = 35;
    const RunResult r = run(job);
    ASSERT_EQ(r.status, 0) << r.err;
    // Two refreshes per frame: a picture, then a no-change record.
    EXPECT_NE(r.out.find("4 records (2 no change"), std::string::npos) << r.out;
}

TEST(ZoemakCommand, RawFramesFromStandardInput) {
    TempDir dir;
    std::string frames;
    // A raw frame is 20 x 10 pixels of three bytes with no header, 600 bytes. The number of frames
    // is not given to the job; it follows from the 2400 bytes that arrive.
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 20 * 10; ++i) frames += {char(f * 60), char(i % 20 * 10), char(100)};
    Job job;
    job.inputs = {"-"};
    job.raw = "20x10";
    job.output = dir / "RAW";
    job.fps = 70;
    const RunResult r = run(job, frames);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("4 records"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "RAW.ZTR"));
}

TEST(ZoemakCommand, AGifAtFifteenFramesASecondWithSoundKeepsEveryFrame) {
    // ffmpeg's 15 frames per second: delays of 7, 6, 7 hundredths. Frame f
    // lights pixel f of a 16 x 2 canvas; record f must show it.
    TempDir dir;
    std::vector<GifFrame> frames;
    for (int f = 0; f < 15; ++f) {
        std::vector<uint8_t> pixels(32, 4);  // black
        pixels[f] = 3;                       // white
        // The fifteen delays add up to 100 hundredths, one second, which is exactly 15 records. A
        // frame takes 6 or 7 hundredths and a record 6.67, so the two drift against each other and
        // a careless rounding would drop a frame.
        frames.push_back(
            {0, 0, 16, 2, pixels, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, f % 3 == 1 ? 6 : 7});
    }
    writeGif(dir / "clip.gif", 16, 2, frames);
    writeWav(dir / "s.wav", std::vector<float>(11025, 0.25f), 11025);
    const RunResult r = run(withSound(dir / "clip.gif", dir / "s.wav", dir / "CLIP"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The warning about frames that fall between records must not appear, since none is lost.
    EXPECT_EQ(r.err.find("fall between records"), std::string::npos) << r.err;
    namespace hl = zoe::headless;
    hl::reset();
    ASSERT_EQ(zoe::openVideo((dir / "CLIP.ZTR").c_str()), 15);
    for (int k = 0; k < 15; ++k) {
        ASSERT_EQ(zoe::stepVideo(0, 0, 256), k);
        const uint8_t* pixels = zoe::picturePixels(zoe::videoState.frameBuffer);
        // Looks for the first pixel in row 0 that differs from the black around it. Black's index
        // is read from pixel 0, but in frame 0 that pixel is the lit one, so pixel 1 is used
        // there. If none differs the result is 16 and the check fails.
        const int lit =
            static_cast<int>(std::find_if(pixels, pixels + 16,
                                          [&](uint8_t v) { return v != pixels[k == 0 ? 1 : 0]; }) -
                             pixels);
        EXPECT_EQ(lit, k) << "record " << k;
    }
    zoe::closeVideo();
    hl::reset();
}

TEST(ZoemakCommand, RawFramesFromAFileAndFromStandardInputMakeTheSameVideo) {
    // Standard input is read once into a scratch file, a file is read in
    // place: the two passes see the same frames either way.
    TempDir dir;
    std::string frames;
    std::mt19937 random(5);
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 24 * 10; ++i)
            frames += {char(random() % 256), char((i + f) % 24 * 10), char(f * 40)};
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the job reads it.
    std::ofstream(dir / "clip.rgb", std::ios::binary) << frames;
    writeWav(dir / "s.wav", std::vector<float>(11025, 0.25f), 11025);
    std::vector<std::vector<uint8_t>> files;
    for (const bool fromFile : {false, true}) {
        Job job;
        job.inputs = {fromFile ? dir / "clip.rgb" : "-"};
        job.raw = "24x10";
        job.audio = dir / "s.wav";
        job.output = dir / (fromFile ? "FILE" : "STDIN");
        const RunResult r = run(job, fromFile ? "" : frames);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("6 records"), std::string::npos) << r.out;
        std::ifstream in(job.output + ".ZTR", std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(files[0], files[1]);
    // The list also shows that the scratch file for standard input is gone, or was not placed
    // beside the output.
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"FILE.ZTR", "STDIN.ZTR", "clip.rgb", "s.wav"}));
}

TEST(ZoemakCommand, BadInputsAreRefusedByNameAndNothingIsWritten) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(savePng(dir / "wide.png", solid(321, 10, Rgb{}), error));
    ASSERT_TRUE(savePng(dir / "tiny.png", solid(7, 1, Rgb{}), error));
    ASSERT_TRUE(savePng(dir / "a.png", solid(16, 8, Rgb{}), error));
    ASSERT_TRUE(savePng(dir / "b.png", solid(8, 16, Rgb{}), error));
    {
        std::ofstream(dir / "junk.png") << "not a picture";
        std::ofstream(dir / "junk.gif") << "GIF89a";
        std::ofstream(dir / "junk.wav") << "RIFF";
    }
    struct Case {
        const char* name;
        Job job;
        // The bytes given to the job as standard input; empty where the case reads files.
        std::string input;
        // Each of these pieces must occur in the error text. They name the file and the reason,
        // and leave the rest of the wording free.
        std::vector<std::string> says;
    };
    auto job = [&](std::vector<std::string> inputs) {
        Job j;
        j.inputs = std::move(inputs);
        j.output = dir / "OUT.ZTR";
        return j;
    };
    Job raw = job({"-"});
    raw.raw = "20x10";
    Job rawBig = raw;
    rawBig.raw = "640x480";
    Job badColour = job({dir / "a.png"});
    badColour.transparent = "300,0,0";
    Job badSound = job({dir / "a.png"});
    badSound.audio = dir / "junk.wav";
    Job missingSound = job({dir / "a.png"});
    missingSound.audio = dir / "none.wav";
    // The cut stream has 605 bytes: frame 0 is whole with 600 and five bytes of frame 1 follow, so
    // the message names frame 1.
    const std::vector<Case> cases = {
        {"too wide", job({dir / "wide.png"}), "", {"wide.png", "321 x 10", "scale"}},
        {"too few pixels", job({dir / "tiny.png"}), "", {"tiny.png", "7 x 1", "at least 8 pixels"}},
        {"frames of two sizes", job({dir / "a.png", dir / "b.png"}), "", {"b.png", "one size"}},
        {"not a PNG", job({dir / "junk.png"}), "", {"junk.png", "PNG"}},
        {"missing file", job({dir / "none.png"}), "", {"none.png"}},
        {"not a GIF", job({dir / "junk.gif"}), "", {"junk.gif", "GIF"}},
        {"pattern that matches nothing", job({dir / "x%03d.png"}), "", {"x%03d.png", "no file"}},
        {"raw stream cut inside a frame",
         raw,
         std::string(20 * 10 * 3 + 5, 'a'),
         {"frame 1", "20x10"}},
        {"raw frames too large", rawBig, "", {"640 x 480", "scale"}},
        {"transparent colour out of range", badColour, "", {"--transparent", "R,G,B"}},
        {"unreadable sound", badSound, "", {"junk.wav"}},
        {"missing sound", missingSound, "", {"none.wav"}},
        {"no input", job({}), "", {"no input"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case and compared after it, so that a file left behind is blamed on
        // the case that made it.
        const std::vector<std::string> before = dir.names();
        const RunResult r = run(c.job, c.input);
        EXPECT_NE(r.status, 0);
        for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        EXPECT_EQ(dir.names(), before);  // no output, no temporary file
    }
}

TEST(ZoemakCommand, AFailedWriteLeavesNoPartialFile) {
    TempDir dir;
    // The second file cannot be written: the first must not appear either.
    std::string error;
    fs::create_directories(dir / "TV.PAL");  // a folder where the file should go
    // The list is written as a whole or not at all. TV.BLT could be written, but TV.PAL cannot
    // replace a folder, so neither a finished TV.BLT nor a temporary file may remain.
    EXPECT_FALSE(writeFiles({{dir / "TV.BLT", {1, 2, 3}}, {dir / "TV.PAL", {4}}}, error));
    EXPECT_NE(error.find("TV.PAL"), std::string::npos);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"TV.PAL"}));
    // The second way to fail: the folder of the second file does not exist. The error names the
    // file that failed, not the first one, and A.ZTR must not appear.
    EXPECT_FALSE(writeFiles({{dir / "A.ZTR", {1}}, {dir / "missing/B.ZTR", {2}}}, error));
    EXPECT_NE(error.find("B.ZTR"), std::string::npos);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"TV.PAL"}));
    ASSERT_TRUE(writeFiles({{dir / "A.ZTR", {1, 2, 3}}}, error)) << error;
    EXPECT_EQ(fs::file_size(dir / "A.ZTR"), 3u);
}

TEST(ZoemakCommand, DemoAndBackgroundFiles) {
    TempDir dir;
    Job demo;
    demo.demo = true;
    demo.output = dir / "DEMO";
    const RunResult r = run(demo);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"DEMO.ZTR", "TV.BLT", "TV.PAL"}));
    EXPECT_NE(r.out.find("verified at zoom 128 and 192"), std::string::npos);
    EXPECT_NE(r.out.find("SNR"), std::string::npos);
    // The demo plays through the player inside its background.
    namespace hl = zoe::headless;
    hl::reset();
    EXPECT_GT(zoe::openVideo((dir / "DEMO.ZTR").c_str()), 30);
    int16_t w = 0, h = 0;
    ASSERT_TRUE(zoe::videoSize(&w, &h));
    // A video this narrow is the kind shown inside the background, which is why the demo writes
    // the two TV files with it.
    EXPECT_LE(w, 160);
    zoe::closeVideo();
    hl::reset();

    std::string error;
    ASSERT_TRUE(savePng(dir / "tv.png", solid(64, 40, Rgb{1, 2, 3}), error));
    Job background;
    // With a background given, the job needs no input frames and makes the .BLT and .PAL pair
    // instead of a video. The sizes follow: 4 bytes for width and height with one byte per pixel,
    // and a full palette of 256 * 3.
    background.background = dir / "tv.png";
    background.output = dir / "BACK";
    const RunResult b = run(background);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(fs::file_size(dir / "BACK.BLT"), 4u + 64 * 40);
    EXPECT_EQ(fs::file_size(dir / "BACK.PAL"), 768u);
}

// Has the player write the palette back into the video file without a change of brightness and
// expects the same bytes. A palette that did not match what the player computes from it would
// alter the file here.
TEST(ZoemakCommand, APaletteWrittenBackAtUnchangedBrightnessLeavesTheFileAsMade) {
    struct Case {
        const char* name;
        bool demo;
        uint16_t width, height;
        int colours;  // of the frames' pixels: more than 256 are quantised
    };
    const Case cases[] = {
        {"the demo, inside the background", true, 0, 0, 0},
        {"its own colours, wide", false, 320, 8, 200},
        {"quantised, wide", false, 320, 16, 5120},
        {"quantised, inside no background", false, 64, 80, 5120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Job job;
        std::string frames;
        if (c.demo) {
            job.demo = true;
        } else {
            for (int f = 0; f < 3; ++f)
                for (int i = 0; i < c.width * c.height; ++i) {
                    const int colour = (i + f * 7) % c.colours;
                    // 64 steps of red and 80 of green give 5120 pairs, so with that many colours
                    // each frame of 5120 pixels shows each pair once. That is far beyond 256 and
                    // forces a choice of palette.
                    frames += {char(colour % 64 * 4), char(colour / 64 % 80 * 3), char(f * 90)};
                }
            job.inputs = {"-"};
            job.raw = std::to_string(c.width) + "x" + std::to_string(c.height);
            job.fps = 70;
        }
        job.output = dir / "MADE";
        const RunResult r = run(job, frames);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> made;
        {
            std::ifstream in(dir / "MADE.ZTR", std::ios::binary);
            made.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_GT(made.size(), 24u);

        // Clears the player and the headless files left by earlier runs; the files of this case
        // are added after it, not before.
        zoe::fixture::freshRun();
        namespace hl = zoe::headless;
        hl::addFile("MADE.ZTR", made);
        for (const char* name : {"TV.BLT", "TV.PAL"}) {
            // Only the demo writes a background, so in the other cases the two names are skipped.
            if (!fs::exists(dir / name)) continue;
            std::ifstream in(dir / name, std::ios::binary);
            hl::addFile(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        }
        // The key is queued before playing starts, because playNamed returns only when the run is
        // over. The printed line checked below shows that the key led to the update; otherwise an
        // untouched file would pass as well.
        hl::pushKey('P', 3);
        std::string printed;
        EXPECT_EQ(zoe::fixture::playNamed("MADE", &printed), 0);
        EXPECT_EQ(printed, "Updating file 'MADE.ZTR' with adjusted color palette.\n");
        EXPECT_EQ(hl::fileBytes("MADE.ZTR"), made);
        zoe::fixture::freshRun();
    }
}

TEST(ZoemakCommand, AnimatedGifWithATransparentColourPlaysForItsDelays) {
    TempDir dir;
    // Frame 0 leaves two pixels transparent; frame 1 paints a green square.
    std::vector<uint8_t> first(32, 0);
    // Index 4 is the frame's transparent one. Pixel 0 is the corner and pixel 9 is column 1 of row
    // 1; the square of frame 1 covers pixels 10, 11, 18 and 19, so it touches neither.
    first[0] = first[9] = 4;
    writeGif(dir / "a.gif", 8, 4,
             {{0, 0, 8, 4, first, DISPOSE_DO_NOT, 4, 10},
              {2, 1, 2, 2, {1, 1, 1, 1}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 20}});
    Job job;
    job.inputs = {dir / "a.gif"};
    job.output = dir / "A";
    job.transparent = "255,0,255";
    const RunResult r = run(job);
    ASSERT_EQ(r.status, 0) << r.err;
    // 0.1 s and 0.2 s at one record per 70 Hz refresh.
    EXPECT_NE(r.out.find("21 records"), std::string::npos) << r.out;
    std::ifstream in(dir / "A.ZTR", std::ios::binary);
    std::vector<uint8_t> head(24);
    in.read(reinterpret_cast<char*>(head.data()), 24);
    zoe::VideoHeader header;
    ASSERT_TRUE(zoe::parseHeader(head.data(), head.size(), &header));
    // Must hold before the palette is looked up: 0 would mean that the video has no transparent
    // colour, and the checks below would read entry 0.
    ASSERT_NE(header.transparentColor, 0);
    EXPECT_EQ(header.frameCount, 21);
    // The transparent pixels of frame 0 take the transparent colour, and the
    // palette holds that colour there.
    std::vector<uint8_t> palette(3 * header.colorCount);
    in.read(reinterpret_cast<char*>(palette.data()), static_cast<std::streamsize>(palette.size()));
    EXPECT_EQ(palette[header.transparentColor * 3], dacComponent(255));
    EXPECT_EQ(palette[header.transparentColor * 3 + 1], 0);
    namespace hl = zoe::headless;
    hl::reset();
    ASSERT_EQ(zoe::openVideo((dir / "A.ZTR").c_str()), 21);
    ASSERT_EQ(zoe::stepVideo(0, 0, 256), 0);
    const uint8_t* pixels = zoe::picturePixels(zoe::videoState.frameBuffer);
    EXPECT_EQ(pixels[0], header.transparentColor);
    EXPECT_EQ(pixels[9], header.transparentColor);
    EXPECT_NE(pixels[1], header.transparentColor);
    zoe::closeVideo();
    hl::reset();
}

namespace {

// The command as the shell runs it: arguments, then status and both streams.
RunResult command(std::vector<std::string> args) {
    args.insert(args.begin(), "zoemak");
    // The pointers refer to the strings in args, so they are collected after the program's name
    // has been inserted. An insertion later could move the strings and leave them dangling.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::istringstream in;
    std::ostringstream out, err;
    const int status = runCommand(static_cast<int>(argv.size()), argv.data(), in, out, err, false);
    return RunResult{status, out.str(), err.str()};
}

}  // namespace

TEST(ZoemakCommand, CommandLinesAndTheirStatusesAndMessages) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(savePng(dir / "a.png", solid(16, 8, Rgb{10, 20, 30}), error));
    ASSERT_TRUE(
        savePng(dir / "P.ZTR", solid(16, 8, Rgb{10, 20, 30}), error));  // a PNG by another name
    ASSERT_TRUE(savePng(dir / "TV.PAL", solid(16, 8, Rgb{10, 20, 30}), error));
    // A hard link is the same file under another name, so comparing paths would not notice that
    // the output is the input.
    fs::create_hard_link(dir / "a.png", dir / "LINK.ZTR");
    writeWav(dir / "s.wav", std::vector<float>(11025, 0.25f), 11025);
    fs::copy_file(dir / "s.wav", dir / "AU.ZTR");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;          // standard output contains this
        std::string err;          // standard error contains this ("": says nothing)
        std::string notErr = "";  // and not this
    };
    // Used both as an argument and inside the expected message, so the two cannot drift apart.
    const std::string missing = dir / "missing/X.ZTR";
    const std::vector<Case> cases = {
        {"help", {"--help"}, 0, "--output", ""},
        {"version", {"--version"}, 0, "zoemak 0.", ""},
        {"unknown option",
         {"--bogus", dir / "a.png", "-o", dir / "X"},
         2,
         "",
         "zoemak: The following argument was not expected: --bogus"},
        {"value out of range",
         {"--colors", "1", dir / "a.png", "-o", dir / "X"},
         2,
         "",
         "zoemak: --colors: 1 is not a whole number from 2 to 256"},
        {"no output", {dir / "a.png"}, 2, "", "zoemak: --output is required"},
        {"no input", {"-o", dir / "X"}, 2, "", "zoemak: no input"},
        {"bad colour",
         {"--transparent", "1,2", dir / "a.png", "-o", dir / "X"},
         2,
         "",
         "zoemak: --transparent 1,2: give the colour as R,G,B"},
        {"demo with inputs",
         {"--demo", dir / "a.png"},
         2,
         "",
         "zoemak: --demo makes its own frames"},
        {"output folder missing",
         {dir / "a.png", "-o", missing},
         1,
         "",
         "zoemak: cannot write '" + missing + "': no such file or directory"},
        {"output is the sound",
         {dir / "a.png", "--audio", dir / "AU.ZTR", "-o", dir / "AU.ZTR"},
         2,
         "",
         "zoemak: the output " + dir / "AU.ZTR" + " is the input " + dir / "AU.ZTR"},
        {"output is the picture",
         {dir / "P.ZTR", "-o", dir / "P"},
         2,
         "",
         "is the input " + dir / "P.ZTR"},
        {"output is a link to the picture",
         {dir / "a.png", "-o", dir / "LINK.ZTR"},
         2,
         "",
         "is the input " + dir / "a.png"},
        {"background over its picture",
         {"--background", dir / "TV.PAL", "-o", dir / "TV"},
         2,
         "",
         "is the input " + dir / "TV.PAL"},
        {"short sound blocks",
         {dir / "a.png", "--audio", dir / "s.wav", "--fps", "75", "-o", dir / "W"},
         0,
         "147 samples per record",
         "zoemak: warning: sound blocks of 147 samples are shorter than a typical audio device period (256 samples)"},
        {"ordinary sound blocks",
         {dir / "a.png", "--audio", dir / "s.wav", "-o", dir / "N"},
         0,
         "735 samples per record",
         "",
         "warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Measured before the command runs. The later comparison shows that an input whose name
        // the output would take was left alone.
        const uintmax_t soundSize = fs::file_size(dir / "AU.ZTR"),
                        pictureSize = fs::file_size(dir / "P.ZTR");
        const RunResult r = command(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty expectation is found at position 0, so a case that leaves it empty accepts
        // whatever was printed.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // Silence is demanded only when both fields are empty. A case that merely rules out a word
        // may still have other lines on standard error.
        if (c.err.empty() && c.notErr.empty()) {
            EXPECT_EQ(r.err, "");
        }
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (!c.notErr.empty()) {
            EXPECT_EQ(r.err.find(c.notErr), std::string::npos) << r.err;
        }
        // Every message is one line that names the program; a failure says
        // one thing.
        std::istringstream lines(r.err);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count)
            EXPECT_EQ(line.rfind("zoemak: ", 0), 0u) << line;
        // A warning may come with status 0, so the number of lines is fixed only for failures.
        if (c.status != 0) {
            EXPECT_EQ(count, 1) << r.err;
        }
        // The inputs are never replaced.
        EXPECT_EQ(fs::file_size(dir / "AU.ZTR"), soundSize);
        EXPECT_EQ(fs::file_size(dir / "P.ZTR"), pictureSize);
        EXPECT_TRUE(fs::exists(dir / "a.png"));
    }
    EXPECT_FALSE(fs::exists(dir / "X.ZTR"));
    EXPECT_FALSE(fs::exists(dir / "TV.BLT"));

    // --demo without -o writes DEMO.ZTR and the background in the current folder.
    const fs::path here = fs::current_path();
    fs::create_directories(dir / "demo");
    // The demo picks relative names, so the test moves into an empty folder for the run and goes
    // back before the results are checked.
    fs::current_path(dir / "demo");
    const RunResult demo = command({"--demo", "--no-verify"});
    fs::current_path(here);
    EXPECT_EQ(demo.status, 0) << demo.err;
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(dir / "demo"))
        made.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"DEMO.ZTR", "TV.BLT", "TV.PAL"}));
}

namespace {

using zoe::test::kAddressSanitizer;

struct Shell {
    // -1 means that the script was not run at all; the video module test skips itself on it.
    int status = -1;
    std::string err;
};
// Runs `line` with bash in `dir`, $Z naming the zoemak command.
Shell runShell(const TempDir& dir, const std::string& line) {
    Shell shell;
    shell.status = zoe::test::runScript(dir.path, ZOEMAK_COMMAND, line, &shell.err);
    return shell;
}

}  // namespace

// The command itself under hostile limits and careless inputs: each ends at
// once with its status and one message, and leaves no file behind but the
// video it was asked for.
TEST(ZoemakHostile, EachLimitEndsWithItsMessageAndLeavesNothing) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(savePng(dir / "a.png", solid(16, 8, Rgb{200, 10, 10}), error)) << error;
    ASSERT_TRUE(savePng(dir / "b.png", solid(16, 8, Rgb{10, 10, 200}), error)) << error;
    writeGif(dir / "clip.gif", 16, 8,
             {{0, 0, 16, 8, std::vector<uint8_t>(128, 1), DISPOSAL_UNSPECIFIED, -1, 10},
              {0, 0, 16, 8, std::vector<uint8_t>(128, 2), DISPOSAL_UNSPECIFIED, -1, 10}});
    fs::copy_file(dir / "clip.gif", dir / "clip.png");  // a GIF by another name
    writeWav(dir / "s.wav", std::vector<float>(11025, 0.25f), 11025);
    {
        std::ofstream(dir / "x.wav") << "RIFF";
        // Four frames of noise: records too large for a tiny file-size
        // limit, and a palette to choose.
        std::mt19937 random(7);
        std::string noise(320 * 200 * 3 * 4, 0);
        for (char& c : noise) c = static_cast<char>(random());
        std::ofstream(dir / "noise.raw", std::ios::binary) << noise;
    }
    // What may remain after each case. The names come sorted, which the binary search below needs.
    const std::vector<std::string> fixtures = dir.names();
    // Without AddressSanitizer, the runs that must stay small are held to a
    // small address space, so that a regression fails rather than eats the
    // machine's memory.
    const std::string small = kAddressSanitizer ? "" : "ulimit -v 1000000; ";
    const std::string fpsRange = "is not a number above 0 and at most 1000";
    // The address space the program takes once loaded, found as the least in
    // which it starts, then `kib` more for its work.
    const int loaded =
        kAddressSanitizer ? 0 : zoe::test::leastAddressSpaceToLoad(dir.path, ZOEMAK_COMMAND);
    auto beyondLoaded = [loaded](int kib) {
        // bash counts this limit in units of 1024 bytes, so 131072 is 128 MiB on top of what
        // loading takes.
        return "ulimit -v " + std::to_string(loaded + kib) + "; ";
    };
    struct Case {
        const char* name;
        std::string line;
        int status;
        std::string says;  // standard error starts with this ("": says nothing)
        bool limitsAddressSpace = false;
    };
    // At 1e-10 frames a second two frames last 2e10 s, which at 70 records a second is 1.4e12
    // records. In the endless stream 32767 records last 468.1 s, or 7021.5 frames at 15 a second,
    // hence the 7022 in the message. Opening a FIFO that has no writer normally blocks for good,
    // so in those cases a regression shows as a test that hangs.
    const std::vector<Case> cases = {
        {"file-size limit", "ulimit -f 16; $Z --no-verify --raw 320x200 noise.raw -o OUT", 1,
         "zoemak: cannot write 'OUT.ZTR': file too large"},
        {"file-size limit on the copy of standard input",
         "ulimit -f 16; $Z --raw 320x200 - -o OUT <noise.raw", 1,
         "zoemak: standard input: cannot copy the frames to a scratch file: file too large"},
        {"address space of 128 MiB past the loaded program's, one thread",
         beyondLoaded(131072) + "OMP_NUM_THREADS=1 $Z --raw 320x200 noise.raw -o OUT", 0, "", true},
        {"address space of 24 MiB past the loaded program's",
         beyondLoaded(24000) + "OMP_NUM_THREADS=1 $Z --raw 320x200 noise.raw -o OUT", 1,
         "zoemak: out of memory while ", true},
        {"a frame rate that needs too many records", small + "$Z --fps 1e-10 a.png b.png -o OUT", 1,
         "zoemak: at 1e-10 frames per second the video needs 1400000000000 records; the format "
         "holds 32767"},
        {"the same with sound: blocks longer than the player takes",
         small + "$Z --fps 1e-10 a.png b.png --audio s.wav -o OUT", 1,
         "zoemak: the sound has 65535 samples"},
        {"endless standard input of tiny frames",
         "head -c 100000000 /dev/zero | $Z --raw 8x1 - -o OUT", 1,
         "zoemak: standard input: more than 7022 frames of 8x1 arrive; at 15 frames per second "
         "the video needs more than 32767 records; the format holds 32767"},
        {"a FIFO with no writer as a PNG", "mkfifo f.png; $Z f.png -o OUT", 1,
         "zoemak: 'f.png' is empty"},
        {"a FIFO with no writer as a GIF", "mkfifo f.gif; $Z f.gif -o OUT", 1,
         "zoemak: 'f.gif' is empty"},
        {"a FIFO with no writer as the sound", "mkfifo f.wav; $Z a.png --audio f.wav -o OUT", 1,
         "zoemak: 'f.wav' is empty"},
        {"a FIFO with no writer as raw frames", "mkfifo f.raw; $Z --raw 8x1 f.raw -o OUT", 1,
         "zoemak: f.raw: the raw input holds no frame"},
        {"a GIF through a pipe", "$Z <(cat clip.gif) -o OUT", 0, ""},
        {"a PNG through a pipe", "$Z <(cat a.png) -o OUT", 0, ""},
        {"the sound through a pipe", "$Z a.png --audio <(cat s.wav) -o OUT", 0, ""},
        {"a GIF named .png", "$Z clip.png -o OUT", 0, ""},
        {"a device as the picture", "$Z /dev/zero -o OUT", 1, "zoemak: '/dev/zero' is a device"},
        {"a device as the sound", "$Z a.png --audio /dev/zero -o OUT", 1,
         "zoemak: '/dev/zero' is a device"},
        {"a device as raw frames", "$Z --raw 8x1 /dev/zero -o OUT", 1,
         "zoemak: '/dev/zero' is a device"},
        {"--fps 0", "$Z --fps 0 a.png -o OUT", 2, "zoemak: --fps: 0 " + fpsRange},
        {"--fps abc", "$Z --fps abc a.png -o OUT", 2, "zoemak: --fps: abc " + fpsRange},
        {"--fps inf", "$Z --fps inf a.png -o OUT", 2, "zoemak: --fps: inf " + fpsRange},
        {"--fps nan", "$Z --fps nan a.png -o OUT", 2, "zoemak: --fps: nan " + fpsRange},
        {"--dither nan", "$Z --dither nan a.png -o OUT", 2,
         "zoemak: --dither: nan is not a number from 0 to 1"},
        {"--rate abc", "$Z --rate abc a.png -o OUT", 2,
         "zoemak: --rate: abc is not a whole number of 0 or more"},
        {"--key-interval -1", "$Z --key-interval -1 a.png -o OUT", 2,
         "zoemak: --key-interval: -1 is not a whole number of 0 or more"},
        {"a file that is not a sound", "$Z a.png --audio x.wav -o OUT", 1,
         "zoemak: 'x.wav' is not a sound file zoemak reads (WAV, AIFF, FLAC, OGG, ...)"},
        {"an option with a control character", "$Z $'--bo\\x1bgus' a.png -o OUT", 2,
         "zoemak: The following argument was not expected: --bo\\x1bgus"},
        {"a name with a control character", "$Z $'a\\x1b[2J.png' -o OUT", 1,
         "zoemak: cannot read 'a\\x1b[2J.png': no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limitsAddressSpace && kAddressSanitizer) continue;
        const Shell r = runShell(dir, c.line);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
            // Exactly one line break: one message, with nothing after it.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        // Nothing is left but the fixtures, the FIFOs a case made and the
        // video when it was made.
        std::vector<std::string> left;
        // FIFOs made by a case start with "f." and are let through here; they are removed below
        // together with the video. No fixture has such a name.
        for (const std::string& name : dir.names())
            if (!std::binary_search(fixtures.begin(), fixtures.end(), name) &&
                name.rfind("f.", 0) != 0)
                left.push_back(name);
        EXPECT_EQ(left,
                  c.status == 0 ? std::vector<std::string>{"OUT.ZTR"} : std::vector<std::string>{});
        // Removing a name that does not exist is no error, so the clean-up needs no test for what
        // the case made. It must happen, because mkfifo and the list of leftovers both count on a
        // clean folder.
        fs::remove(dir / "OUT.ZTR");
        for (const char* fifo : {"f.png", "f.gif", "f.wav", "f.raw"}) fs::remove(dir / fifo);
    }
}

#if ZOE_HAVE_MEDIA
// The video module is loaded for a video file only (LD_DEBUG=files names each
// shared object the loader opens): PNG frames and WAV sound are read
// without it. A zoemak with no module beside it refuses a video file with
// the reason and writes nothing.
TEST(ZoemakCommand, TheVideoModuleIsLoadedForAVideoFileOnly) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(savePng(dir / "f0.png", solid(16, 8, {255, 0, 0}), error));
    ASSERT_TRUE(savePng(dir / "f1.png", solid(16, 8, {0, 0, 255}), error));
    writeWav(dir / "s.wav", std::vector<float>(1470, 0.25f), 11025);
    // Its name sends it to the video module, while its content makes the decoding fail. That is
    // enough to see the module loaded without needing a real video.
    std::ofstream(dir / "clip.mp4") << "not a video";
    struct Case {
        std::string line;
        int status;
        bool loads;
    };
    const Case cases[] = {
        {"\"$Z\" --version", 0, false},
        {"\"$Z\" --no-verify 'f%d.png' --audio s.wav -o PNG", 0, false},
        {"\"$Z\" clip.mp4 -o CLIP", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The loader writes its report to standard error, so the library names are searched for in
        // the text the shell returns. libavcodec comes in with the module, so both must be present
        // or absent together.
        const Shell shell = runShell(dir, "LD_DEBUG=files " + c.line);
        if (shell.status == -1) GTEST_SKIP() << "no shell to run zoemak in";
        EXPECT_EQ(shell.status, c.status);
        EXPECT_EQ(shell.err.find("libzoetron-media.so") != std::string::npos, c.loads);
        EXPECT_EQ(shell.err.find("libavcodec") != std::string::npos, c.loads);
    }
    // Left by the second case; removed so that the last list shows the inputs and the copied
    // program alone.
    fs::remove(dir / "PNG.ZTR");

    fs::create_directory(dir / "bin");
    // The copy looks for the module relative to its own place, in lib beside bin. Nothing is there
    // in the temporary folder, so loading has to fail.
    fs::copy_file(ZOEMAK_COMMAND, dir / "bin/zoemak");
    std::string err;
    ASSERT_EQ(zoe::test::runScript(dir.path, dir / "bin/zoemak", "\"$Z\" clip.mp4 -o CLIP", &err),
              1);
    // The whole text is compared, so a second message would fail too. The path is made canonical
    // because the temporary folder may be reached through a symbolic link while the program
    // reports the resolved place.
    EXPECT_EQ(err,
              "zoemak: clip.mp4: the video module " +
                  (fs::canonical(dir.path) / "lib/zoetron/modules/libzoetron-media.so").string() +
                  " cannot be loaded: cannot open shared object file: No such file or "
                  "directory\n");
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"bin", "clip.mp4", "f0.png", "f1.png", "s.wav"}));
}
#endif
