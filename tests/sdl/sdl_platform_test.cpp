// The SDL platform's heap with its far addresses, its sound driver through
// SDL's disk audio driver, which writes the samples the device plays into a
// file, and the window's icon. Linked with the SDL platform, not the
// headless one.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <png.h>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe {
namespace {

using Bytes = std::vector<uint8_t>;

// The icon the window shows is the SVG icon as rsvg-convert draws it at
// 48 x 48, pixel for pixel: the PNG committed beside the SVG is not left
// behind when the SVG changes.
TEST(SdlWindowIcon, IsTheSvgIconAsRsvgConvertDrawsIt) {
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert is not installed";
    sdl::WindowIcon icon;
    ASSERT_TRUE(sdl::decodeWindowIcon(&icon));
    ASSERT_EQ(icon.width, 48);
    ASSERT_EQ(icon.height, 48);

    std::random_device random;
    const std::filesystem::path drawn =
        std::filesystem::temp_directory_path() /
        ("zoe-icon-" + std::to_string(random()) + std::to_string(random()) + ".png");
    const std::string command = std::string("rsvg-convert -w 48 -h 48 '") + ZOE_SOURCE_DIR +
                                "/desktop/zoetron.svg' -o '" + drawn.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, drawn.c_str()), 0);
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
    std::filesystem::remove(drawn);
    EXPECT_EQ(image.width, 48u);
    EXPECT_EQ(image.height, 48u);
    EXPECT_TRUE(pixels == icon.rgba) << "desktop/zoetron-48.png is not what rsvg-convert draws "
                                        "from desktop/zoetron.svg: make it again";
}

TEST(SdlHeap, BlocksUpTo64KbHaveFarAddressesThatNameTheirBytes) {
    struct Case {
        uint32_t size;
        uint32_t offset;
    };
    for (const Case c :
         {Case{1, 0}, Case{100, 99}, Case{4000, 17}, Case{65536, 0}, Case{65536, 65535}}) {
        auto* block = static_cast<uint8_t*>(platform::allocateBlock(c.size));
        ASSERT_NE(block, nullptr);
        const uint32_t far = platform::pointerToFar(block + c.offset);
        EXPECT_NE(far >> 16, 0u) << c.size;
        EXPECT_EQ(far & 0xFFFF, c.offset) << c.size;
        uint32_t available = 0;
        EXPECT_EQ(platform::farToPointer(far, &available), block + c.offset) << c.size;
        EXPECT_EQ(available, c.size - c.offset) << c.size;
        platform::releaseBlock(block);
        // A released block's address names nothing any more.
        EXPECT_EQ(platform::farToPointer(far, &available), nullptr) << c.size;
        EXPECT_EQ(available, 0u);
    }
}

TEST(SdlHeap, NoFarAddressOutsideLiveBlocksOrBeyondTheirSegment) {
    auto* big = static_cast<uint8_t*>(platform::allocateBlock(65537));
    auto* a = static_cast<uint8_t*>(platform::allocateBlock(64));
    auto* b = static_cast<uint8_t*>(platform::allocateBlock(64));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    uint8_t onStack[4] = {};
    // A block over 64 KB has a segment that reaches its first 65536 bytes.
    const uint32_t bigFar = platform::pointerToFar(big);
    EXPECT_NE(bigFar >> 16, 0u);
    EXPECT_EQ(bigFar & 0xFFFF, 0u);
    EXPECT_EQ(platform::pointerToFar(big + 65535), bigFar | 0xFFFF);
    EXPECT_EQ(platform::pointerToFar(big + 65536), 0u);
    EXPECT_EQ(platform::pointerToFar(onStack), 0u);
    EXPECT_EQ(platform::pointerToFar(a + 64), 0u);  // one past its end
    // Two live blocks never share a segment.
    EXPECT_NE(platform::pointerToFar(a) >> 16, platform::pointerToFar(b) >> 16);
    uint32_t available = 1;
    EXPECT_EQ(platform::farToPointer((platform::pointerToFar(a) & 0xFFFF0000u) | 64, &available),
              nullptr);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(platform::farToPointer(0, &available), nullptr);
    EXPECT_EQ(platform::allocateBlock(0), nullptr);
    platform::releaseBlock(big);
    platform::releaseBlock(a);
    platform::releaseBlock(b);
}

