// Run-length unpacking (the fastest path, the portable one and the exact
// one), every processor path against the portable one, remapping and the
// writer's packing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/picture.h"
#include "video/runs.h"
#include "video/runs_paths.h"
#include "video/runs_simd.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;
using UnpackFn = uint16_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t, bool*);

// unpackRuns on the portable path, whatever the fastest one is.
uint16_t unpackRunsPortable(const uint8_t* block, uint32_t size, uint8_t* dest, uint32_t room,
                            bool* wellFormed) {
    // The selected path is one setting for the whole program, so the choice in force is saved here
    // and put back after the call. Without that, whatever unpacks next would stay on the portable
    // path.
    const RunsPath best = currentRunsPath();
    selectRunsPath(RunsPath::Portable);
    const uint16_t made = unpackRuns(block, size, dest, room, wellFormed);
    selectRunsPath(best);
    return made;
}

// The table tests below put each of their cases through all three, so one list of cases states the
// rules for them alike.
constexpr UnpackFn kPaths[] = {unpackRuns, unpackRunsPortable, unpackRunsExact};

// Builds a packed block: the declared length and the code length as words, low byte first, then
// the codes. block(4, {0x83, 0x41}) gives 04 00 EF BE 83 41. The default code length does not
// match the codes, so an unpacker that relied on it would fail.
Bytes block(uint16_t declared, const Bytes& codes, uint16_t codeLength = 0xBEEF) {
    Bytes b(4 + codes.size());
    b[0] = uint8_t(declared);
    b[1] = uint8_t(declared >> 8);
    b[2] = uint8_t(codeLength);
    b[3] = uint8_t(codeLength >> 8);
    std::copy(codes.begin(), codes.end(), b.begin() + 4);
    return b;
}

Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }

struct Unpacked {
    uint16_t result;
    bool wellFormed;
    Bytes dest;  // room + kBufferPadding bytes, filled with 0xEE before
};

// The destination is exactly room + kBufferPadding bytes, so the sanitizers see
// any store beyond it.
Unpacked unpack(UnpackFn fn, const Bytes& b, uint32_t room) {
    // The flag starts false, so a path that never sets it fails the well-formed cases. The 0xEE
    // filling shows which bytes were stored to.
    Unpacked u{0, false, Bytes(room + kBufferPadding, 0xEE)};
    // The block in a buffer of its own exact size: reads past it are caught.
    std::vector<uint8_t> copy(b);
    // Only room is passed on, so the padding behind it does not count as space for output.
    u.result =
        fn(copy.data(), static_cast<uint32_t>(copy.size()), u.dest.data(), room, &u.wellFormed);
    return u;
}

TEST(UnpackRuns, CodesProduceTheirBytes) {
    struct Case {
        const char* name;
        Bytes block;
        Bytes expected;
    };
    Bytes fiveBytes = {0x61, 0x62, 0x63, 0x63, 0x63};
    // A code up to 0x7F is a literal of that many bytes. From 0x80 to 0xFE it is a run of the code
    // less 0x7F, so 0x83 gives 4. 0xFF starts a long run: a word holding the count less one, then
    // the byte. 7F 00 gives 128, and FF FF wraps round to a run of none, whose byte must still be
    // skipped or 0x55 would be taken for a code.
    const Case cases[] = {
        {"run of four", block(4, {0x83, 0x41}), repeat(4, 0x41)},
        {"run of one", block(1, {0x80, 0x41}), repeat(1, 0x41)},
        {"run of 127", block(127, {0xFE, 0x41}), repeat(127, 0x41)},
        {"long run of 128", block(128, {0xFF, 0x7F, 0x00, 0x41}), repeat(128, 0x41)},
        {"long run of one", block(1, {0xFF, 0x00, 0x00, 0x41}), repeat(1, 0x41)},
        {"long run of 65535", block(65535, {0xFF, 0xFE, 0xFF, 0x07}), repeat(65535, 0x07)},
        {"empty literal then a literal", block(2, {0x00, 0x02, 0x10, 0x20}), {0x10, 0x20}},
        {"long run of none consumes its byte",
         block(1, {0xFF, 0xFF, 0xFF, 0x55, 0x80, 0x66}),
         {0x66}},
        {"literal then short run", block(5, {0x02, 0x61, 0x62, 0x82, 0x63}, 0), fiveBytes},
        {"same with any code length", block(5, {0x02, 0x61, 0x62, 0x82, 0x63}, 0xFFFF), fiveBytes},
        {"codes past the last are not read", block(2, {0x81, 0x09, 0x7F}), {0x09, 0x09}},
    };
    for (const UnpackFn fn : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The room is exactly what the block produces, which must be enough: the last code may
            // fill it to the final byte.
            const uint32_t room = static_cast<uint32_t>(c.expected.size());
            const Unpacked u = unpack(fn, c.block, room);
            EXPECT_TRUE(u.wellFormed);
            EXPECT_EQ(u.result, c.expected.size());
            EXPECT_EQ(Bytes(u.dest.begin(), u.dest.begin() + room), c.expected);
        }
    }
}

