// ztr: check on broken files (against what the player does with them), info,
// export compared with the player's own run, and the golden framecrc listings.
#include <gtest/gtest.h>

#include <zlib.h>
#include "tests/support/sanitizers.h"
#include "tests/support/shell_script.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/player.h"
#include "cli.h"
#include "display/picture.h"
#include "platform/headless/headless.h"
#include "play.h"
#include "pngfile.h"
#include "support/ztr_writer.h"
#include "video/changemask.h"
#include "video/runs.h"
#include "walk.h"

namespace fs = std::filesystem;
using namespace zoe;
using namespace zoe::fixture;
using zoe::ztr::Problem;
using zoe::ztr::Walk;

namespace {

// --- Helpers -------------------------------------------------------------------

Bytes word(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
// Parentheses matter here: they choose the constructor that takes a count and a value, while
// braces would ask for a list of two bytes.
Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }

// Builds test pixels from a seeded std::mt19937, whose number sequence the C++ standard fixes, so
// a given size, seed and colour count yield the same bytes on each run and platform. The golden
// listings and the tests that rebuild a picture from its seed depend on that, so changing the
// order or number of draws changes those pictures. `colours` must be at least 1, because it is
// used as a divisor, and at most 256 for the colours to stay apart in a byte.
Bytes pattern(size_t n, uint32_t seed, int colours) {
    std::mt19937 random(seed);
    Bytes out(n);
    // Runs of a colour with some noise, like drawn pictures.
    uint8_t colour = 0;
    for (size_t i = 0; i < n; ++i) {
        // The second draw is made when the first one hits, about once in nine pixels, so runs
        // average about nine pixels or a little more: the new colour may equal the old one. Until
        // the first hit the pixels are colour 0.
        if (random() % 9 == 0) colour = static_cast<uint8_t>(random() % colours);
        out[i] = colour;
    }
    return out;
}

// Three bytes per colour, so palette(4, 1) is 12 bytes long. Each byte keeps the low eight bits of
// a draw and can therefore be anything from 0 to 255, not just a six-bit colour value. The seed
// makes the result repeatable.
Bytes palette(int colours, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(3 * colours);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

using zoe::test::TempDir;
using zoe::test::writeFile;


// A failed read is recorded as a test failure but does not stop the test, and the caller gets
// whatever is in the vector. A caller that indexes the result has to check its size first, as
// wavSamples does.
Bytes readBytes(const std::string& path) {
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(ztr::readWholeFile(path, &bytes, &error)) << error;
    return bytes;
}

Walk walk(const Bytes& file) { return ztr::walkVideo(file.data(), file.size()); }

// Turns the problems of a walk into text for failure messages, one indented line for each problem.
// A walk without problems gives an empty string.
std::string describe(const Walk& w) {
    std::string text;
    for (const Problem& p : w.problems)
        text += "  frame " + std::to_string(p.frame) + " offset " + std::to_string(p.offset) +
                (p.warning ? " warning: " : " error: ") + p.message + "\n";
    return text;
}

// The step results of one pass of the player over the file.
std::vector<int16_t> playerResults(const std::string& path, int64_t steps, bool* opened) {
    std::vector<int16_t> results;
    ztr::PlayOptions options;
    // The tests that compare the player with the walk pass -1 and then require at least as many
    // results as the walk has records. The 4 GiB test passes 1, since it looks at `opened` and not
    // at the results.
    options.steps = steps;
    std::string error;
    *opened = ztr::playVideo(
        path, options,
        [&](const ztr::StepView& v) {
            // Results are kept in step order. The comparing tests expect entry i to be i when
            // record i was decoded and -2 when it was refused, so a step left out here would shift
            // all the later comparisons.
            results.push_back(v.result);
            return true;
        },
        nullptr, &error);
    return results;
}

// Runs a ztr command line inside the test process and returns its exit status. The two output
// streams are captured in strings, and a caller that does not care about one passes nullptr. Tests
// that need a real process, for signals or resource limits, use runScript instead.
int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), "ztr");
    // The pointers are collected after "ztr" has been put in front. Inserting moves the strings in
    // the vector, so pointers taken earlier could be left dangling. `args` is this function's own
    // copy and outlives the call to runZtr.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    const int status = ztr::runZtr(static_cast<int>(argv.size()), argv.data(), o, e, false);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return status;
}

// --- The broken-file table ------------------------------------------------------

// A 16 x 8 picture: 128 pixels, a 140-byte frame buffer, a 20-byte mask
// buffer, 16 mask bytes for either kind of change frame.
constexpr int16_t kW = 16, kH = 8;
// The mask size comes from one bit for each pixel: 128 / 8 = 16 bytes. The expected messages in
// the table quote 140, 20, 16 and 128 as literal text, so a different picture size means editing
// those strings too.
constexpr uint32_t kPixels = 128, kFrameSize = 140, kMaskSize = 20, kMaskBytes = 16;
// Samples in each frame. The sound cases build on this number: a packed sound part may hold up to
// 80 bytes, twice this count, and the messages quote both 40 and 80 literally.
constexpr uint16_t kSoundLength = 40;

// One row of the broken-file table. The file must have exactly one problem, since the test checks
// the number of problems as well as the first one. `frame` is ztr::kNoFrame when the fault lies
// outside the records, and `offset` counts from the start of the file.
struct BrokenCase {
    std::string name;
    Bytes file;
    int32_t frame;     // of the one problem
    uint32_t offset;   // of the one problem
    std::string says;  // a piece of its message
    // A warning leaves the file acceptable: `check` then exits 0 and reports "ok" as true, where
    // an error gives 1 and false. The rows that describe errors leave this out.
    bool warning = false;
};

// Frame 0 a good key frame, frame 1 the record given, frame 2 a good
// no-change record; the sound part given is put behind each picture part.
struct Layout {
    VideoHeader header;
    // Sound put behind the pictures of frames 0 and 2. It stays empty for a header without sound
    // and must match the sound mode and length of the header otherwise, or those good frames would
    // add problems of their own.
    Bytes goodSound = {};
    // Set by file(), so it is 0 until file() has been called and belongs to the latest call.
    // Expected offsets are formed from it afterwards.
    uint32_t record1 = 0;  // offset of frame 1

    // Assembles header, palette and records around the picture and sound of frame 1. With `third`
    // false, frame 1 is the last record, so cutting bytes from the end of the file cuts into that
    // record and not into a good one behind it.
    Bytes file(const Bytes& picture1, const Bytes& sound1, bool third = true) {
        const Bytes pal = palette(4, 1);
        const size_t pixels = static_cast<size_t>(header.width) * header.height;
        const Bytes key = join({keyFramePart(pattern(pixels, 7, 4)), goodSound});
        // Frame 1 starts after the 24-byte header, the 12-byte palette of four colours and the
        // whole of frame 0. The offset of frame 0 is thus 36, and the offset of frame 1 is 36 plus
        // the size of `key`.
        record1 = kHeaderBytes + static_cast<uint32_t>(pal.size() + key.size());
        std::vector<Bytes> records{key, join({picture1, sound1})};
        if (third) records.push_back(join({noChangePart(), goodSound}));
        // The count goes into a copy, so the layout's own header stays as it was given. It matches
        // the number of records written, which keeps a wrong frame count from becoming a second
        // problem. Cases that want a wrong count cut or edit the finished file.
        VideoHeader h = header;
        h.frameCount = static_cast<int16_t>(third ? 3 : 2);
        return videoFile(h, pal, records);
    }
};

// A mask with a single bit set asks for exactly one change byte. The change-byte cases use it so
// that the mask itself is in order and the fault lies in the field that follows.
Bytes oneBitMask() {
    Bytes mask(kMaskBytes, 0);
    mask[3] = 0x10;
    return mask;
}