// A record for `count` samples at `samples`, played at `rate`.
std::array<uint8_t, 12> record(const uint8_t* samples, uint16_t count, uint16_t rate) {
    std::array<uint8_t, 12> r{};
    const uint32_t far = platform::pointerToFar(samples);
    for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>(far >> (8 * i));
    r[4] = static_cast<uint8_t>(count);
    r[5] = static_cast<uint8_t>(count >> 8);
    r[10] = static_cast<uint8_t>(rate);
    r[11] = static_cast<uint8_t>(rate >> 8);
    return r;
}

uint8_t* blockOf(uint32_t size, uint8_t first) {
    auto* block = static_cast<uint8_t*>(platform::allocateBlock(size));
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t v = (first + i * 3) % 256;
        if (v == 0x80) v = 0x81;  // never the device's silence
        block[i] = static_cast<uint8_t>(v);
    }
    return block;
}

// SDL's disk driver opens the file named by SDL_DISKAUDIOFILE each time the
// device is opened: a new rate opens the device anew and so closes (and
// completes) the file of the rate before.
void audioFile(const std::string& path) { ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1); }

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new folder for the device's files.
std::string freshDir(const std::string& name) {
    const std::string dir =
        ::testing::TempDir() + "zoe_sdl_" + name + "_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::create_directories(dir);
    return dir;
}

// Waits (up to 5 s) until the queue state answers something other than `busy`.
uint16_t stateOtherThan(uint16_t busy) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint16_t state = platform::soundQueueState();
    while (state == busy && std::chrono::steady_clock::now() < end)
        state = platform::soundQueueState();
    return state;
}

TEST(SdlSoundDriver, PlaysOneBlockAndHoldsOneWaitingCopiedAtQueueing) {
    const std::string dir = freshDir("sound");
    audioFile(dir + "/probe.raw");
    ASSERT_TRUE(platform::soundDriverPresent());

    constexpr uint16_t kRate = 8000;
    constexpr uint16_t kCount = 800;  // 100 ms each
    uint8_t* a = blockOf(kCount, 1);
    uint8_t* b = blockOf(kCount, 100);
    uint8_t* c = blockOf(kCount, 200);
    const Bytes wantA(a, a + kCount);
    const Bytes wantB(b, b + kCount);
    // A count beyond the block's end plays the block and no byte after it.
    const auto ra = record(a, kCount + 500, kRate);
    const auto rb = record(b, kCount, kRate);
    const auto rc = record(c, kCount, kRate);

    audioFile(dir + "/blocks.raw");
    EXPECT_EQ(platform::soundPrepare(ra.data()), 1);
    EXPECT_EQ(platform::soundQueue(ra.data()), 1);
    // Nothing played: the block plays at once, nothing waits.
    EXPECT_NE(platform::soundQueueState(), 2);
    EXPECT_EQ(platform::soundQueue(rb.data()), 1);
    EXPECT_EQ(platform::soundQueueState(), 2);      // b waits behind a
    EXPECT_EQ(platform::soundQueue(rc.data()), 0);  // no room for a second waiting block
    // The player may reuse or free its buffers once they are queued.
    std::memset(a, 0x55, kCount);
    std::memset(b, 0x66, kCount);
    platform::releaseBlock(a);
    platform::releaseBlock(b);
    platform::releaseBlock(c);

    EXPECT_EQ(stateOtherThan(2), 1);  // b plays
    EXPECT_EQ(stateOtherThan(1), 0);  // and has finished

    // Another rate: the device is opened anew and the file of 8000 Hz ends.
    const std::array<uint8_t, 12> other = record(nullptr, 0, 8001);
    audioFile(dir + "/after.raw");
    EXPECT_EQ(platform::soundPrepare(other.data()), 1);

    Bytes played = readAll(dir + "/blocks.raw");
    size_t first = 0;
    while (first < played.size() && played[first] == 0x80) ++first;
    ASSERT_GE(played.size(), first + 2 * kCount);
    EXPECT_EQ(Bytes(played.begin() + static_cast<long>(first),
                    played.begin() + static_cast<long>(first + kCount)),
              wantA);
    EXPECT_EQ(Bytes(played.begin() + static_cast<long>(first + kCount),
                    played.begin() + static_cast<long>(first + 2 * kCount)),
              wantB);
    for (size_t i = first + 2 * kCount; i < played.size(); ++i)
        ASSERT_EQ(played[i], 0x80) << "byte " << i;
    std::filesystem::remove_all(dir);
}