TEST(UnpackRuns, MalformedBlocksStopAtTheFirstCodeThatDoesNotFit) {
    struct Case {
        const char* name;
        Bytes block;
        uint32_t room;
        Bytes produced;  // what is written before the stop
    };
    // A code counts whole or not at all, and the result is the sum of the codes before the stop.
    // With 3 declared, 0x81 makes 2 bytes and 0x82 asks for 3 more, so the result is 2. The room
    // is a limit of its own: with 10 declared and room for 6, 0x83 makes 4, and the 6 bytes of
    // 0x85 would fit the declared length but not the room.
    const Case cases[] = {
        {"head cut short", {0x05, 0x00, 0x00}, 8, {}},
        {"no codes", block(3, {}), 8, {}},
        {"run passes the declared length", block(3, {0x81, 0x01, 0x82, 0x02}), 8, {1, 1}},
        {"literal passes the declared length", block(3, {0x01, 0x05, 0x03, 1, 2, 3}), 8, {5}},
        {"literal cut by the block's end", block(6, {0x01, 0x05, 0x05, 1, 2}), 8, {5}},
        {"long-run count cut", block(6, {0x80, 0x04, 0xFF, 0x10}), 8, {4}},
        {"run byte missing", block(6, {0x80, 0x04, 0x85}), 8, {4}},
        {"codes end before the declared length", block(6, {0x82, 0x03}), 8, {3, 3, 3}},
        {"declared length past the room", block(10, {0x83, 0x01, 0x85, 0x02}), 6, {1, 1, 1, 1}},
        {"literal past the room", block(10, {0x02, 7, 8, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}), 6, {7, 8}},
        {"declared length 0 with a run", block(0, {0x80, 0x01}), 8, {}},
    };
    for (const UnpackFn fn : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Unpacked u = unpack(fn, c.block, c.room);
            EXPECT_FALSE(u.wellFormed);
            EXPECT_EQ(u.result, c.produced.size());
            EXPECT_EQ(Bytes(u.dest.begin(), u.dest.begin() + static_cast<long>(c.produced.size())),
                      c.produced);
        }
    }
}

TEST(UnpackRuns, DeclaredLengthZeroWithAnEmptyCodeIsWellFormed) {
    for (const UnpackFn fn : kPaths) {
        // A declared length of 0 still has its first code read. The empty literal leaves 0 of 0
        // bytes made, which ends the block well formed before the run of four behind it is looked
        // at. In the test above, a run of one in the same place is malformed.
        const Unpacked u = unpack(fn, block(0, {0x00, 0x83, 0x01}), 8);
        EXPECT_TRUE(u.wellFormed);
        EXPECT_EQ(u.result, 0);
        // Room and padding are both compared, so not even a wide store may have touched the
        // destination.
        EXPECT_EQ(u.dest, Bytes(8 + kBufferPadding, 0xEE));
    }
}

// A key frame that unpacks to fewer bytes than the picture leaves the rest of
// the picture as it was, even where wide stores would reach it.
TEST(UnpackRuns, BytesPastAShortDeclaredLengthStayIntact) {
    const Bytes codes[] = {
        {0x03, 1, 2, 3},              // one short literal
        {0x82, 9},                    // one short run
        {0x81, 9, 0x01, 4, 0x84, 5},  // a run, a literal, a run
    };
    // Each length is what the codes beside it make: a literal of 3, a run of 3, and 2 + 1 + 5 = 8.
    const uint16_t declared[] = {3, 3, 8};
    for (const UnpackFn fn : kPaths) {
        for (size_t k = 0; k < std::size(codes); ++k) {
            // Room for 200 bytes leaves plenty of space past the declared length, so running out
            // of room is not what holds a wide store back.
            const Unpacked u = unpack(fn, block(declared[k], codes[k]), 200);
            EXPECT_TRUE(u.wellFormed);
            for (size_t i = declared[k]; i < u.dest.size(); ++i)
                ASSERT_EQ(u.dest[i], 0xEE) << k << " at " << i;
        }
    }
    // A malformed block stops short too: nothing past the declared length.
    for (const UnpackFn fn : kPaths) {
        // The literal makes 5 bytes and 0x90 asks for 17 more, 22 in all against 20 declared, so
        // unpacking stops at the run.
        const Unpacked u = unpack(fn, block(20, {0x05, 1, 2, 3, 4, 5, 0x90, 6, 0x10, 1}), 100);
        EXPECT_FALSE(u.wellFormed);
        // The check starts at the declared length, not at the 5 bytes produced; what lies between
        // is not looked at here.
        for (size_t i = 20; i < u.dest.size(); ++i) ASSERT_EQ(u.dest[i], 0xEE) << i;
    }
}