// Builds the table for the test below. Each entry starts from a good file and damages one field.
// Offsets within a record count from its start: the first word is at 0, the field after it at 2,
// and a block with a length word of its own before it at 4. A word or mask put in front moves the
// later offsets by its size.
std::vector<BrokenCase> brokenCases() {
    std::vector<BrokenCase> cases;
    Layout silent{makeHeader(kW, kH, 4)};
    // Adds a silent case whose fault is in the picture part of frame 1, `at` bytes into the
    // record. The file is built in a statement of its own because that call sets record1, which
    // the next line reads. `silent` is captured by reference, so the lambda sees the new value.
    auto picture = [&](const std::string& name, const Bytes& part, uint32_t at,
                       const std::string& says) {
        const Bytes file = silent.file(part, {});
        cases.push_back({name, file, 1, silent.record1 + at, says});
    };

    // Key frames.
    picture("key length over the frame buffer",
            join({word(1), word(kFrameSize + 1), repeat(kFrameSize + 1, 0)}), 2,
            "does not fit the 140-byte frame buffer");
    // The stated block length of 8 fits the 140-byte buffer, so the length field passes. The fault
    // lies inside the block, whose head declares 129 bytes for a picture of 128 pixels, and so the
    // offset is that of the block, 4, and not of its length, 2.
    picture("key block declares more than the picture",
            join({word(1), word(8), packed(repeat(kPixels + 1, 3))}), 4, "declares 129 bytes");
    // The block is 8 bytes long: a word with the unpacked size, a word with the size of the codes,
    // and four code bytes. The head promises 128 pixels, but the codes make 64 of them.
    picture("key block whose codes stop short",
            join({word(1), word(8), word(kPixels), word(4), Bytes{0xFF, 63, 0, 2}}), 4,
            "its codes make 64");
    // The same four code bytes as in the case above, now under a head that declares 10 bytes. The
    // 64 bytes they make pass that length, so the two cases test both directions of the same
    // comparison.
    picture("key block whose codes pass its length",
            join({word(1), word(8), word(10), word(4), Bytes{0xFF, 63, 0, 2}}), 4,
            "declares 10 bytes but its codes make");
    picture("key block without a whole head", join({word(1), word(3), Bytes{8, 0, 0}}), 4,
            "no whole 4-byte head");
    // The word in front moves everything by two bytes, so the block lies at 6 instead of 4. Its
    // codes make 8 of the 128 pixels it declares.
    picture("row-copy word then a bad key block",
            join({word(2), word(1), word(8), word(kPixels), word(4), Bytes{0x83, 1, 0x83, 1}}), 6,
            "its codes make 8");
    // Masks.
    picture("raw mask over the mask buffer",
            join({word(kMaskSize + 1), repeat(kMaskSize + 1, 0), word(0)}), 0,
            "does not fit the 20-byte mask buffer");
    // The top bit of the mask field marks a packed mask, and the other bits give its packed size,
    // here 21. The limit is tested on the packed bytes themselves, before anything is unpacked, so
    // the offset is that of the field.
    picture("packed mask field over its buffer",
            join({word(0x8000 | (kMaskSize + 1)), repeat(kMaskSize + 1, 0), word(0)}), 0,
            "does not fit the 20-byte packed mask buffer");
    {
        // Twenty-one equal bytes pack into a small block, so the field's own size passes. What is
        // too large is the unpacked size in the block's head, and the offset therefore points at
        // the block, two bytes into the record.
        const Bytes block = packed(repeat(kMaskSize + 1, 0));
        picture("packed mask declares more than the mask buffer",
                join({word(0x8000 | block.size()), block, word(0)}), 2, "declares 21 bytes");
    }
    // Fifteen bytes fit the 20-byte buffer but leave part of the picture without mask bits, which
    // is an error of its own. The mask bytes are zero, so the mask asks for no change bytes and
    // the empty change field behind it is correct.
    picture("raw mask shorter than a frame covers", join({word(15), repeat(15, 0), word(0)}), 0,
            "holds 15 bytes, a change frame of this size covers 16");
    {
        // The packed form of the case above. The shortfall is measured on the 12 unpacked bytes
        // against the 16 needed, and it is reported at the mask field, not at the block.
        const Bytes block = packed(repeat(12, 0));
        picture("packed mask shorter than a frame covers",
                join({word(0x8000 | block.size()), block, word(0)}), 0, "holds 12 bytes");
    }
    picture("row-copy mask shorter than it covers",
            join({word(2), word(15), repeat(15, 0), word(0)}), 2, "a row-copy frame of this size");
    // A zero behind the row-copy word is taken as a mask of no bytes, which falls short of the 16
    // needed. It does not turn the record into a good one without changes.
    picture("row-copy word then a zero mask field", join({word(2), word(0), word(0)}), 2,
            "holds 0 bytes, a row-copy frame of this size covers 16");
    // Change bytes.
    picture("raw change bytes over the change buffer",
            join({word(kMaskBytes), oneBitMask(), word(kFrameSize + 1), repeat(kFrameSize + 1, 9)}),
            2 + kMaskBytes, "does not fit the 140-byte change buffer");
    // The word 0xFFFF in the place of the change-byte count marks packed change bytes, and the
    // next word is their packed size. With the 2-byte mask field and 16 mask bytes in front, the
    // marker is at 18 and the size at fault is at 20, which is 4 + kMaskBytes.
    picture("packed change bytes over their buffer",
            join({word(kMaskBytes), oneBitMask(), word(0xFFFF), word(kFrameSize + 1),
                  repeat(kFrameSize + 1, 9)}),
            4 + kMaskBytes, "does not fit the 140-byte packed change buffer");
    {
        const Bytes block = packed(repeat(kFrameSize + 1, 9));
        picture("packed change bytes declare more than the change buffer",
                join({word(kMaskBytes), oneBitMask(), word(0xFFFF), word(block.size()), block}),
                6 + kMaskBytes, "declares 141 bytes");
    }
    // The block declares three bytes and its codes make two. The mask asks for just one, so two
    // would have been enough for it: the block is refused for disagreeing with its own head.
    picture("packed change bytes whose codes stop short",
            join({word(kMaskBytes), oneBitMask(), word(0xFFFF), word(6), word(3), word(2),
                  Bytes{0x81, 9}}),
            6 + kMaskBytes, "declares 3 bytes but its codes make 2");
    // All 16 mask bytes are 0xFF, which sets 16 * 8 = 128 bits, one more than the 127 change bytes
    // that follow. The problem is reported at the change-byte field, behind the mask.
    picture("mask asks for more raw change bytes than the record holds",
            join({word(kMaskBytes), repeat(kMaskBytes, 0xFF), word(127), repeat(127, 9)}),
            2 + kMaskBytes, "asks for 128 change bytes, the record holds 127");
    picture("mask asks for change bytes the record leaves out",
            join({word(kMaskBytes), oneBitMask(), word(0)}), 2 + kMaskBytes,
            "asks for 1 change bytes, the record holds 0");
    {
        // Sixteen mask bytes with one bit each ask for 16 change bytes, and the packed block makes
        // 7. The change field comes right after the packed mask, so its offset depends on the
        // packed size and is computed from the block instead of written as a number.
        const Bytes block = packed(repeat(7, 9));
        const Bytes mask = packed(repeat(kMaskBytes, 0x01));
        picture("packed mask asks for more than packed change bytes hold",
                join({word(0x8000 | mask.size()), mask, word(0xFFFF), word(block.size()), block}),
                2 + static_cast<uint32_t>(mask.size()),
                "asks for 16 change bytes, the record holds 7");
    }

    // Records cut short by the end of the file.
    {
        // The record has two words and a 20-byte block. Cutting 15 bytes leaves 5 of the block,
        // which is the count the message gives. The offset is where the block begins, not where
        // the file ends.
        Bytes file = silent.file(join({word(1), word(20), repeat(20, 0)}), {}, false);
        file.resize(file.size() - 15);
        cases.push_back({"file ends inside a key block", file, 1, silent.record1 + 4,
                         "the file ends 5 bytes into the 20-byte key frame block"});
    }
    {
        Bytes file =
            silent.file(join({word(kMaskBytes), oneBitMask(), word(1), Bytes{4}}), {}, false);
        // Two bytes go: the single change byte and the upper half of the field that counts it. One
        // byte of the field is left, so the field itself cannot be read and no question about its
        // value arises.
        file.resize(file.size() - 2);
        cases.push_back({"file ends inside the change-byte field", file, 1,
                         silent.record1 + 2 + kMaskBytes, "2-byte change-byte field"});
    }
    {
        Bytes file = silent.file(noChangePart(), {}, false);
        file.resize(file.size() - 1);
        cases.push_back({"file ends inside a kind word", file, 1, silent.record1, "kind word"});
    }
    {
        // frameCount says 3, the file holds 2 records.
        Bytes file = silent.file(noChangePart(), {}, true);
        // In a silent file the last record is its 2-byte word alone, so this removes the whole
        // record and leaves the file ending exactly on a record boundary. Frame 2 is still
        // reported, because the header promises three, and the offset is the new end of the file.
        file.resize(file.size() - 2);
        cases.push_back({"file ends before the last record", file, 2,
                         static_cast<uint32_t>(file.size()), "the file ends 0 bytes into"});
    }
    {
        Bytes file = silent.file(noChangePart(), {}, true);
        // The end is noted before the extra bytes are added, since the warning points at the first
        // byte behind the last record. All three records are in order, so no frame is named.
        const uint32_t end = static_cast<uint32_t>(file.size());
        file.push_back(0);
        file.push_back(0);
        file.push_back(0);
        cases.push_back({"bytes after the last record", file, ztr::kNoFrame, end,
                         "3 bytes after the last record", true});
    }
    {
        // A 12-wide picture: width not a multiple of 8 for a row-copy frame.
        Layout narrow{makeHeader(12, kH, 4)};
        // The mask has the size that a row-copy frame of this width needs, so its length raises no
        // error and the width remains the one thing to report. It is a warning: the record still
        // decodes.
        const Bytes mask(rowMaskBytes(12, kH), 0);
        const Bytes n = narrow.file(
            join({word(2), word(static_cast<uint16_t>(mask.size())), mask, word(0)}), {});
        cases.push_back({"row copy on a width not a multiple of 8", n, 1, narrow.record1 + 2,
                         "not a multiple of 8", true});
    }

    // Sound parts.
    {
        const Bytes block = packSound(repeat(kSoundLength, 0x80));
        Layout packedSound{makeHeader(kW, kH, 4, 2, kSoundLength, 8000), packedSoundPart(block)};
        // The picture part takes 2 bytes, so the sound's length field is at 2 and its block at 4.
        // The buffer holds 80 bytes, twice the 40 samples, and 81 is the first size that does not
        // fit.
        const Bytes file = packedSound.file(noChangePart(), join({word(81), repeat(81, 0x80)}));
        cases.push_back({"packed sound over its buffer", file, 1, packedSound.record1 + 2,
                         "does not fit the 80-byte packed sound buffer"});
        // The block is well formed but makes 35 samples where the header asks for 40. The size
        // field is fine, so the offset is that of the block.
        const Bytes shortBlock = packSound(repeat(kSoundLength - 5, 0x80));
        const Bytes file2 = packedSound.file(noChangePart(), packedSoundPart(shortBlock));
        cases.push_back({"packed sound that makes too few samples", file2, 1,
                         packedSound.record1 + 4, "makes only 35 of the 40 samples"});
        Bytes longBlock = shortBlock;
        // The 35 samples of the short block and this repeat of 8 make 43, so the last code runs
        // past 40. The short block is reused because a code has to begin before the count is
        // reached for it to pass the count.
        longBlock.push_back(0x48);  // a repeat of 8 past the count
        const Bytes file3 = packedSound.file(noChangePart(), packedSoundPart(longBlock));
        cases.push_back({"packed sound code that passes the count", file3, 1,
                         packedSound.record1 + 4, "passes the 40 samples"});
        Bytes padded = block;
        // All 40 samples are complete before these two bytes are reached, so they are left over
        // and give a warning. The offset points at the first of them, behind the good block.
        padded.push_back(0);
        padded.push_back(0);
        const Bytes file4 = packedSound.file(noChangePart(), packedSoundPart(padded));
        cases.push_back({"packed sound with unused bytes", file4, 1,
                         packedSound.record1 + 4 + static_cast<uint32_t>(block.size()),
                         "2 unused bytes", true});
        // A raw sound block has no length word: its size is the header's samples per frame, and it
        // follows the picture directly. A rate of 0 does not hinder decoding, so this is a warning
        // on the header field at offset 10.
        Layout noRate{makeHeader(kW, kH, 4, 1, kSoundLength, 0), repeat(kSoundLength, 0x80)};
        cases.push_back({"sound without a rate",
                         noRate.file(noChangePart(), repeat(kSoundLength, 0x80)), ztr::kNoFrame, 10,
                         "soundRate 0", true});
        Layout rawSound{makeHeader(kW, kH, 4, 1, kSoundLength, 8000), repeat(kSoundLength, 0x80)};
        Bytes file5 = rawSound.file(noChangePart(), repeat(kSoundLength, 0x70), false);
        // One byte less leaves 39 of the 40 samples. The block starts at 2, right behind the
        // picture's word, because raw sound has no length field in front of it.
        file5.resize(file5.size() - 1);
        cases.push_back({"file ends inside a raw sound block", file5, 1, rawSound.record1 + 2,
                         "the file ends 39 bytes into the 40-byte raw sound block"});
    }

    // Headers.
    auto header = [&](const std::string& name, const std::function<void(VideoHeader&)>& change,
                      uint32_t offset, const std::string& says) {
        // Header cases read the header back from a good file, change it and write it over the old
        // one. The palette and records stay as they were, and the frame count written by file()
        // survives unless the case changes it. The parse is checked because a header that failed
        // to parse would make the case meaningless.
        Layout l{makeHeader(kW, kH, 4)};
        Bytes file = l.file(noChangePart(), {});
        VideoHeader h;
        EXPECT_TRUE(parseHeader(file.data(), file.size(), &h));
        change(h);
        formatHeader(h, file.data());
        cases.push_back({name, file, ztr::kNoFrame, offset, says});
    };
    header(
        "no frames", [](VideoHeader& h) { h.frameCount = 0; }, 16, "frame count 0 is less than 1");
    header(
        "negative frame count", [](VideoHeader& h) { h.frameCount = -3; }, 16,
        "frame count -3 is less than 1");
    header(
        "width 0", [](VideoHeader& h) { h.width = 0; }, 18, "width 0 is less than 1");
    header(
        "width 321", [](VideoHeader& h) { h.width = 321; }, 18, "width 321 is more than 320");
    header(
        "height 201", [](VideoHeader& h) { h.height = 201; }, 20, "height 201 is more than 200");
    // Width 7 and height 1 each pass their own limits, so the fault lies in their product of 7
    // pixels. It is reported at the width field, offset 18.
    header(
        "fewer than 8 pixels",
        [](VideoHeader& h) {
            h.width = 7;
            h.height = 1;
        },
        18, "a 7 x 1 picture has fewer than 8 pixels");
    header(
        "257 colours", [](VideoHeader& h) { h.colorCount = 257; }, 22,
        "colour count 257 is more than 256");
    // Packed sound has a lower limit than raw sound: 16383 is half of 32767, rounded down. The
    // case uses the first value above it, which raw sound would still accept.
    header(
        "packed sound of 16384 samples",
        [](VideoHeader& h) {
            h.soundMode = 2;
            h.soundLength = 16384;
        },
        12, "samples per frame 16384 is more than 16383 for packed sound");
    // Mode 7 is held to the limit for raw sound, so the raw rules are not tied to mode 1. The
    // value is the first one above 32767.
    header(
        "raw sound of 32768 samples",
        [](VideoHeader& h) {
            h.soundMode = 7;
            h.soundLength = 32768;
        },
        12, "samples per frame 32768 is more than 32767 for raw sound");
    header(
        "sound of no samples",
        [](VideoHeader& h) {
            h.soundMode = 1;
            h.soundLength = 0;
        },
        12, "samples per frame 0 is less than 1");
    {
        Layout l{makeHeader(kW, kH, 4)};
        Bytes file = l.file(noChangePart(), {});
        VideoHeader h;
        EXPECT_TRUE(parseHeader(file.data(), file.size(), &h));
        // Two hundred colours need 600 bytes, more than this small file has behind its header. The
        // offset is where the palette begins.
        h.colorCount = 200;
        formatHeader(h, file.data());
        cases.push_back(
            {"palette cut short", file, ztr::kNoFrame, kHeaderBytes, "palette of 200 colours"});
        // Twenty-three bytes are one less than a header. No field can be relied on in such a file,
        // so the problem is placed at offset 0.
        cases.push_back({"header cut short", Bytes(file.begin(), file.begin() + 23), ztr::kNoFrame,
                         0, "fewer than the 24-byte header"});
    }
    return cases;
}