// The device takes a whole period (64 samples at 1000 Hz) at each call: blocks
// of 5 samples fill it back to back, with no silence between them, while the
// player still sees one block playing and one waiting.
TEST(SdlSoundDriver, BlocksShorterThanADevicePeriodPlayBackToBack) {
    const std::string dir = freshDir("short");
    audioFile(dir + "/short.raw");
    ASSERT_TRUE(platform::soundDriverPresent());
    constexpr uint16_t kRate = 1000;
    constexpr uint16_t kCount = 5;
    constexpr int kBlocks = 60;
    uint8_t* buffer = blockOf(kCount * kBlocks, 7);
    const Bytes want(buffer, buffer + kCount * kBlocks);
    const auto first = record(buffer, kCount, kRate);
    EXPECT_EQ(platform::soundPrepare(first.data()), 1);
    // The device's first call, made as it opens, finds nothing to play.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int refused = 0;
    for (int k = 0; k < kBlocks; ++k) {
        const auto r = record(buffer + k * kCount, kCount, kRate);
        platform::soundPrepare(r.data());
        if (platform::soundQueue(r.data()) != 1) ++refused;
        stateOtherThan(2);
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(stateOtherThan(1), 0);
    platform::releaseBlock(buffer);
    const std::array<uint8_t, 12> other = record(nullptr, 0, 1001);
    audioFile(dir + "/after.raw");
    EXPECT_EQ(platform::soundPrepare(other.data()), 1);

    const Bytes played = readAll(dir + "/short.raw");
    size_t start = 0;
    while (start < played.size() && played[start] == 0x80) ++start;
    ASSERT_GE(played.size(), start + want.size());
    EXPECT_EQ(Bytes(played.begin() + static_cast<long>(start),
                    played.begin() + static_cast<long>(start + want.size())),
              want);
    std::filesystem::remove_all(dir);
}

TEST(SdlSoundDriver, RefusesRecordsItCannotPlay) {
    ASSERT_TRUE(platform::soundDriverPresent());
    uint8_t* block = blockOf(16, 0);
    uint8_t onStack[16] = {};
    const auto outsideHeap = record(onStack, 16, 8000);
    const auto noRate = record(block, 16, 0);
    const auto noSamples = record(block, 0, 8000);
    for (const auto& r : {outsideHeap, noRate, noSamples})
        EXPECT_EQ(platform::soundQueue(r.data()), 0);
    EXPECT_EQ(platform::soundQueueState(), 0);
    platform::releaseBlock(block);
}

std::string readAllKeys() {
    std::string got;
    while (platform::keystrokeWaiting()) got += static_cast<char>(platform::readCharacter());
    return got;
}

// The keyboard buffer holds 15 keystrokes, an extended key (0, then its
// code) in one place, and drops what finds it full; the Esc of a stop signal
// waits for a free place instead.
TEST(SdlKeyboard, FifteenKeystrokesWaitAndTheRestAreDropped) {
    auto type = [](const std::string& text) {
        int kept = 0;
        for (const char c : text)
            kept += sdl::bufferKeystroke(static_cast<uint8_t>(c), false) ? 1 : 0;
        return kept;
    };
    EXPECT_EQ(type("0123456789"), 10);
    for (const uint8_t code : {72, 59, 83})
        EXPECT_TRUE(sdl::bufferKeystroke(code, true));  // Up, F1, Delete
    EXPECT_EQ(type("abcdefgh"), 2);
    const std::string extended{'\0', 72, '\0', 59, '\0', 83};
    EXPECT_EQ(readAllKeys(), "0123456789" + extended + "ab");

    // Once read, the places are free again.
    EXPECT_TRUE(sdl::bufferKeystroke(134, true));  // F12
    EXPECT_EQ(type("+"), 1);
    const std::string f12{'\0', static_cast<char>(134)};
    EXPECT_EQ(readAllKeys(), f12 + "+");

    // The stop signal's Esc finds the buffer full and waits for a place.
    EXPECT_EQ(type("ABCDEFGHIJKLMNOPQRS"), 15);
    sdl::installSignals();
    std::raise(SIGTERM);
    EXPECT_EQ(type("T"), 0);
    EXPECT_EQ(readAllKeys(), "ABCDEFGHIJKLMNO\x1b");
}

}  // namespace
}  // namespace zoe