// Every path the build and processor have writes the portable path's bytes,
// the wide stores' bytes past what was produced included, and gives its
// results, on whole blocks and on blocks cut or damaged anywhere, into rooms
// shorter and longer than the declared length.
TEST(UnpackRuns, ProcessorPathsMatchThePortablePath) {
    std::vector<RunsPath> paths;
    // Portable must come first, because the loop over the paths takes its result as the expected
    // one. Selecting a path is also the test for having it, and it changes the current path, hence
    // the selection of the best one afterwards.
    for (RunsPath p : {RunsPath::Portable, RunsPath::WasmSimd})
        if (selectRunsPath(p)) paths.push_back(p);
    selectRunsPath(bestRunsPath());
    std::mt19937 rng(99);
    for (int trial = 0; trial < 200; ++trial) {
        const uint32_t length = 1 + rng() % 3000;
        Bytes input;
        while (input.size() < length) {
            // Half the runs are up to 200 bytes and half are 1 to 3. About a third of the bytes
            // are then drawn at random, which breaks up runs and makes literals.
            const uint32_t run = rng() % 2 ? 1 + rng() % 200 : 1 + rng() % 3;
            const uint8_t v = uint8_t(rng());
            for (uint32_t i = 0; i < run && input.size() < length; ++i)
                input.push_back(rng() % 3 ? v : uint8_t(rng()));
        }
        Bytes packed(packedBound(length));
        packed.resize(packRuns(input.data(), uint16_t(length), packed.data()));
        // A quarter of the trials keep the block whole. Case 1 cuts it anywhere after the head,
        // possibly leaving no codes; case 2 overwrites up to four code bytes; case 3 raises the
        // declared length by 0 to 99, so the codes may end too early.
        switch (trial % 4) {
            case 1: packed.resize(kPackedHead + rng() % (packed.size() - kPackedHead)); break;
            case 2:
                for (int k = 0; k < 4; ++k)
                    packed[kPackedHead + rng() % (packed.size() - 4)] = uint8_t(rng());
                break;
            case 3: writeWord(packed.data(), uint16_t(length + rng() % 100)); break;
        }
        // Every fifth trial has a room of 1 to length bytes, the others up to 39 bytes more than
        // length. As 4 and 5 share no factor, each kind of damage meets both kinds of room.
        const uint32_t room = trial % 5 == 0 ? length - rng() % length : length + rng() % 40;
        Unpacked expected{};
        for (RunsPath path : paths) {
            selectRunsPath(path);
            const Unpacked u = unpack(unpackRuns, packed, room);
            if (path == RunsPath::Portable) {
                expected = u;
                continue;
            }
            ASSERT_EQ(u.result, expected.result) << "trial " << trial << " path " << int(path);
            ASSERT_EQ(u.wellFormed, expected.wellFormed) << "trial " << trial;
            ASSERT_EQ(u.dest, expected.dest) << "trial " << trial << " path " << int(path);
        }
        // The loop leaves the last path in the list selected, so the best one is put back.
        selectRunsPath(bestRunsPath());
    }
}