// Takes each broken file through three readers and compares them: the walk in memory, the check
// command in its text and JSON forms, and the player. The first gives the exact frame, offset and
// severity, the second must pass those on with the right exit status, and the third shows that the
// walk's verdict is what playing the file would give.
TEST(ZtrCheck, NamesEachBrokenFieldWithItsFrameAndOffset) {
    TempDir dir("check");
    for (const BrokenCase& c : brokenCases()) {
        SCOPED_TRACE(c.name);
        const Walk w = walk(c.file);
        ASSERT_FALSE(w.problems.empty());
        const Problem& p = w.problems.front();
        EXPECT_EQ(p.frame, c.frame) << describe(w);
        EXPECT_EQ(p.offset, c.offset) << describe(w);
        EXPECT_EQ(p.warning, c.warning) << describe(w);
        EXPECT_NE(p.message.find(c.says), std::string::npos) << describe(w);
        // The one problem of the file (a broken field is reported once).
        EXPECT_EQ(w.problems.size(), 1u) << describe(w);

        const std::string path = dir.file("case.ZTR");
        writeFile(path, c.file);
        // The command says the same and exits 1 for errors, 0 for warnings.
        std::string out;
        EXPECT_EQ(run({"check", path}, &out), c.warning ? 0 : 1);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("offset ") + std::to_string(c.offset)), std::string::npos)
            << out;
        EXPECT_EQ(run({"check", "--json", path}, &out), c.warning ? 0 : 1);
        const auto j = nlohmann::json::parse(out);
        ASSERT_FALSE(j["problems"].empty());
        EXPECT_EQ(j["problems"][0]["offset"], c.offset);
        // A problem that belongs to no frame must appear as null in the JSON, not as the number
        // behind kNoFrame, so that a reader cannot take it for a frame.
        EXPECT_EQ(j["problems"][0]["frame"],
                  c.frame == ztr::kNoFrame ? nlohmann::json(nullptr) : nlohmann::json(c.frame));
        // `ok` speaks of errors alone, so a file with nothing but a warning is still ok. This is
        // the same rule as for the exit status above.
        EXPECT_EQ(j["ok"], c.warning);

        // The player agrees: it opens exactly the files whose header passes,
        // and refuses exactly the records the walk refuses; the records after
        // a refused one still decode, so the walk kept in step as it does.
        bool opened = false;
        const std::vector<int16_t> results = playerResults(path, -1, &opened);
        EXPECT_EQ(opened, w.opens);
        // A file the player will not open has no steps, so there is nothing to compare beyond the
        // agreement on opening it.
        if (!opened) continue;
        // The lower bound keeps the loop below from reading past the results. There may be more
        // results than records, as a file cut short has fewer records than its header declares.
        ASSERT_GE(results.size(), w.records.size());
        for (size_t i = 0; i < w.records.size(); ++i)
            EXPECT_EQ(results[i], w.records[i].refused ? -2 : static_cast<int16_t>(i))
                << "step " << i;
    }
}

TEST(ZtrCheck, NeverReadsOutsideACutFile) {
    // Every prefix of a file with every kind of record walks without reading
    // past its end (the sanitizers watch), and a prefix that cuts a record
    // names that record.
    Layout l{makeHeader(kW, kH, 4, 2, kSoundLength, 8000),
             packedSoundPart(packSound(repeat(kSoundLength, 0x90)))};
    // Frame 0 is drawn by file() with seed 7, and the change in frame 1 starts from the same seed.
    // The change therefore describes the real difference between two successive pictures, in the
    // forms that have the most fields to cut through.
    const Bytes full =
        l.file(changePart(plainChange(pattern(kPixels, 7, 4), pattern(kPixels, 8, 4)),
                          MaskForm::Packed, ChangeForm::Packed),
               l.goodSound);
    ASSERT_EQ(ztr::errorCount(walk(full)), 0u) << describe(walk(full));
    const Walk whole = walk(full);
    // The full size is left out, because the whole file has no errors, as asserted above, and the
    // loop requires at least one error for each size.
    for (size_t size = 0; size < full.size(); ++size) {
        // A block of exactly the prefix's size, so that a read past it is seen.
        std::unique_ptr<uint8_t[]> prefix(new uint8_t[size + 1]);
        std::copy(full.begin(), full.begin() + size, prefix.get());
        const Walk w = ztr::walkVideo(prefix.get(), size);
        ASSERT_GT(ztr::errorCount(w), 0u) << size;
        // A cut in the header or the palette gives an error that belongs to no frame. The record
        // checks below start once the cut is at or behind the place where the records begin.
        if (size < whole.firstRecordOffset) continue;
        // Records come in file order, so the last one that starts at or before the cut wins.
        // Equality counts: when the cut falls exactly where a record starts, that record has zero
        // bytes left and is the one to be named.
        int32_t cutFrame = 0;
        for (const auto& r : whole.records)
            if (r.offset <= size) cutFrame = r.frame;
        EXPECT_TRUE(w.truncated) << size;
        EXPECT_EQ(w.problems.back().frame, cutFrame) << size;
    }
}

TEST(ZtrCheck, AgreesWithThePlayerOnMangledFiles) {
    // Bytes changed at random through a file with every kind of record: the
    // walk refuses exactly the records the player refuses, and opens exactly
    // the files it opens.
    TempDir dir("mangled");
    const std::string path = dir.file("M.ZTR");
    const VideoHeader h = makeHeader(kW, kH, 4, 2, kSoundLength, 8000);
    std::vector<Bytes> pics;
    for (uint32_t i = 0; i < 4; ++i) pics.push_back(pattern(kPixels, 30 + i, 4));
    const Bytes sound = packedSoundPart(packSound(pattern(kSoundLength, 9, 200)));
    // The six records mix key frames, plain changes, a row copy and a record without changes, with
    // raw and packed masks and change bytes. Each change is built from the picture that the record
    // before it leaves on show, so the unmangled file is a consistent video.
    const Bytes original = videoFile(
        h, palette(4, 3),
        {join({keyFramePart(pics[0]), sound}),
         join({changePart(plainChange(pics[0], pics[1]), MaskForm::Packed, ChangeForm::Packed),
               sound}),
         join(
             {changePart(rowCopyChange(pics[1], pics[2], kW), MaskForm::Raw, ChangeForm::Raw, true),
              sound}),
         join({noChangePart(), sound}),
         join(
             {changePart(plainChange(pics[2], pics[3]), MaskForm::Raw, ChangeForm::Packed), sound}),
         join({keyFramePart(pics[3], true), sound})});
    // The fixed seed makes the trials the same on each run, so the trial number in a failure
    // message is enough to reproduce the file. Adding or removing a draw below changes all the
    // later trials.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 400; ++trial) {
        Bytes file = original;
        // One to three bytes are touched. One choice in eight is aimed at the 24 header bytes,
        // since a damaged header often keeps the file from opening at all and then the record
        // checks are not reached.
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            // Mostly the records; now and then the header.
            const size_t at = random() % 8 == 0 ? random() % kHeaderBytes : random() % file.size();
            // A quarter of the changes flip a single bit, which gives values close to good ones,
            // such as a length that is slightly wrong. The others store a random byte. Either way
            // the verdict is not known beforehand: the two readers just have to agree.
            file[at] = static_cast<uint8_t>(random() % 4 == 0 ? file[at] ^ (1u << (random() % 8))
                                                              : random());
        }
        // One trial in four is also cut to a random length from 0 up to one byte less than the
        // full size, so damage and early ends are tested together.
        if (random() % 4 == 0) file.resize(random() % file.size());
        const Walk w = walk(file);
        writeFile(path, file);
        bool opened = false;
        const std::vector<int16_t> results = playerResults(path, -1, &opened);
        // ASSERT ends the test at the first disagreement, and the message carries the trial number
        // and the walk's problems.
        ASSERT_EQ(opened, w.opens) << "trial " << trial << "\n" << describe(w);
        if (!opened) continue;
        ASSERT_GE(results.size(), w.records.size());
        for (size_t i = 0; i < w.records.size(); ++i)
            ASSERT_EQ(results[i], w.records[i].refused ? -2 : static_cast<int16_t>(i))
                << "trial " << trial << ", step " << i << "\n"
                << describe(w);
    }
}

// --- info --------------------------------------------------------------------------

TEST(ZtrInfo, CountsRecordsByKindAndForm) {
    const Bytes f0 = pattern(kPixels, 1, 4), f1 = pattern(kPixels, 2, 4),
                f2 = pattern(kPixels, 3, 4);
    const Bytes sound = packedSoundPart(packSound(repeat(kSoundLength, 0x80)));
    // The counts expected below follow from this list. Records 0 and 5 are key frames, 1 and 4
    // plain changes, 3 the row copy and 2 the one without changes. The masks are raw in 1 and
    // packed in 3 and 4. The change bytes are packed in 1, raw in 3 and absent in 4.
    const std::vector<Bytes> pictures{
        keyFramePart(f0),
        changePart(plainChange(f0, f1), MaskForm::Raw, ChangeForm::Packed),
        noChangePart(),
        changePart(rowCopyChange(f1, f2, kW), MaskForm::Packed, ChangeForm::Raw, true),
        changePart(plainChange(f2, f2), MaskForm::Packed, ChangeForm::Absent),
        keyFramePart(f1, true),
    };
    std::vector<Bytes> records;
    for (const Bytes& p : pictures) records.push_back(join({p, sound}));
    const Bytes pal = palette(4, 2);
    const Bytes file = videoFile(makeHeader(kW, kH, 4, 2, kSoundLength, 8000, 3), pal, records);
    TempDir dir("info");
    const std::string path = dir.file("INFO.ZTR");
    writeFile(path, file);

    std::string out;
    ASSERT_EQ(run({"info", "--json", path}, &out), 0);
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["width"], kW);
    EXPECT_EQ(j["height"], kH);
    EXPECT_EQ(j["colors"], 4);
    EXPECT_EQ(j["frames"], 6);
    EXPECT_EQ(j["transparentColor"], 3);
    EXPECT_EQ(j["soundMode"], "packed");
    // Six frames of 40 samples at 8000 samples a second last 240 / 8000 = 0.03 seconds: the
    // playing time is derived from the sound, not stored in the file.
    EXPECT_DOUBLE_EQ(j["playingTime"].get<double>(), 6.0 * kSoundLength / 8000);
    EXPECT_EQ(j["firstRecordOffset"], kHeaderBytes + pal.size());
    const auto& r = j["records"];
    EXPECT_EQ(r["key"]["count"], 2);
    // The byte totals for a kind take in whole records, the sound part included, because `records`
    // holds picture and sound joined.
    EXPECT_EQ(r["key"]["bytes"], records[0].size() + records[5].size());
    EXPECT_EQ(r["change"]["count"], 2);
    EXPECT_EQ(r["change"]["bytes"], records[1].size() + records[4].size());
    EXPECT_EQ(r["rowCopy"]["count"], 1);
    EXPECT_EQ(r["noChange"]["bytes"], records[2].size());
    EXPECT_EQ(j["masks"]["raw"], 1);
    EXPECT_EQ(j["masks"]["packed"], 2);
    EXPECT_EQ(j["changeBytes"]["raw"], 1);
    EXPECT_EQ(j["changeBytes"]["packed"], 1);
    EXPECT_EQ(j["changeBytes"]["none"], 1);
    // The sound total counts the parts as they lie in the file, with the length word before each
    // packed block, and not the unpacked samples.
    EXPECT_EQ(j["soundBytes"], 6 * sound.size());
    // The strict comparison keeps the earliest record when two are equally large, and the command
    // is expected to name that same frame.
    size_t largest = 0;
    for (size_t i = 1; i < records.size(); ++i)
        if (records[i].size() > records[largest].size()) largest = i;
    EXPECT_EQ(j["largestRecord"]["frame"], largest);
    EXPECT_EQ(j["errors"], 0);

    // The text form names the same fields.
    ASSERT_EQ(run({"info", path}, &out), 0);
    for (const char* piece :
         {"16 x 8", "transparent:      3", "packed (mode 2), 8000 samples/s, 40 samples per frame",
          "masks:            raw 1, packed 2", "change bytes:     raw 1, packed 1, none 1"})
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
}

// std::getline gives no extra line for a newline at the end, so one finished message counts as one
// line and an empty text as none. The tests use the count to require exactly one message.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks the exit statuses as a contract: 0 for success, 1 for a file that is damaged or cannot be
// read, and 2 for a command line that makes no sense. Where each status is expected, the streams
// are checked too, so that scripts can tell results from complaints.
TEST(ZtrCommand, ExitStatuses) {
    TempDir dir("cli");
    const std::string good = dir.file("GOOD.ZTR"), bad = dir.file("BAD.ZTR"),
                      missing = dir.file("MISSING.ZTR");
    Layout l{makeHeader(kW, kH, 4)};
    writeFile(good, l.file(noChangePart(), {}));
    writeFile(bad, l.file(join({word(1), word(3), Bytes{8, 0, 0}}), {}));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The zooms 3 and 513 lie just outside the accepted range of 4 to 512, and the last row uses
    // 512 itself. With several files the worst one decides: good and bad together give 1, whatever
    // their order of success. `check` and `info` take several files, while framecrc refuses a
    // second one as a usage error.
    const Case cases[] = {
        {{}, 2},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"check", "--help"}, 0},
        {{"play", good}, 2},
        {{"info"}, 2},
        {{"check", "--bogus", good}, 2},
        {{"framecrc", good, "--zoom", "3"}, 2},
        {{"framecrc", good, "--zoom", "513"}, 2},
        {{"framecrc", good, "--zoom", "big"}, 2},
        {{"framecrc", good, "--steps", "-1"}, 2},
        {{"framecrc", good, bad}, 2},
        {{"export", good}, 2},
        {{"export", good, dir.file("o1"), "--background", dir.file("nowhere")}, 2},
        {{"info", missing}, 1},
        {{"framecrc", missing}, 1},
        {{"info", good}, 0},
        {{"info", "--json", bad}, 1},
        {{"check", good}, 0},
        {{"check", bad}, 1},
        {{"check", good, good}, 0},
        {{"check", good, bad}, 1},
        {{"info", good, missing}, 1},
        {{"framecrc", good, "--zoom", "4", "--steps", "2"}, 0},
        {{"framecrc", bad}, 1},
        {{"export", bad, dir.file("o2")}, 1},
        {{"export", good, dir.file("o3"), "--zoom", "512", "--frames-only"}, 0},
    };
    for (const Case& c : cases) {
        std::string o, e;
        const int status = run(c.args, &o, &e);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined + "\n" + o + e);
        EXPECT_EQ(status, c.status);
        // Every message is a line of its own that names the program; a usage
        // error is one such line, --help and --version go to standard output.
        for (const std::string& line : linesOf(e)) EXPECT_EQ(line.rfind("ztr: ", 0), 0u) << line;
        // A usage error must leave standard output empty, so that output piped elsewhere does not
        // contain half a result.
        if (c.status == 2) {
            EXPECT_EQ(linesOf(e).size(), 1u);
            EXPECT_TRUE(o.empty());
        }
        // With status 0 and a single argument, these are the rows for --help and --version. Their
        // text is the result asked for, so it belongs on standard output and nothing may appear as
        // an error.
        if (c.status == 0 && c.args.size() == 1) {
            EXPECT_FALSE(o.empty());
            EXPECT_TRUE(e.empty());
        }
    }
}

TEST(ZtrCommand, NamesAreFoundAsGivenThenAsThePlayerFindsThem) {
    TempDir dir("names");
    Layout l{makeHeader(kW, kH, 4)};
    const Bytes good = l.file(noChangePart(), {});
    const Bytes bad = l.file(join({word(1), word(3), Bytes{8, 0, 0}}), {});
    writeFile(dir.file("CLIP.ZTR"), good);
    writeFile(dir.file("lower.ztr"), good);
    writeFile(dir.file("PLAIN"), good);     // a video under a name of its own
    writeFile(dir.file("BOTH"), bad);       // as given comes first...
    writeFile(dir.file("BOTH.ZTR"), good);  // ...before the player's name
    // A folder exists under the given name but is no video, so the lookup must go on to FOLDER.ZTR
    // and, failing that too, say both things in its message.
    fs::create_directories(dir.path / "FOLDER");
    struct Case {
        const char* given;
        int status;
        const char* reportedAs;  // the file checked, or a piece of the message
    };
    const Case cases[] = {
        {"CLIP.ZTR", 0, "CLIP.ZTR: ok"},
        {"CLIP", 0, "CLIP.ZTR: ok"},
        {"clip", 0, "clip.ZTR: ok"},
        {"clip.ztr", 0, "clip.ztr: ok"},
        {"LOWER", 0, "LOWER.ZTR: ok"},
        {"lower.ztr", 0, "lower.ztr: ok"},
        {"PLAIN", 0, "PLAIN: ok"},
        {"BOTH", 1, "BOTH: 1 error"},
        {"NONE", 1, "NONE: no such file (nor "},
        {"FOLDER", 1, "FOLDER: is a folder, and there is no "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string o, e;
        // The output and error texts are searched together, because a file that was found is
        // reported on standard output and a missing one on standard error.
        EXPECT_EQ(run({"check", dir.file(c.given)}, &o, &e), c.status);
        EXPECT_NE((o + e).find(c.reportedAs), std::string::npos) << o << e;
        // The playing commands look the name up the same way.
        EXPECT_EQ(run({"framecrc", dir.file(c.given), "--steps", "2"}, &o, &e), c.status) << e;
    }
}

// A bad or missing file must not stop the ones after it: each file gets its own report, and the
// exit status is 1 when one of them fails. In JSON the array keeps the order of the command line,
// so a caller can match entries to names by position.
TEST(ZtrCommand, SeveralFilesAreEachReportedUnderTheirName) {
    TempDir dir("several");
    const std::string good = dir.file("GOOD.ZTR"), bad = dir.file("BAD.ZTR"),
                      missing = dir.file("MISSING.ZTR");
    Layout l{makeHeader(kW, kH, 4)};
    writeFile(good, l.file(noChangePart(), {}));
    writeFile(bad, l.file(join({word(1), word(3), Bytes{8, 0, 0}}), {}));

    std::string o, e;
    ASSERT_EQ(run({"check", good, bad, missing}, &o, &e), 1);
    EXPECT_NE(o.find(good + ": ok, 3 records"), std::string::npos) << o;
    EXPECT_NE(o.find(bad + ": frame 1, offset"), std::string::npos) << o;
    EXPECT_NE(o.find(bad + ": 1 error"), std::string::npos) << o;
    EXPECT_NE(e.find("ztr: " + missing + ": no such file"), std::string::npos) << e;

    ASSERT_EQ(run({"info", good, bad}, &o, &e), 1);
    EXPECT_NE(o.find("file:             " + good), std::string::npos) << o;
    EXPECT_NE(o.find("file:             " + bad), std::string::npos) << o;

    // --json: one object for one file, an array for several (in order, an
    // unreadable file as an object with its error).
    ASSERT_EQ(run({"info", "--json", good}, &o), 0);
    const auto one = nlohmann::json::parse(o);
    ASSERT_TRUE(one.is_object());
    EXPECT_TRUE(one["transparentColor"].is_null());  // the text says "none"
    ASSERT_EQ(run({"check", "--json", good, bad, missing}, &o, &e), 1);
    const auto all = nlohmann::json::parse(o);
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["file"], good);
    EXPECT_EQ(all[0]["ok"], true);
    EXPECT_EQ(all[1]["file"], bad);
    EXPECT_EQ(all[1]["ok"], false);
    EXPECT_EQ(all[2]["file"], missing);
    EXPECT_NE(all[2]["error"].get<std::string>().find("no such file"), std::string::npos);
    ASSERT_EQ(run({"info", "--json", good, bad}, &o), 1);
    EXPECT_EQ(nlohmann::json::parse(o)[1]["errors"], 1);
}