TEST(PackRuns, WritesBlocksByTheWriterRules) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes codes;
    };
    // The bytes alternate between 0 and 1, so no run forms. The loop gives the first 127 to
    // literal127 and only the last to literal128, which then gets the other 127 put in front of
    // it.
    Bytes literal127, literal128;
    for (int i = 0; i < 128; ++i) (i < 127 ? literal127 : literal128).push_back(uint8_t(i & 1));
    literal128.insert(literal128.begin(), literal127.begin(), literal127.end());
    Bytes lit127Codes = {0x7F};
    lit127Codes.insert(lit127Codes.end(), literal127.begin(), literal127.end());
    Bytes lit128Codes = lit127Codes;
    lit128Codes.insert(lit128Codes.end(), {0x01, literal128.back()});
    // Four equal bytes are the shortest run; fewer stay in a literal. A run of 127 is the longest
    // in short form, and 128 takes the long form with its count less one, 7F 00. A literal holds
    // at most 127 bytes.
    const Case cases[] = {
        {"run of four then a literal", {1, 1, 1, 1, 2, 3, 3}, {0x83, 0x01, 0x03, 0x02, 0x03, 0x03}},
        {"three equal bytes are a literal", {5, 5, 5}, {0x03, 5, 5, 5}},
        {"literal closed at a run", {1, 2, 3, 3, 3, 3}, {0x02, 1, 2, 0x83, 3}},
        {"run of 127", repeat(127, 9), {0xFE, 9}},
        {"run of 128", repeat(128, 9), {0xFF, 0x7F, 0x00, 9}},
        {"run of 65535", repeat(65535, 9), {0xFF, 0xFE, 0xFF, 9}},
        {"run to the end of the input", {4, 7, 7, 7, 7, 7}, {0x01, 4, 0x84, 7}},
        {"literal of 127 closed", literal127, lit127Codes},
        {"the 128th byte opens a new literal", literal128, lit128Codes},
        {"one byte", {0x42}, {0x01, 0x42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(packedBound(static_cast<uint32_t>(c.input.size())));
        const uint32_t size =
            packRuns(c.input.data(), static_cast<uint16_t>(c.input.size()), out.data());
        // Here the head carries the true code length, since packRuns writes it and the whole block
        // is compared.
        const Bytes expected = block(static_cast<uint16_t>(c.input.size()), c.codes,
                                     static_cast<uint16_t>(c.codes.size()));
        ASSERT_EQ(size, expected.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + size), expected);
    }
}

TEST(PackRuns, RandomRoundTripsUnpackExactly) {
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 300; ++trial) {
        // The first ten trials go from 65535 down to 56562 bytes, near the top of what the 16-bit
        // length can hold.
        const uint32_t length = trial < 10 ? 65535 - trial * 997 : 1 + rng() % 5000;
        // Runs of random lengths (many short, some long) over a few colours.
        Bytes input;
        while (input.size() < length) {
            const uint32_t runLength = (rng() % 3 == 0) ? 1 + rng() % 300 : 1 + rng() % 4;
            const uint8_t v = static_cast<uint8_t>(rng() % 5);
            for (uint32_t i = 0; i < runLength && input.size() < length; ++i)
                input.push_back(rng() % 4 ? v : uint8_t(rng()));
        }
        Bytes packed(packedBound(length));
        const uint32_t size = packRuns(input.data(), static_cast<uint16_t>(length), packed.data());
        ASSERT_LE(size, packed.size());
        // Cut to the size written, so that an unpacker reading past the last code leaves the
        // buffer.
        packed.resize(size);
        ASSERT_EQ(readWord(packed.data() + 2), size - kPackedHead);
        for (const UnpackFn fn : kPaths) {
            const Unpacked u = unpack(fn, packed, length);
            ASSERT_TRUE(u.wellFormed) << trial;
            ASSERT_EQ(u.result, length);
            ASSERT_EQ(Bytes(u.dest.begin(), u.dest.begin() + length), input) << trial;
        }
    }
}

TEST(RemapPixels, MapsEveryByteAndNoMore) {
    uint8_t identity[256], reverse[256];
    for (int i = 0; i < 256; ++i) {
        identity[i] = uint8_t(i);
        reverse[i] = uint8_t(255 - i);
    }
    Bytes pixels(300);
    // As 7 is odd, the first 256 bytes take on each value once, so every entry of the map is used.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    const Bytes original = pixels;
    remapPixels(pixels.data(), identity, 300);
    EXPECT_EQ(pixels, original);
    remapPixels(pixels.data(), reverse, 0);
    EXPECT_EQ(pixels, original);
    // The count stops one short of the buffer. The last byte is 45 and would become 210 if it were
    // mapped too.
    remapPixels(pixels.data(), reverse, 299);
    for (size_t i = 0; i < 299; ++i) ASSERT_EQ(pixels[i], 255 - original[i]);
    EXPECT_EQ(pixels[299], original[299]);
}

}  // namespace
}  // namespace zoe