TEST(ZtrCheck, AFileOf4GiBOrMoreIsRefusedAsThePlayerRefusesIt) {
    // Exactly 4 GiB, the smallest size the player's 32-bit size seek cannot
    // give: a good video followed by a hole.
    TempDir dir("huge");
    const std::string path = dir.file("HUGE.ZTR");
    Layout l{makeHeader(kW, kH, 4)};
    writeFile(path, l.file(noChangePart(), {}));
    std::error_code ec;
    // Growing the file leaves a hole instead of writing data, so on a file system with sparse
    // files this is quick and takes little space. The size, 4294967296, is the first value that
    // needs a 33rd bit.
    fs::resize_file(path, 1ull << 32, ec);
    // A file system that cannot hold such a file says nothing about ztr, so the test is skipped
    // instead of failed.
    if (ec) GTEST_SKIP() << "the file system refuses a sparse 4 GiB file: " << ec.message();
    std::string o, e;
    EXPECT_EQ(run({"check", path}, &o, &e), 1);
    EXPECT_NE(
        o.find(path + ": offset 4294967296: error: the file holds 4294967296 bytes, 4 GiB or more"),
        std::string::npos)
        << o << e;
    EXPECT_EQ(run({"check", "--json", path}, &o), 1);
    const auto j = nlohmann::json::parse(o);
    EXPECT_EQ(j["problems"][0]["offset"], 4294967296ull);
    EXPECT_EQ(j["ok"], false);
    // info still shows what the header says.
    EXPECT_EQ(run({"info", path}, &o), 1);
    EXPECT_NE(o.find("16 x 8"), std::string::npos) << o;
    EXPECT_NE(o.find("4294967296 bytes"), std::string::npos) << o;
    // The player refuses it, and so do the playing commands.
    bool opened = true;
    playerResults(path, 1, &opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(run({"framecrc", path}, &o, &e), 1);
    fs::remove(path, ec);
}

// --- export against the player's own run ------------------------------------------

// A 96 x 40 video with packed sound and every kind of record: 96 wide, so it
// plays inside the "TV" window and its plain change frames take the direct
// path at natural size.
struct Clip {
    // The header as passed to videoFile, kept together with the finished file.
    VideoHeader header;
    Bytes file;
    // The number of records, which is also the number of steps in one pass. Tests run past it to
    // see the video start again.
    int frames = 0;
};

// Makes a seven-record video from five pictures. Each change is computed from the picture the
// record before it leaves: 0 to 1, then a record without changes, 1 to 2, 2 to 3, 3 to 3 with no
// change bytes, and at last a key frame of picture 4. A new record has to keep this chain, or the
// pictures would no longer be the ones intended.
Clip makeClip(int16_t width, int16_t height, uint8_t soundMode, uint8_t transparent,
              uint32_t seed) {
    const size_t n = static_cast<size_t>(width) * height;
    const int colours = 16;
    std::vector<Bytes> pics;
    for (int i = 0; i < 5; ++i) pics.push_back(pattern(n, seed + i, colours));
    // A row-copy frame needs a width that is a multiple of 8, or the file would carry a warning.
    // Widths 96, 200 and 320 get one, while 100 leaves a remainder of 4 and gets a plain change in
    // its place.
    const bool rows = width % 8 == 0;
    std::vector<Bytes> pictures{
        keyFramePart(pics[0]),
        changePart(plainChange(pics[0], pics[1]), MaskForm::Packed, ChangeForm::Packed),
        noChangePart(),
        rows ? changePart(rowCopyChange(pics[1], pics[2], width), MaskForm::Raw, ChangeForm::Raw,
                          true)
             : changePart(plainChange(pics[1], pics[2]), MaskForm::Raw, ChangeForm::Raw),
        changePart(plainChange(pics[2], pics[3]), MaskForm::Raw, ChangeForm::Packed),
        changePart(plainChange(pics[3], pics[3]), MaskForm::Packed, ChangeForm::Absent),
        keyFramePart(pics[4], true),
    };
    const uint16_t soundLength = soundMode ? 50 : 0;
    std::vector<Bytes> records;
    for (size_t i = 0; i < pictures.size(); ++i) {
        Bytes samples(soundLength);
        // A square wave around the middle value 128, at 68 and 188. Half a wave lasts 4 + i
        // samples, so in record 0 the first four samples are 68 and the next four 188. The length
        // differs from record to record, so blocks queued in the wrong order would be noticed.
        for (size_t s = 0; s < samples.size(); ++s)
            samples[s] = static_cast<uint8_t>(128 + 60 * ((s / (4 + i)) % 2 ? 1 : -1));
        // Three layouts: nothing at all for a silent video, a packed part for mode 2, and the
        // plain samples for the other modes, where the header alone gives the length.
        Bytes sound = soundMode == 0   ? Bytes{}
                      : soundMode == 2 ? packedSoundPart(packSound(samples))
                                       : samples;
        records.push_back(join({pictures[i], sound}));
    }
    Clip clip;
    clip.header = makeHeader(width, height, colours, soundMode, soundLength, 8000, transparent);
    clip.file = videoFile(clip.header, palette(colours, seed), records);
    clip.frames = static_cast<int>(records.size());
    return clip;
}

// Writes a full-screen picture and its palette under the names the player and the --background
// option look for. The palette has 256 entries of three bytes.
void writeBackground(const fs::path& dir) {
    Bytes pixels(64000);
    // Slanted stripes in 16 colours: the colour is the row plus a seventh of the column, modulo
    // 16. Row 3, column 20 gives 3 + 2 = 5. A picture drawn one pixel too far in either direction
    // therefore shows up as a difference at some place.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i / 320 + i % 320 / 7) % 16);
    writeFile((dir / "TV.BLT").string(), pictureFile(320, 200, pixels));
    Bytes pal(768);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i * 37);
    writeFile((dir / "TV.PAL").string(), pal);
}

struct PlayerRun {
    // The 320 x 200 screen with one byte for each pixel, and the colour table of 256 entries in
    // the player's six-bit values.
    Bytes screen, dac;
    std::vector<uint8_t> sound;
    // Taken from the number of queued sound blocks, so it counts steps for videos with sound
    // alone. A silent clip would give 0 here.
    size_t steps = 0;
};

// The player itself, stopped by Esc after `checks` keystroke checks: what it
// shows and what it queued, one block per step.
// A zoom key waiting at the start is handled before the first step, so the
// whole run is at that zoom.
PlayerRun runThePlayer(const std::string& base, int checks, uint16_t zoomKey) {
    // The headless platform keeps its state in globals shared by all runs in this process, so it
    // is cleared first. The driver, the collecting of blocks and the keys must be in place before
    // runPlayer, which does not return until it has read the Esc.
    headless::reset();
    headless::setSoundDriver(true);
    headless::collectQueuedBlocks();
    if (zoomKey) headless::pushKey(zoomKey, 0);
    // Key 27 is Esc. Without it the run would have no end, since the player starts the video again
    // after its last record.
    headless::pushKey(27, checks);
    const char* argv[] = {"zoetron", base.c_str()};
    EXPECT_EQ(runPlayer(2, argv), kExitNormal);
    PlayerRun r;
    r.screen.assign(headless::screen(), headless::screen() + 64000);
    r.dac.assign(headless::dac(), headless::dac() + 768);
    for (const auto& block : headless::queuedBlocks())
        r.sound.insert(r.sound.end(), block.samples.begin(), block.samples.end());
    r.steps = headless::queuedBlocks().size();
    return r;
}

// Reads the sample bytes from a WAV file with the plain 44-byte header: rate at offset 24, size of
// the data at 40, both as two little-endian words. The caller sets `rate` beforehand, because a
// file that is too short returns before it is written.
Bytes wavSamples(const std::string& path, uint32_t* rate) {
    const Bytes wav = readBytes(path);
    EXPECT_GE(wav.size(), 44u);
    // The expectation above records the failure but lets the function run on, so this return is
    // what keeps the header reads below inside the buffer.
    if (wav.size() < 44) return {};
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(readWord(wav.data() + 20), 1);  // PCM
    EXPECT_EQ(readWord(wav.data() + 22), 1);  // mono
    EXPECT_EQ(readWord(wav.data() + 34), 8);  // 8 bits
    *rate = readWord(wav.data() + 24) | (readWord(wav.data() + 26) << 16);
    const uint32_t size = readWord(wav.data() + 40) | (readWord(wav.data() + 42) << 16);
    EXPECT_LE(44u + size, wav.size());
    // The size stated in the file is limited to what the file holds. A wrong size field then ends
    // in a failed comparison and not in a read past the end.
    return Bytes(wav.begin() + 44, wav.begin() + 44 + std::min<size_t>(size, wav.size() - 44));
}

// Compares two independent ways to the same picture: the PNG that export writes for a step, and
// the screen of the player stopped after that step. The clips have sound in each case, since the
// number of steps the player made is counted from its sound blocks.
TEST(ZtrExport, MatchesThePlayerPixelForPixelWithPaletteAndSound) {
    struct Case {
        const char* name;
        int16_t width, height;
        uint8_t soundMode, transparent;
        bool background;
        uint16_t zoomKey;  // 0, '+' or '-'
    };
    const Case cases[] = {
        {"small in the TV", 96, 40, 2, 0, true, 0},
        {"small, background missing", 100, 30, 1, 4, false, 0},
        {"wide, centred", 200, 120, 2, 0, false, 0},
        {"small in the TV, zoomed in", 96, 40, 2, 0, true, '+'},
        {"wide, zoomed out", 200, 120, 1, 0, false, '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("export");
        const Clip clip = makeClip(c.width, c.height, c.soundMode, c.transparent, 11);
        writeFile(dir.file("CLIP.ZTR"), clip.file);
        if (c.background) writeBackground(dir.path);
        const fs::path out = dir.path / "out";
        const int steps = clip.frames + 3;  // past the wrap
        // One press of a zoom key moves the zoom by 4 from its natural value of 128. The player
        // gets the key and the export gets the resulting number, and the two must draw alike.
        const int zoom = c.zoomKey == '+' ? 132 : c.zoomKey == '-' ? 124 : 128;
        std::vector<std::string> args{
            "export", dir.file("CLIP.ZTR"), out.string(), "--steps", std::to_string(steps),
            "--zoom", std::to_string(zoom)};
        if (c.background) {
            args.push_back("--background");
            args.push_back(dir.path.string());
        }
        std::string o, e;
        ASSERT_EQ(run(args, &o, &e), 0) << e;

        // The player looks for "TV" in the current folder.
        const fs::path before = fs::current_path();
        // The current folder belongs to the whole process, so it is put back right after the runs.
        // No ASSERT stands between the two changes: it would return from the test and leave later
        // tests in a folder that is about to be deleted.
        fs::current_path(dir.path);
        std::vector<PlayerRun> runs;
        // The player can be stopped after a number of keystroke checks but not after a number of
        // steps, so it is run again from the start with one more check each time until it has made
        // all the steps. Two runs may stop at the same step. The bound of 2 * steps, here 20 runs,
        // ends the loop if the player never gets that far.
        for (int checks = 0;
             checks < 2 * steps && (runs.empty() || runs.back().steps < static_cast<size_t>(steps));
             ++checks)
            runs.push_back(runThePlayer("CLIP", checks, c.zoomKey));
        fs::current_path(before);

        for (const PlayerRun& r : runs) {
            // A run without steps has no picture to compare, and r.steps - 1 would wrap around to
            // a huge number in the file name.
            ASSERT_GE(r.steps, 1u);
            ASSERT_LE(r.steps, static_cast<size_t>(steps));
            ztr::IndexedImage image;
            std::string error;
            ASSERT_TRUE(ztr::readIndexedPng((out / ztr::stepFileName(r.steps - 1)).string(), &image,
                                            &error))
                << error;
            ASSERT_EQ(image.width, 320u);
            ASSERT_EQ(image.height, 200u);
            EXPECT_TRUE(image.pixels == r.screen) << "step " << r.steps - 1;
            ASSERT_EQ(image.palette.size(), 768u);
            // The player's colours have six bits and the PNG's have eight. Adding 31 before
            // dividing by 63 rounds to the nearest value: 63 becomes 255, and 32 becomes 8191 / 63
            // = 130.
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(image.palette[i], (r.dac[i] * 255 + 31) / 63)
                    << "step " << r.steps - 1 << " entry " << i / 3;
        }
        // All the step counts were reached, and the sound is the player's.
        EXPECT_EQ(runs.back().steps, static_cast<size_t>(steps));
        uint32_t rate = 0;
        const Bytes samples = wavSamples((out / ztr::kSoundFileName).string(), &rate);
        EXPECT_EQ(rate, 8000u);
        // The longest run has queued the sound of all the steps, so it can be compared with the
        // whole sound file. The shorter runs served the pictures.
        EXPECT_TRUE(samples == runs.back().sound);
        // Ten steps of 50 samples make 500. The steps past the wrap have sound of their own, so
        // the file is longer than one pass of the video.
        EXPECT_EQ(samples.size(), static_cast<size_t>(steps) * 50);
    }
}

TEST(ZtrExport, FramesOnlyWritesTheFrameBuffer) {
    // 100 wide: every frame goes through the frame buffer, so at natural size
    // the screen shows it at the corner.
    TempDir dir("frames");
    const Clip clip = makeClip(100, 30, 0, 0, 5);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    const fs::path frames = dir.path / "frames", screens = dir.path / "screens";
    ASSERT_EQ(run({"export", dir.file("CLIP.ZTR"), frames.string(), "--frames-only"}), 0);
    ASSERT_EQ(run({"export", dir.file("CLIP.ZTR"), screens.string()}), 0);
    EXPECT_FALSE(fs::exists(frames / ztr::kSoundFileName));
    // The picture is centred on column 158 and row 96. A picture of 100 x 30 thus has its corner
    // at 108, 81, and its first pixel is number 81 * 320 + 108 = 26028 of the screen.
    const int cornerX = 158 - 50, cornerY = 96 - 15;
    for (int step = 0; step < clip.frames; ++step) {
        ztr::IndexedImage frame, screen;
        std::string error;
        ASSERT_TRUE(
            ztr::readIndexedPng((frames / ztr::stepFileName(step)).string(), &frame, &error))
            << error;
        ASSERT_TRUE(
            ztr::readIndexedPng((screens / ztr::stepFileName(step)).string(), &screen, &error))
            << error;
        ASSERT_EQ(frame.width, 100u);
        ASSERT_EQ(frame.height, 30u);
        EXPECT_TRUE(frame.palette == screen.palette);
        // Only the rectangle of the picture is compared. What the screen shows around it is not
        // part of the frame buffer.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(frame.pixels[y * 100 + x],
                          screen.pixels[(cornerY + y) * 320 + cornerX + x])
                    << "step " << step << " at " << x << ", " << y;
    }
}

TEST(ZtrExport, AFrameBufferRefilledAtAPassStartIsWrittenAnew) {
    // Record 0 is "no change": each pass starts from the refilled frame
    // buffer, so step 2 shows the fill again although its record drew nothing.
    TempDir dir("refill");
    writeFile(dir.file("R.ZTR"), videoFile(makeHeader(kW, kH, 4), palette(4, 1),
                                           {noChangePart(), keyFramePart(pattern(kPixels, 5, 4))}));
    // The video has two records, so step 2 is record 0 of the second pass. Three steps are the
    // fewest that show what happens at the start of a pass.
    ASSERT_EQ(run({"export", dir.file("R.ZTR"), dir.file("out"), "--frames-only", "--steps", "3"}),
              0);
    std::vector<Bytes> shown;
    for (int step = 0; step < 3; ++step) {
        ztr::IndexedImage image;
        std::string error;
        ASSERT_TRUE(ztr::readIndexedPng(dir.file("out/" + ztr::stepFileName(step)), &image, &error))
            << error;
        shown.push_back(image.pixels);
    }
    // (The picture is remapped into the background's palette.)
    EXPECT_EQ(shown[0], Bytes(kPixels, 0));
    // Makes sure that record 1 really drew something. Otherwise the frame buffer would hold zeros
    // throughout, and the last check would hold even without a refill.
    EXPECT_NE(shown[1], shown[0]);
    EXPECT_EQ(shown[2], Bytes(kPixels, 0));
}

// Without --force the export looks for existing files before it writes any. The file in the way
// belongs to step 3, and yet pictures 0 to 2 must not appear either. This counts as a usage error,
// status 2, because another command line would succeed.
TEST(ZtrExport, ExistingFilesAreKeptUnlessForced) {
    TempDir dir("existing");
    const Clip clip = makeClip(96, 40, 2, 0, 4);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    writeFile((out / "00003.png").string(), Bytes{1, 2, 3});
    std::string o, e;
    EXPECT_EQ(run({"export", dir.file("CLIP.ZTR"), out.string()}, &o, &e), 2);
    EXPECT_NE(e.find("ztr: " + (out / "00003.png").string() + ": already there; --force"),
              std::string::npos)
        << e;
    EXPECT_EQ(readBytes((out / "00003.png").string()), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
              1);  // nothing written

    // With --force the three-byte file is replaced by a real PNG. The folder then holds the seven
    // pictures and the sound file, eight entries in all.
    ASSERT_EQ(run({"export", dir.file("CLIP.ZTR"), out.string(), "--force"}, &o, &e), 0) << e;
    ztr::IndexedImage image;
    std::string error;
    EXPECT_TRUE(ztr::readIndexedPng((out / "00003.png").string(), &image, &error)) << error;
    // The folder holds the export and nothing else: no temporary is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
              clip.frames + 1);
}

// Runs `script` with bash in `dir`, where "$Z" is the ztr command.
int runScript(const fs::path& dir, const std::string& script, std::string* err) {
    // ZTR_COMMAND is the path of the built program, set by the build. These tests need a process
    // of its own, as limits and signals would otherwise hit the test program.
    return zoe::test::runScript(dir, ZTR_COMMAND, script, err);
}

// Runs the ztr command in a shell that limits the size of each file it
// writes to `kilobytes` (a write past it fails with "File too large", as on
// a full disk); the exit status, or -1 when no shell could run it.
int runLimited(const std::vector<std::string>& args, int kilobytes, std::string* err) {
    // Going past a file-size limit raises SIGXFSZ, which by default kills the process. Ignoring it
    // in the shell is inherited by ztr, so the write fails with an error code that ztr has to
    // report. In bash the limit counts units of 1024 bytes.
    std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes) + "; \"$Z\"";
    // The quotes are needed because the output folders are named after the cases and contain
    // spaces. An argument with a single quote in it would end the quoting early, so such names
    // must not be used here.
    for (const std::string& a : args) script += " '" + a + "'";
    return runScript(fs::current_path(), script, err);
}

TEST(ZtrExport, AFailedWriteLeavesNothingOfTheExport) {
    TempDir dir("full");
    const Clip clip = makeClip(96, 40, 1, 0, 8);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    const std::string steps = "400";  // 20000 bytes of sound
    // The sizes of a complete export.
    const fs::path whole = dir.path / "whole";
    ASSERT_EQ(run({"export", dir.file("CLIP.ZTR"), whole.string(), "--steps", steps}), 0);
    uintmax_t largestPng = 0;
    for (const auto& entry : fs::directory_iterator(whole))
        if (entry.path().extension() == ".png")
            largestPng = std::max(largestPng, entry.file_size());
    // At least 20000 bytes, from 400 steps of 50 samples. The number of steps is chosen so that
    // the sound outgrows the pictures, and the assertions below hold the test to that.
    const uintmax_t wavBytes = fs::file_size(whole / ztr::kSoundFileName);
    // Rounds up to whole kilobytes, the unit of the limit: a picture of 1025 bytes needs 2. Under
    // this limit the pictures are written and the sound is not, so the failure comes after many
    // files have been finished and must be removed again.
    const int pngFits = static_cast<int>((largestPng + 1023) / 1024);
    ASSERT_GT(wavBytes, pngFits * 1024u);
    // If the pictures fitted into one kilobyte, the first case would get past them and its failure
    // would no longer come from a picture.
    ASSERT_GT(largestPng, 1024u);

    struct Case {
        const char* name;
        int kilobytes;
        bool folderThere;     // the folder exists before, holding one file of its own
        const char* failing;  // the file named in the message
    };
    const Case cases[] = {
        {"the first picture does not fit", 1, false, "00000.png"},
        {"the sound does not fit", pngFits, true, "sound.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir.path / c.name;
        if (c.folderThere) {
            fs::create_directories(out);
            // A file the export did not make. It must outlive the cleaning up, which may take away
            // the export's own files but not the folder's other contents.
            writeFile((out / "notes.txt").string(), Bytes{'k', 'e', 'e', 'p'});
        }
        std::string e;
        const int status = runLimited(
            {"export", dir.file("CLIP.ZTR"), out.string(), "--steps", steps}, c.kilobytes, &e);
        if (status == -1) GTEST_SKIP() << "no shell to run ztr under a file-size limit";
        EXPECT_EQ(status, 1) << e;
        EXPECT_EQ(e.rfind("ztr: ", 0), 0u) << e;
        EXPECT_NE(e.find(c.failing), std::string::npos) << e;
        EXPECT_NE(e.find("file too large"), std::string::npos) << e;
        // No picture, no sound file, no temporary: only what was there before.
        if (c.folderThere) {
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(out))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
        } else {
            // The export made this folder itself, so on failure the folder goes too, not just the
            // files in it.
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Writes a small picture and reads it back. The 21 pixels run from 255 down to 35 in steps of 11
// and are all different, so a swapped or shifted pixel would be seen. The palette bytes use all
// eight bits, so storing them with fewer would show as well.
TEST(ZtrExport, PngKeepsIndicesAndPalette) {
    TempDir dir("png");
    Bytes pixels(7 * 3), pal(768);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(255 - i * 11);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string error;
    ASSERT_TRUE(ztr::writeIndexedPng(dir.file("a.png"), pixels.data(), 7, 3, pal.data(), &error))
        << error;
    ztr::IndexedImage image;
    ASSERT_TRUE(ztr::readIndexedPng(dir.file("a.png"), &image, &error)) << error;
    EXPECT_EQ(image.width, 7u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_TRUE(image.pixels == pixels);
    EXPECT_TRUE(image.palette == pal);
    // A folder that does not exist must give a plain false, which is how the commands learn that
    // they have to report a failed write.
    EXPECT_FALSE(ztr::writeIndexedPng(dir.file("no/such/folder.png"), pixels.data(), 7, 3,
                                      pal.data(), &error));
}

// --- golden framecrc listings ------------------------------------------------------

struct Golden {
    // Also the name of the listing in tests/ref, so renaming an entry means renaming that file.
    const char* name;
    int16_t width, height;
    uint8_t soundMode, transparent;
    bool background;
    int zoom;
    // Damages the clip after it is made and turns the expected exit status from 0 to 1. The
    // listing is still compared, so what is shown after a refused record is held fixed as well.
    bool broken;
};

TEST(ZtrFramecrc, MatchesTheGoldenListings) {
    const Golden goldens[] = {
        {"small_tv", 96, 40, 2, 0, true, 128, false},
        {"small_plain", 100, 30, 1, 4, false, 128, false},
        {"small_zoom", 96, 40, 2, 0, true, 200, false},
        {"wide", 200, 120, 2, 0, false, 128, false},
        {"wide_zoom", 320, 200, 0, 9, false, 64, false},
        {"broken", 96, 40, 2, 0, false, 128, true},
    };
    // With ZTR_UPDATE_REFS set, to any value, the listings are written instead of compared. The
    // exit statuses are checked in either mode, but a run that updates says nothing about whether
    // the listings are right.
    const bool update = std::getenv("ZTR_UPDATE_REFS") != nullptr;
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        TempDir dir("golden");
        Clip clip = makeClip(g.width, g.height, g.soundMode, g.transparent, 21);
        if (g.broken) {
            // The file also ends inside its last record.
            // Frame 1's packed mask declares far more than the mask buffer.
            const Walk w = walk(clip.file);
            ASSERT_EQ(ztr::errorCount(w), 0u);
            // Record 1 starts with its mask field, and the packed block follows two bytes later
            // with its unpacked size. The bytes FF 7F are the little-endian word 0x7FFF, so the
            // block claims 32767 mask bytes. The sizes around it stay correct, which lets the walk
            // find the next record.
            const uint32_t at = w.records[1].offset + 2;
            clip.file[at] = 0xFF;
            clip.file[at + 1] = 0x7F;
            clip.file.resize(clip.file.size() - 3);
            ASSERT_GT(ztr::errorCount(walk(clip.file)), 0u);
        }
        writeFile(dir.file("CLIP.ZTR"), clip.file);
        if (g.background) writeBackground(dir.path);
        // Two passes and one step, 2 * 7 + 1 = 15. The listing then shows the start of the video
        // three times, so a difference between the first pass and the later ones is recorded too.
        std::vector<std::string> args{"framecrc", dir.file("CLIP.ZTR"),
                                      "--steps",  std::to_string(2 * clip.frames + 1),
                                      "--zoom",   std::to_string(g.zoom)};
        if (g.background) {
            args.push_back("--background");
            args.push_back(dir.path.string());
        }
        std::string listing, e;
        EXPECT_EQ(run(args, &listing, &e), g.broken ? 1 : 0) << e;
        const std::string ref = std::string(ZOE_SOURCE_DIR) + "/tests/ref/" + g.name + ".framecrc";
        if (update) {
            // Binary mode, here and in the reading below, keeps line ends as they are, so the same
            // listing matches on each platform.
            std::ofstream(ref, std::ios::binary) << listing;
            continue;
        }
        std::ifstream in(ref, std::ios::binary);
        ASSERT_TRUE(in.good()) << ref << " is missing; ZTR_UPDATE_REFS=1 writes it";
        const std::string expected((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        EXPECT_EQ(listing, expected) << "the player now shows something else; if that is meant, "
                                        "ZTR_UPDATE_REFS=1 rewrites "
                                     << ref;
    }
}

TEST(ZtrFramecrc, ChecksumsAreThoseOfTheExport) {
    // Each line holds the CRC-32s of the step's screen and six-bit colour
    // table and of the sound block it queued, as the export writes them.
    TempDir dir("lines");
    const Clip clip = makeClip(96, 40, 2, 0, 3);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    // Two steps more than one pass, so the listing and the export both go over the wrap.
    const int steps = clip.frames + 2;
    const std::string stepsText = std::to_string(steps);
    std::string listing;
    ASSERT_EQ(run({"framecrc", dir.file("CLIP.ZTR"), "--steps", stepsText}, &listing), 0);
    ASSERT_EQ(run({"export", dir.file("CLIP.ZTR"), dir.file("out"), "--steps", stepsText}), 0);
    uint32_t rate = 0;
    const Bytes sound = wavSamples(dir.file("out/sound.wav"), &rate);
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    ASSERT_EQ(lines.size(), static_cast<size_t>(steps));
    for (int step = 0; step < steps; ++step) {
        ztr::IndexedImage image;
        std::string error;
        ASSERT_TRUE(ztr::readIndexedPng(dir.file("out/" + ztr::stepFileName(step)), &image, &error))
            << error;
        Bytes dac(768);
        // Undoes the widening to eight bits: the shift drops what the rounding added. The value 32
        // is stored as 130, and 130 >> 2 is 32 again; 63 is stored as 255 and comes back as 63.
        for (int i = 0; i < 768; ++i) dac[i] = image.palette[i] >> 2;
        // The sound file is the queued blocks one after another, 50 samples for each step, so step
        // n starts at sample 50 * n.
        const uint8_t* samples = sound.data() + step * 50;
        char expected[96];
        // The second column is the record and starts again with each pass: step 7 shows record 0.
        // The checksums cover the 64000 screen bytes, the 768 colour bytes and the 50 samples.
        std::snprintf(expected, sizeof expected, "%d, %d, %08lx, %08lx, %08lx", step,
                      step % clip.frames, crc32(0, image.pixels.data(), 64000),
                      crc32(0, dac.data(), 768), crc32(0, samples, 50));
        EXPECT_EQ(lines[step], expected);
    }
}

}  // namespace

// --- Hostile settings ---------------------------------------------------------

namespace {

// Every file under `dir` with its bytes.
std::map<std::string, Bytes> contentsOf(const fs::path& dir) {
    // A snapshot of a folder tree that can be compared with ==. Names are relative to `dir`, and a
    // folder is entered with a slash and no bytes, so a folder left behind empty is noticed as
    // well as a file that was added, changed or removed.
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            files[name + "/"] = {};
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            files[name] =
                Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// A signal sent once the export has written its third picture, of a million
// steps it will not reach; bash's job control keeps SIGINT from being
// ignored in the background job, and its notes on the job go nowhere.
std::string stoppedExport(const std::string& signal) {
    // Descriptor 3 keeps the script's real standard error for ztr before the shell's own is sent
    // to /dev/null. The loop waits for the third picture for up to 30000 rounds of 0.01 seconds,
    // five minutes, so an export that never gets there cannot hang the test. `wait` hands ztr's
    // exit status on as the status of the script.
    return "set -m\nexec 3>&2 2>/dev/null\n\"$Z\" export CLIP.ZTR out --steps 1000000 2>&3 &\np=$!\ni=0\n"
           "until [ -e out/00002.png ] || [ $i -ge 30000 ]; do sleep 0.01; i=$((i+1)); done\n"
           "kill -" +
           signal + " $p\nwait $p";
}

}  // namespace

// Runs ztr as a real process under bad settings: limits, signals, an output that is its own input,
// damaged or foreign files, and bad arguments. Each must end with the expected status and exactly
// one line of message, and the folder must be byte for byte what it was before.
TEST(ZtrCommand, HostileSettingsEndWithAMessageAndLeaveNothing) {
    TempDir dir("hostile");
    const Clip clip = makeClip(96, 40, 1, 0, 8);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    // 333 bytes: a header that declares 32767 frames and a palette of 103
    // colours, and no record.
    VideoHeader declares = makeHeader(16, 8, 103);
    // Set after makeHeader and far above the truth, so the file claims 32767 frames while its data
    // ends after 24 + 3 * 103 = 333 bytes. An export that trusted the count would start on
    // pictures that are not there.
    declares.frameCount = 32767;
    writeFile(dir.file("SHORT.ZTR"), videoFile(declares, palette(103, 1), {}));
    ASSERT_EQ(fs::file_size(dir.file("SHORT.ZTR")), 333u);
    std::string error;
    const Bytes pixels(16 * 16, 1);
    ASSERT_TRUE(ztr::writeIndexedPng(dir.file("X.PNG"), pixels.data(), 16, 16, Bytes(768, 7).data(),
                                     &error))
        << error;
    writeFile(dir.file("NOTE.TXT"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});

    struct Case {
        const char* setting;
        const char* prepare;  // run before, its files part of what must stay
        std::string script;
        int status;
        // Messages that end in a newline here are fixed to the last character. For the others only
        // the beginning is compared.
        const char* message;  // the start of standard error
    };
    // A status of 128 plus the signal's number is what a shell reports for a program ended by that
    // signal: 143 for SIGTERM, 130 for SIGINT and 129 for SIGHUP.
    const Case cases[] = {
        {"a file-size limit", "", "ulimit -f 1; \"$Z\" export CLIP.ZTR out", 1,
         "ztr: cannot write out/00000.png: file too large\n"},
        {"SIGTERM during an export", "", stoppedExport("TERM"), 128 + 15,
         "ztr: CLIP.ZTR: export stopped by SIGTERM; the files it wrote were removed\n"},
        {"SIGINT during an export", "", stoppedExport("INT"), 128 + 2,
         "ztr: CLIP.ZTR: export stopped by SIGINT;"},
        {"SIGHUP during an export", "", stoppedExport("HUP"), 128 + 1,
         "ztr: CLIP.ZTR: export stopped by SIGHUP;"},
        {"the input is the folder's sound.wav", "mkdir out && cp CLIP.ZTR out/sound.wav",
         "\"$Z\" export out/sound.wav out --force", 2,
         "ztr: the output out/sound.wav is the input out/sound.wav: writing it would replace "
         "the input"},
        {"the input is the folder's 00003.png", "mkdir out && cp CLIP.ZTR out/00003.png",
         "\"$Z\" export out/00003.png out --force", 2,
         "ztr: the output out/00003.png is the input out/00003.png:"},
        {"a picture's name is a link to the input", "mkdir out && ln CLIP.ZTR out/00001.png",
         "\"$Z\" export CLIP.ZTR out --force", 2,
         "ztr: the output out/00001.png is the input CLIP.ZTR:"},
        {"the output folder is the input", "", "\"$Z\" export CLIP.ZTR CLIP.ZTR --force", 2,
         "ztr: the output CLIP.ZTR is the input CLIP.ZTR:"},
        {"333 bytes that declare 32767 frames", "", "\"$Z\" export SHORT.ZTR out", 1,
         "ztr: SHORT.ZTR is damaged: its records end at offset 333, before frame 0 of 32767; no "
         "picture written\n"},
        {"info on a PNG", "", "\"$Z\" info X.PNG", 1, "ztr: 'X.PNG' is not a ZTR video: "},
        {"info on a text", "", "\"$Z\" info NOTE.TXT", 1,
         "ztr: 'NOTE.TXT' is not a ZTR video: the file holds 6 bytes, fewer than the 24-byte "
         "header\n"},
        {"the output folder's parent is missing", "", "\"$Z\" export CLIP.ZTR sub/deeper/out", 1,
         "ztr: cannot create sub/deeper/out: its folder sub/deeper does not exist\n"},
        {"a negative step count", "", "\"$Z\" export CLIP.ZTR out --steps -1", 2,
         "ztr: --steps: -1 is not a whole number of 0 or more (see ztr --help)\n"},
        {"a step count that is no number", "", "\"$Z\" framecrc CLIP.ZTR --steps 1e400", 2,
         "ztr: --steps: 1e400 is not a whole number of 0 or more"},
        {"a zoom out of range", "", "\"$Z\" framecrc CLIP.ZTR --zoom 1000", 2,
         "ztr: --zoom: 1000 is not a whole number from 4 to 512"},
        {"a name with control characters", "", "\"$Z\" info \"$(printf 'a\\033[2Jb')\"", 1,
         "ztr: a\\x1b[2Jb: no such file (nor a\\x1b[2Jb.ZTR)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::string ignored, err;
        ASSERT_EQ(runScript(dir.path, c.prepare, &ignored), 0) << ignored;
        // Taken after the preparation, so the files it made count among those that must stay. This
        // matters most for the cases where the input lies in the output folder or is linked into
        // it, where --force could otherwise overwrite it.
        const auto before = contentsOf(dir.path);
        const int status = runScript(dir.path, c.script, &err);
        if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        EXPECT_EQ(linesOf(err).size(), 1u) << err;
        // Nothing made, nothing replaced, nothing removed.
        EXPECT_TRUE(contentsOf(dir.path) == before);
        std::error_code ec;
        // Clears what the preparation made. The next case may run `mkdir out` again, which fails
        // if the folder is still there.
        fs::remove_all(dir.path / "out", ec);
    }
}

TEST(ZtrCommand, AnAddressSpaceLimitEndsWithAMessageAndLeavesNothing) {
    if (zoe::test::kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves its own address space";
    TempDir dir("addressspace");
    const Clip clip = makeClip(96, 40, 2, 0, 8);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    // From a limit ztr works under down to one the program cannot even be
    // loaded under: each ends in a whole export, or in ztr's message with
    // nothing left. The libraries ztr is linked with take most of the
    // address space it needs, and loading them needs more than it then
    // uses: the scan starts 14 MB above the least limit under which
    // `ztr --version` loads and runs. A folder's export needs so little
    // more that it may always succeed there; a video file's encoders fail.
    const int loads = zoe::test::leastAddressSpaceToLoad(dir.path, ZTR_COMMAND);
    if (loads == -1) GTEST_SKIP() << "no shell to run ztr in";
    // Guards the test itself: if all the runs succeeded, or if the loader failed before ztr did,
    // the handling of a refused allocation would not have been tested at all.
    bool failedWithItsMessage = false;
    for (const std::string output : {"out", "out.mkv", "out.mp4"}) {
        // The limit is in kilobytes: it starts 14336 above the least that loads and goes down by
        // 512 at a time. The end at 2048 is a backstop, since the loop normally leaves at the
        // loader's failure.
        for (int kilobytes = loads + 14336; kilobytes > 2048; kilobytes -= 512) {
            SCOPED_TRACE(output + " under " + std::to_string(kilobytes) + " KB");
            std::string err;
            const int status = runScript(
                dir.path,
                "ulimit -v " + std::to_string(kilobytes) + "; \"$Z\" export CLIP.ZTR " + output,
                &err);
            if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
            // Lower limits would fail in the same way, so the scan of this output ends here and
            // goes on with the next one.
            if (status == 127) break;  // the loader's own failure: ztr never ran
            const size_t files =
                std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
            if (status == 0 && output == "out") {
                EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "out"),
                                        fs::directory_iterator()),
                          clip.frames + 1);
            } else if (status == 0) {
                EXPECT_GT(fs::file_size(dir.path / output), 0u);
                EXPECT_EQ(files, 2u);  // the video and the export: no temporary
            } else {
                EXPECT_EQ(status, 1) << err;
                EXPECT_EQ(err.rfind("ztr: ", 0), 0u) << err;
                // The first newline is also the last character, which means the message is one
                // complete line.
                EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
                EXPECT_EQ(files, 1u) << err;  // the video alone
                failedWithItsMessage = true;
            }
            // The next round counts the entries of the folder and expects a new export, so this
            // one's result has to go first.
            std::error_code ec;
            fs::remove_all(dir.path / output, ec);
        }
    }
    EXPECT_TRUE(failedWithItsMessage);
}

// Allocation failing where the test says: the n-th allocation from arming
// throws std::bad_alloc, once, as when memory runs out at that moment. Not
// under AddressSanitizer, which has allocation functions of its own.
#ifndef ZOE_TEST_UNDER_ASAN
#define ZTR_TEST_FAILING_ALLOCATION 1
namespace {
// Counts down with each allocation while it is 0 or more: the allocation that finds 0 fails. It is
// atomic because operator new may be called from several threads at once.
std::atomic<int64_t> allocationsBeforeFailure{-1};  // -1: none fails
// Counts the allocations since it was last set to 0. The test uses it to measure a whole export
// and then to confirm that the planned failure was reached.
std::atomic<int64_t> allocationsMade{0};
}  // namespace

// Not inlined: GCC would then take the free() of a block from this operator
// new for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // This replaces the allocation function for the whole test program, not just for one test, so
    // it has to act normally while nothing is armed. It must not allocate with new itself, or it
    // would call itself.
    allocationsMade.fetch_add(1, std::memory_order_relaxed);
    int64_t left = allocationsBeforeFailure.load(std::memory_order_relaxed);
    // Takes one from the counter, and on a lost race `left` is reloaded and the step tried again.
    // When the loop ends, `left` is the value before the subtraction. Armed with 2, the next two
    // allocations see 2 and 1 and succeed, and the third sees 0 and throws. The counter is then
    // -1, so later allocations work again.
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    // malloc(0) may return a null pointer, which would look like a failure, while operator new
    // must return a real pointer even for size 0. So at least one byte is requested.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Both forms of delete must be replaced along with new: the blocks come from malloc and have to go
// back through free.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#endif

TEST(ZtrExport, RunningOutOfMemoryEndsWithAMessageAndLeavesNothing) {
#ifndef ZTR_TEST_FAILING_ALLOCATION
    GTEST_SKIP() << "AddressSanitizer keeps its own allocation functions";
#else
    TempDir dir("memory");
    const Clip clip = makeClip(96, 40, 2, 0, 8);
    writeFile(dir.file("CLIP.ZTR"), clip.file);
    const std::string out = dir.file("out");
    // The allocations of a whole export, then a failure at the first and at
    // points all through it: the command line, the open, the pictures, the
    // sound.
    const std::string input = dir.file("CLIP.ZTR");
    const char* argv[] = {"ztr", "export", input.c_str(), out.c_str()};
    // Runs one export with the failure armed. The counter is armed after the streams are built and
    // disarmed as soon as runZtr returns, so the failure falls inside ztr and cannot hit the
    // test's own strings or the test framework. With -1 nothing fails, which gives the baseline.
    auto exportCounting = [&](int64_t failAt, std::string* err) {
        std::ostringstream o, e;
        allocationsMade = 0;
        allocationsBeforeFailure = failAt;
        const int status = ztr::runZtr(4, argv, o, e, false);
        allocationsBeforeFailure = -1;
        *err = e.str();
        return status;
    };
    std::string e;
    ASSERT_EQ(exportCounting(-1, &e), 0) << e;
    const int64_t whole = allocationsMade;
    // The trial export has to go, or the runs below would be refused for files that are already
    // there.
    fs::remove_all(out);
    int failures = 0;
    for (int part = 0; part < 32; ++part) {
        // Spreads 32 failures evenly over the export. If it makes 3200 allocations, they fall at
        // 0, 100, 200 and so on up to 3100. The counter starts at 0, so part 0 makes the very
        // first allocation fail.
        const int64_t at = whole * part / 32;
        SCOPED_TRACE(at);
        const int status = exportCounting(at, &e);
        ASSERT_GT(allocationsMade, at);  // the failure came
        if (status == 0) {
            // The failure was met by code that does without the block
            // (the command-line parser tries its conversions): the export is
            // whole.
            EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
                      clip.frames + 1);
            fs::remove_all(out);
            continue;
        }
        ++failures;
        EXPECT_EQ(status, 1) << e;
        // The message has to be produced although memory has just run out. The failure happens
        // once, so the allocations made for reporting it succeed.
        EXPECT_EQ(e.rfind("ztr: out of memory while ", 0), 0u) << e;
        EXPECT_EQ(linesOf(e).size(), 1u) << e;
        EXPECT_FALSE(fs::exists(out)) << e;
    }
    // More than half of the 32 points must end in the error. If nearly all of them were absorbed,
    // the checks on the message and on the missing folder would hardly have been used.
    EXPECT_GT(failures, 16);
#endif
}
