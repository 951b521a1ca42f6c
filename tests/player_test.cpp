// The player end to end over the headless platform: the command line, the
// placement, the keys, the background and the fitted palette, brightness and
// the write-back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>

#include "app/player.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "tests/support/play_support.h"
#include "video/videostate.h"

namespace zoe {
namespace {

using fixture::Bytes;

class PlayerTest : public fixture::PlayTest {};

// What the palette write-back stores for a component at a brightness: the
// DAC's 6-bit round trip, then the scaling in 1/32ths.
uint8_t adjusted(uint8_t stored, int level) {
    const int six = stored >> 2;
    const int back = six * 4 + (six & 3);
    const int p = back * (level & 0xFF);
    return p < 8192 ? static_cast<uint8_t>(p >> 5) : 255;
}

// A video of `frames` key frames; frame i's pixels are pattern(seed i).
// With sound, frame i's raw block is 8 samples of value i, so the queued
// blocks tell which frames were played.
Bytes keyFrameVideo(int16_t w, int16_t h, const Bytes& palette, int frames, bool sound = false,
                    uint8_t transparent = 0) {
    std::vector<Bytes> records;
    for (int i = 0; i < frames; ++i) {
        Bytes record = fixture::keyFramePart(
            fixture::pattern(w * h, i * 5, 1, static_cast<int>(palette.size() / 3)));
        if (sound)
            record =
                fixture::join({record, fixture::rawSoundPart(Bytes(8, static_cast<uint8_t>(i)))});
        records.push_back(record);
    }
    return fixture::videoFile(fixture::makeHeader(w, h, static_cast<int16_t>(palette.size() / 3),
                                                  sound ? 1 : 0, sound ? 8 : 0, 0, transparent),
                              palette, records);
}

std::vector<int> playedFrames() {
    std::vector<int> frames;
    for (const headless::QueuedBlock& block : headless::queuedBlocks())
        frames.push_back(block.samples.at(0));
    return frames;
}

// A new, empty folder of its own in the temporary folder, so that runs of the
// tests side by side never share one.
std::filesystem::path freshFolder(const std::string& stem) {
    std::random_device random;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (stem + "-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

Bytes defaultDac() {
    headless::reset();
    setGraphicsMode();
    Bytes dac(headless::dac(), headless::dac() + 768);
    headless::reset();
    return dac;
}

TEST_F(PlayerTest, WrongArgumentCountPrintsTheUsageAndLeavesTheScreenAlone) {
    const std::string usage =
        "Usage: ZOETRON <FNAME>\n"
        "Where:\n"
        "  FNAME is a file name with the assumed extension of .ZTR.\n"
        "  ZOETRON plays back video files compressed with ZOEMAK.\n";
    const char* none[] = {"ZOETRON", nullptr};
    const char* two[] = {"ZOETRON", "A", "B", nullptr};
    for (auto [argc, argv] : {std::pair{1, none}, std::pair{3, two}}) {
        fixture::freshRun();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(runPlayer(argc, argv), kExitUsage);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), usage);
        EXPECT_EQ(headless::modeSwitches(), 0);
        EXPECT_EQ(platform::currentVideoMode(), platform::kTextMode);
    }
}

// Each failure to open ends in text mode with status 2, nothing on standard
// output and one line on standard error saying what failed and why.
TEST_F(PlayerTest, AVideoThatCannotBeOpenedSaysWhy) {
    const Bytes good = keyFrameVideo(200, 2, Bytes(12, 50), 1);
    Bytes wide = good;
    wide[18] = 0x90;  // width 400
    wide[19] = 0x01;
    Bytes loud = fixture::videoFile(fixture::makeHeader(16, 16, 2, 2, 20000), Bytes(6, 1),
                                    {fixture::noChangePart()});
    struct Case {
        const char* name;
        Bytes bytes;  // the file NAME.ZTR, unless empty and `present` is false
        bool present;
        int failingAllocation;
        const char* message;
    };
    const Case cases[] = {
        {"NOSUCH", {}, false, 0, "cannot open 'NOSUCH.ZTR': no such file"},
        {"NOSUCH.ZTR", {}, false, 0, "cannot open 'NOSUCH.ZTR.ZTR': no such file"},
        {"EMPTY",
         {},
         true,
         0,
         "'EMPTY.ZTR' is not a playable video: file is 0 bytes, shorter than its 24-byte header"},
        {"CUT", Bytes(good.begin(), good.begin() + 10), true, 0,
         "'CUT.ZTR' is not a playable video: file is 10 bytes, shorter than its 24-byte header"},
        {"NOFRAMES", Bytes(24, 0), true, 0,
         "'NOFRAMES.ZTR' is not a playable video: width 0 is less than 1"},
        {"WIDE", wide, true, 0, "'WIDE.ZTR' is not a playable video: width 400 is more than 320"},
        {"LOUD", loud, true, 0,
         "'LOUD.ZTR' is not a playable video: samples per frame 20000 is more than 16383 for packed sound"},
        {"NOPAL", Bytes(good.begin(), good.begin() + 30), true, 0,
         "'NOPAL.ZTR' is not a playable video: file is 30 bytes, shorter than its header and 4-colour palette "
         "(36 bytes)"},
        {"CLIP", good, true, 1, "cannot play 'CLIP': too little memory"},
        {"CLIP", good, true, 2,
         "cannot play 'CLIP.ZTR': too little memory for its buffers"},  // read-ahead
        {"CLIP", good, true, 3,
         "cannot play 'CLIP.ZTR': too little memory for its buffers"},  // frame buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fixture::freshRun();
        if (c.present) headless::addFile(std::string(c.name) + ".ZTR", c.bytes);
        headless::failAllocation(c.failingAllocation);
        std::string printed, complained;
        EXPECT_EQ(fixture::playNamed(c.name, &printed, &complained), kExitOpenFailed);
        headless::failAllocation(0);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(complained, std::string("zoetron: ") + c.message + "\n");
        EXPECT_EQ(headless::modeSwitches(), 2);  // graphics, then text
        EXPECT_EQ(platform::currentVideoMode(), platform::kTextMode);
    }
}

// The same on the disk, with the system's reasons. The open never waits: a
// FIFO is refused at once (should the player wait on it, the test opens the
// FIFO for writing after a while, so that it fails instead of hanging). The
// FIFO is left out of the WebAssembly build, which has no threads for that
// guard.
TEST_F(PlayerTest, AFileOnDiskThatCannotBeOpenedSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path dir = freshFolder("zoe-player-open");
    fs::create_directories(dir / "FOLDER.ZTR");
    fs::create_symlink("/dev/zero", dir / "ZERO.ZTR");
    const std::string fifo = (dir / "FIFO.ZTR").string();
#ifdef __EMSCRIPTEN__
    const bool fifoMade = false;
#else
    const bool fifoMade = std::system(("mkfifo '" + fifo + "'").c_str()) == 0;
    EXPECT_TRUE(fifoMade);
#endif
    std::ofstream(dir / "LOCKED.ZTR").put('x');
    fs::permissions(dir / "LOCKED.ZTR", fs::perms::none);
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"FOLDER", "is a directory"},     {"ZERO", "not a regular file"},
        {"FIFO", "not a regular file"},   {"LOCKED", "permission denied"},
        {"folder.ztr", "is a directory"},  // the name as given: folder.ztr.ztr does not exist
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string what = c.name;
        if (what == "LOCKED" && posix::runningAsRoot()) continue;  // permissions do not stop root
        if (what == "FIFO" && !fifoMade) continue;
        fixture::freshRun();
        const std::string name = (dir / c.name).string();
        std::string printed, complained;
        int status = 0;
        if (what == "FIFO") {
            auto run = std::async(std::launch::async,
                                  [&] { return fixture::playNamed(name, &printed, &complained); });
            const bool waited =
                run.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
            if (waited) std::ofstream unblock(fifo);
            status = run.get();
            EXPECT_FALSE(waited) << "the open waited";
        } else {
            status = fixture::playNamed(name, &printed, &complained);
        }
        EXPECT_EQ(status, kExitOpenFailed);
        EXPECT_EQ(printed, "");
        const std::string played = what.find('.') == std::string::npos ? name + ".ZTR" : name;
        EXPECT_EQ(complained, "zoetron: cannot open '" + played + "': " + c.reason + "\n");
    }
    fs::remove_all(dir);
}

// --help and -h print the usage text, the keys and the exit statuses;
// --version the program's name and version. Every other argument, one that
// starts with '-' included, is a name.
TEST_F(PlayerTest, HelpAndVersionAreOptions) {
    const std::string usage =
        "Usage: ZOETRON <FNAME>\n"
        "Where:\n"
        "  FNAME is a file name with the assumed extension of .ZTR.\n"
        "  ZOETRON plays back video files compressed with ZOEMAK.\n";
    for (const char* option : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(option);
        fixture::freshRun();
        std::string printed, complained;
        EXPECT_EQ(fixture::playNamed(option, &printed, &complained), kExitNormal);
        EXPECT_EQ(complained, "");
        EXPECT_EQ(headless::modeSwitches(), 0);
        if (std::string(option) == "--version") {
            EXPECT_EQ(printed, std::string("zoetron ") + ZOE_VERSION + "\n");
            continue;
        }
        ASSERT_EQ(printed.substr(0, usage.size()), usage);
        for (const char* part :
             {"--version", "Esc, Space", "  P ", "+, -", "1, 2", "Alt+Enter, F11",
              "Exit status:", "  3  the palette could not be written back\n"}) {
            EXPECT_NE(printed.find(part, usage.size()), std::string::npos) << part;
        }
    }
    for (const char* name : {"-x", "--helpme", "-"}) {
        fixture::freshRun();
        std::string printed, complained;
        EXPECT_EQ(fixture::playNamed(name, &printed, &complained), kExitOpenFailed) << name;
        EXPECT_EQ(complained,
                  std::string("zoetron: cannot open '") + name + ".ZTR': no such file\n");
        headless::addFile(std::string(name) + ".ZTR", keyFrameVideo(200, 2, Bytes(12, 50), 1));
        headless::pushKey(27);
        EXPECT_EQ(fixture::playNamed(name), kExitNormal) << name;
    }
}

// Under --message-box, as the first of exactly two arguments, each failure
// said on standard error is shown in a message box too, in the same words;
// alone, it shows how to open a video. Anywhere else it is a name, and
// without it no box is shown.
TEST_F(PlayerTest, MessageBoxShowsEachFailureInABox) {
    const Bytes good = keyFrameVideo(200, 2, Bytes(12, 50), 1);
    using Kind = platform::MessageKind;
    struct Case {
        std::vector<std::string> arguments;
        const char* file;  // added with `good` (read-only), when given
        int status;
        const char* complaint;  // on standard error, and the box's text when `box`
        bool box;
    };
    const Case cases[] = {
        {{"--message-box", "NOSUCH"},
         nullptr,
         kExitOpenFailed,
         "cannot open 'NOSUCH.ZTR': no such file",
         true},
        {{"--message-box", "BAD"},
         "BAD.ZTR",
         kExitOpenFailed,
         "'BAD.ZTR' is not a playable video: width 0 is less than 1",
         true},
        {{"--message-box", "--help"},
         nullptr,
         kExitOpenFailed,
         "cannot open '--help.ZTR': no such file",
         true},
        {{"--message-box", "CLIP"},
         "CLIP.ZTR",
         kExitWriteBackFailed,
         "cannot write 'CLIP.ZTR': permission denied",
         true},
        {{"--message-box", "GOOD"}, "GOOD.ZTR", kExitNormal, "", false},
        {{"NOSUCH"}, nullptr, kExitOpenFailed, "cannot open 'NOSUCH.ZTR': no such file", false},
        {{"--message-box", "A", "B"}, nullptr, kExitUsage, "", false},
        {{"A", "--message-box"}, nullptr, kExitUsage, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        fixture::freshRun();
        if (c.file != nullptr) {
            Bytes bytes = good;
            if (std::string(c.file) == "BAD.ZTR") bytes = Bytes(24, 0);
            headless::addFile(c.file, bytes, true);
        }
        headless::pushKey(c.status == kExitWriteBackFailed ? 'P' : 27);
        std::string printed, complained;
        EXPECT_EQ(fixture::playWith(c.arguments, &printed, &complained), c.status);
        const std::string line =
            c.complaint[0] == '\0' ? "" : std::string("zoetron: ") + c.complaint + "\n";
        EXPECT_EQ(complained, line);
        const auto& boxes = headless::shownMessages();
        if (!c.box) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, Kind::Error);
        EXPECT_EQ(boxes[0].title, "ZOETRON");
        EXPECT_EQ(boxes[0].text, c.complaint);
    }

    // Alone: the usage text, and a box that says how to open a video.
    fixture::freshRun();
    std::string printed, complained;
    EXPECT_EQ(fixture::playWith({"--message-box"}, &printed, &complained), kExitNormal);
    EXPECT_EQ(printed.rfind("Usage: ZOETRON <FNAME>\n", 0), 0u);
    EXPECT_EQ(complained, "");
    EXPECT_EQ(headless::modeSwitches(), 0);
    const auto& boxes = headless::shownMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, Kind::Information);
    EXPECT_EQ(boxes[0].title, "ZOETRON");
    for (const char* part : {".ZTR", "file manager", "zoetron NAME", "Esc"})
        EXPECT_NE(boxes[0].text.find(part), std::string::npos) << part;
}

TEST_F(PlayerTest, ANameGivenWithItsExtensionPlaysThatFileUnlessTheAppendedOneExists) {
    const Bytes file = keyFrameVideo(200, 2, Bytes(12, 50), 1);
    headless::addFile("CLIP.ZTR", file);
    headless::pushKey('P');
    std::string printed;
    EXPECT_EQ(fixture::playNamed("clip.ztr", &printed), kExitNormal);
    EXPECT_EQ(printed, "Updating file 'clip.ztr' with adjusted color palette.\n");
    EXPECT_NE(headless::fileBytes("CLIP.ZTR"), file);  // written back

    fixture::freshRun();
    headless::addFile("CLIP.ZTR", file);
    headless::addFile("CLIP.ZTR.ZTR", file);
    headless::pushKey('P');
    EXPECT_EQ(fixture::playNamed("CLIP.ZTR", &printed), kExitNormal);
    EXPECT_EQ(printed, "Updating file 'CLIP.ZTR.ZTR' with adjusted color palette.\n");
    EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), file);
    EXPECT_NE(headless::fileBytes("CLIP.ZTR.ZTR"), file);
}

TEST_F(PlayerTest, ALongNameIsNotCutShort) {
    const std::string name(300, 'V');
    headless::addFile(name + ".ZTR", keyFrameVideo(200, 2, Bytes(12, 50), 1));
    headless::pushKey('P');
    std::string printed;
    EXPECT_EQ(fixture::playNamed(name, &printed), kExitNormal);
    EXPECT_EQ(printed, "Updating file '" + name + ".ZTR' with adjusted color palette.\n");
}

TEST_F(PlayerTest, AWideVideoIsCentredInItsOwnColours) {
    // 161 pixels wide: centred at (160, 100), so the corner is (80, 99).
    const Bytes palette = fixture::pattern(4 * 3, 40, 50);
    headless::addFile("WIDE.ZTR", keyFrameVideo(161, 3, palette, 1));
    headless::pushKey(27);  // waiting before the first turn: the first frame still plays
    EXPECT_EQ(fixture::playNamed("WIDE"), kExitNormal);
    EXPECT_EQ(platform::currentVideoMode(), platform::kTextMode);
    EXPECT_EQ(fixture::screenRect(80, 99, 161, 3), fixture::pattern(161 * 3, 0, 1, 4));
    EXPECT_EQ(fixture::screenRect(0, 0, 320, 99), Bytes(320 * 99, 0));
    EXPECT_EQ(fixture::screenRect(0, 102, 320, 98), Bytes(320 * 98, 0));
    EXPECT_EQ(fixture::dacEntries(0, 4), fixture::toDac(palette));
    // The palette was read back after that first step.
    uint8_t screenPalette[768];
    readPalette(screenPalette);
    EXPECT_EQ(Bytes(playerState.capturedPalette, playerState.capturedPalette + 768),
              Bytes(screenPalette, screenPalette + 768));
    EXPECT_FALSE(videoState.isOpen);
}

TEST_F(PlayerTest, EachStepShowsItsFrameColoursAndSound) {
    // Key, direct change, row copy, no change, direct change: stopped after
    // each number of steps in turn, past the wrap, the run leaves that step's
    // picture on the screen and has queued one block per step.
    const int16_t w = 200, h = 4;
    Bytes a(w * h), b, c, d;
    for (int i = 0; i < w * h; ++i) a[i] = static_cast<uint8_t>(1 + (i / 7) % 5);
    b = a;
    for (int i = 3; i < w * h; i += 9) b[i] = 6;
    c = b;
    for (int i = 0; i < w; i += 2) c[i] = 7;  // row 0 changes, every other row copies the row above
    for (int i = w; i < w * h; ++i) c[i] = c[i - w];
    d = c;
    for (int i = 5; i < w * h; i += 13) d[i] = 2;
    // Frame 1 is drawn straight onto the screen and the frame buffer keeps
    // a; the row copy of frame 2 then works on a: row 0 takes its changed
    // pixels (the even columns), every row below copies row 0. Frame 4 is
    // drawn straight onto that.
    Bytes rowCopied(w * h);
    for (int i = 0; i < w * h; ++i)
        rowCopied[i] = i < w ? (i % 2 == 0 ? 7 : a[i]) : rowCopied[i - w];
    Bytes lastShown = rowCopied;
    for (int i = 0; i < w * h; ++i) {
        if (d[i] != c[i]) lastShown[i] = d[i];
    }
    const std::vector<Bytes> pictures = {a, b, rowCopied, rowCopied, lastShown};
    auto sound = [](int i) {
        return fixture::packedSoundPart(
            fixture::packSound(Bytes(20, static_cast<uint8_t>(10 * i))));
    };
    const std::vector<Bytes> records = {
        fixture::join({fixture::keyFramePart(a), sound(0)}),
        fixture::join({fixture::changePart(fixture::plainChange(a, b), fixture::MaskForm::Raw,
                                           fixture::ChangeForm::Raw),
                       sound(1)}),
        fixture::join(
            {fixture::changePart(fixture::rowCopyChange(b, c, w), fixture::MaskForm::Packed,
                                 fixture::ChangeForm::Packed, true),
             sound(2)}),
        fixture::join({fixture::noChangePart(), sound(3)}),
        fixture::join({fixture::changePart(fixture::plainChange(c, d), fixture::MaskForm::Raw,
                                           fixture::ChangeForm::Packed),
                       sound(4)}),
    };
    const Bytes palette = fixture::pattern(8 * 3, 90, 17);
    const Bytes file =
        fixture::videoFile(fixture::makeHeader(w, h, 8, 2, 20, 8000), palette, records);
    for (int checks = 0; checks < 8; ++checks) {
        SCOPED_TRACE(::testing::Message() << "stopped after " << checks + 1 << " steps");
        fixture::freshRun();
        headless::setSoundDriver(true);
        headless::addFile("CLIP.ZTR", file);
        headless::pushKey(27, checks);
        EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);
        EXPECT_EQ(fixture::screenRect(60, 98, w, h), pictures[checks % 5]);
        EXPECT_EQ(fixture::dacEntries(0, 8), fixture::toDac(palette));
        ASSERT_EQ(headless::queuedBlocks().size(), static_cast<size_t>(checks + 1));
        for (int i = 0; i <= checks; ++i) {
            EXPECT_EQ(headless::queuedBlocks()[i].samples,
                      Bytes(20, static_cast<uint8_t>(10 * (i % 5))));
            EXPECT_EQ(headless::queuedBlocks()[i].rate, 8000);
        }
    }
}

TEST_F(PlayerTest, PictureIsPlacedAroundItsCentre) {
    struct Case {
        int16_t width, height, centerX, centerY, zoom, cornerX, cornerY;
    };
    const Case cases[] = {
        {160, 120, 158, 96, 128, 78, 36}, {160, 120, 158, 96, 256, -2, -24},
        {320, 200, 160, 100, 128, 0, 0},  {100, 200, 158, 96, 128, 108, 0},
        {161, 3, 160, 100, 128, 80, 99},  {320, 200, 160, 100, 132, -5, -3},
        {8, 1, 158, 96, 4, 158, 96},
    };
    for (const Case& c : cases) {
        playerState = PlayerState{};
        playerState.videoWidth = c.width;
        playerState.videoHeight = c.height;
        playerState.centerX = c.centerX;
        playerState.centerY = c.centerY;
        playerState.zoom = c.zoom;
        handleKeys();  // no key waiting: only the placement runs
        EXPECT_EQ(playerState.cornerX, c.cornerX)
            << c.width << "x" << c.height << " zoom " << c.zoom;
        EXPECT_EQ(playerState.cornerY, c.cornerY)
            << c.width << "x" << c.height << " zoom " << c.zoom;
    }
}

TEST_F(PlayerTest, KeyTable) {
    ASSERT_EQ(fixture::openVideoBytes(keyFrameVideo(16, 2, Bytes(6, 9), 4)), 4);
    struct Case {
        uint16_t key;
        int16_t zoomBefore, zoomAfter;
        bool restarts, stops, saves;
    };
    const Case cases[] = {
        {'+', 128, 132, true, false, false},
        {'-', 128, 124, true, false, false},
        {'-', 132, 128, false, false, false},
        {'+', 124, 128, false, false, false},
        {'+', 512, 512, false, false, false},
        {'+', 508, 512, false, false, false},
        {'-', 4, 4, false, false, false},
        {'-', 8, 4, false, false, false},
        {27, 128, 128, false, true, false},
        {' ', 128, 128, false, true, false},
        {'P', 128, 128, false, true, true},
        {'p', 200, 200, false, true, true},
        {'x', 128, 128, false, false, false},
        {256 + 72, 128, 128, false, false, false},  // an arrow key
        {256 + 43, 128, 128, false, false, false},  // an extended code is not its second byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " at zoom " << c.zoomBefore);
        playerState = PlayerState{};
        playerState.zoom = c.zoomBefore;
        videoState.frameIndex = 3;
        headless::pushKey(c.key);
        handleKeys();
        EXPECT_EQ(headless::pendingKeys(), 0);  // both codes of an extended key are taken
        EXPECT_EQ(playerState.zoom, c.zoomAfter);
        EXPECT_EQ(videoState.frameIndex, c.restarts ? 0 : 3);
        EXPECT_EQ(playerState.stopRequested, c.stops ? 1 : 0);
        EXPECT_EQ(playerState.savePalette, c.saves ? 1 : 0);
        EXPECT_EQ(playerState.brightness, 32);
    }
    // One key per turn, in order.
    playerState = PlayerState{};
    headless::pushKey('+');
    headless::pushKey('+');
    headless::pushKey(27);
    handleKeys();
    EXPECT_EQ(playerState.zoom, 132);
    EXPECT_EQ(headless::pendingKeys(), 2);
    handleKeys();
    handleKeys();
    EXPECT_EQ(playerState.zoom, 136);
    EXPECT_EQ(playerState.stopRequested, 1);
}

TEST_F(PlayerTest, ZoomingAwayFromNaturalSizeRestartsTheVideo) {
    headless::setSoundDriver(true);
    headless::addFile("CLIP.ZTR", keyFrameVideo(200, 2, Bytes(12, 50), 4, true));
    headless::pushKey('+', 3);  // turn 4: 132, restart
    headless::pushKey('-', 2);  // turn 7: back to 128, no restart
    headless::pushKey('+', 2);  // turn 10: away from 128 again, restart
    headless::pushKey(27, 1);   // turn 12
    EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);
    EXPECT_EQ(playedFrames(), (std::vector<int>{0, 1, 2, 0, 1, 2, 3, 0, 1, 0, 1, 2}));
    EXPECT_EQ(playerState.zoom, 132);
}

TEST_F(PlayerTest, ZoomedFramesAreDrawnScaledAroundTheCentre) {
    // 200 x 2 at zoom 256: 400 x 4 centred on (160, 100), clipped to the screen.
    const Bytes palette = fixture::pattern(12, 7);
    headless::addFile("CLIP.ZTR", keyFrameVideo(200, 2, palette, 1));
    headless::pushKey('+');
    for (int i = 0; i < 31; ++i) headless::pushKey('+');  // 132 + 31 * 4 = 256
    headless::pushKey(27);
    EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);
    ASSERT_EQ(playerState.zoom, 256);
    const Bytes source = fixture::pattern(400, 0, 1, 4);
    const Bytes shown = fixture::screenRect(0, 98, 320, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Corner x = 160 - 200 = -40: screen column x shows source column (x + 40) / 2.
            ASSERT_EQ(shown[y * 320 + x], source[(y / 2) * 200 + (x + 40) / 2]) << x << "," << y;
        }
    }
}

TEST_F(PlayerTest, BrightnessKeysAndTheWriteBackOfAWideVideo) {
    const Bytes stored = {0, 100, 200, 255, 4, 32, 1, 2, 3, 128, 64, 250};
    struct Case {
        std::vector<uint16_t> keys;
        int level;
    };
    const Case cases[] = {
        {{'P'}, 32},
        {{'2', 'p'}, 33},
        {{'1', 'P'}, 31},
        {{'2', '2', '1', '2', 'P'}, 34},
        {std::vector<uint16_t>(32, '1'), 0},
        {std::vector<uint16_t>(33, '1'), -1},  // scales like 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level);
        fixture::freshRun();
        const Bytes file = keyFrameVideo(200, 2, stored, 2);
        headless::addFile("CLIP.ZTR", file);
        for (uint16_t key : c.keys) headless::pushKey(key, 1);
        if (c.keys.back() != 'P' && c.keys.back() != 'p') headless::pushKey('P', 1);
        std::string printed;
        EXPECT_EQ(fixture::playNamed("CLIP", &printed), kExitNormal);
        EXPECT_EQ(printed, "Updating file 'CLIP.ZTR' with adjusted color palette.\n");
        EXPECT_EQ(playerState.brightness, c.level);
        Bytes expected = file;
        for (size_t i = 0; i < stored.size(); ++i) expected[24 + i] = adjusted(stored[i], c.level);
        EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), expected);
    }
    // Known figures: 100 comes back as 101 at 32, 104 at 33, 97 at 31.
    EXPECT_EQ(adjusted(100, 32), 101);
    EXPECT_EQ(adjusted(100, 33), 104);
    EXPECT_EQ(adjusted(100, 31), 97);
    EXPECT_EQ(adjusted(200, 32), 202);
}

TEST_F(PlayerTest, BrightnessChangesTheWholeScreenPalette) {
    const Bytes stored = fixture::pattern(8 * 3, 10, 9);
    headless::addFile("CLIP.ZTR", keyFrameVideo(200, 2, stored, 3));
    headless::pushKey('2', 1);
    headless::pushKey('2', 1);
    headless::pushKey(27, 1);
    EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);
    Bytes expected(768);
    for (int i = 0; i < 768; ++i)
        expected[i] = static_cast<uint8_t>(adjusted(playerState.capturedPalette[i], 34) >> 2);
    EXPECT_EQ(fixture::dacEntries(0, 256), expected);
    // The captured palette is the video's colours over the mode's defaults.
    const Bytes defaults = defaultDac();
    for (int i = 0; i < 768; ++i) {
        const uint8_t six = i < 24 ? static_cast<uint8_t>(stored[i] >> 2) : defaults[i];
        EXPECT_EQ(playerState.capturedPalette[i], six * 4 + (six & 3)) << i;
    }
}

TEST_F(PlayerTest, ABrightnessKeyBeforeTheFirstFrameIsKept) {
    const Bytes stored = fixture::pattern(4 * 3, 60, 11);
    headless::addFile("CLIP.ZTR", keyFrameVideo(200, 2, stored, 2));
    headless::pushKey('2');  // handled before the first step, with nothing captured yet
    headless::pushKey(27, 1);
    EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);
    EXPECT_EQ(playerState.brightness, 33);
    EXPECT_EQ(fixture::dacEntries(0, 4),
              fixture::toDac(stored));  // the first step showed the video's palette
}

// The "TV" background: a 320 x 200 picture in colours 0 to 15 and a palette
// whose components survive the DAC's round trip.
struct Background {
    Bytes picture;
    Bytes palette;
};
Background tvBackground() {
    Background tv;
    tv.picture = fixture::pattern(320 * 200, 0, 1, 16);
    for (int i = 0; i < 256; ++i) {
        const int six[3] = {(i * 3) % 64, (i * 5 + 7) % 64, 63 - i % 64};
        for (int c : six) tv.palette.push_back(static_cast<uint8_t>(c * 4 + (c & 3)));
    }
    return tv;
}

TEST_F(PlayerTest, ASmallVideoPlaysInsideTheBackgroundInFittedColours) {
    const Background tv = tvBackground();
    // 16 colours; colour 5 is exactly background entry 3, colour 9 repeats colour 8.
    Bytes palette;
    for (int j = 0; j < 16; ++j) {
        const int six[3] = {40 + j, 10 + j, 20 + 2 * j};
        for (int c : six) palette.push_back(static_cast<uint8_t>(c * 4 + 1));
    }
    std::copy(tv.palette.begin() + 9, tv.palette.begin() + 12, palette.begin() + 15);
    std::copy(palette.begin() + 24, palette.begin() + 27, palette.begin() + 27);
    for (uint8_t transparent : {uint8_t{0}, uint8_t{2}}) {
        SCOPED_TRACE(::testing::Message() << "transparent " << int{transparent});
        fixture::freshRun();
        headless::addFile("TV.BLT", fixture::pictureFile(320, 200, tv.picture));
        headless::addFile("TV.PAL", tv.palette);
        headless::addFile("CLIP.ZTR", keyFrameVideo(16, 8, palette, 1, false, transparent));
        headless::pushKey(27);
        EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);

        // The colour map: own entry 16 + j, but the background's equal entry,
        // the lower of two equal entries, and 255 for the transparent colour.
        uint8_t map[16];
        for (int j = 0; j < 16; ++j) map[j] = static_cast<uint8_t>(16 + j);
        map[5] = 3;
        map[9] = 24;
        if (transparent != 0) map[transparent] = 255;
        EXPECT_EQ(Bytes(videoState.colorMap, videoState.colorMap + 16), Bytes(map, map + 16));

        // The picture sits around (158, 96), the background everywhere else.
        const Bytes shown = fixture::screenRect(0, 0, 320, 200);
        const Bytes pixels = fixture::pattern(16 * 8, 0, 1, 16);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const bool inside = x >= 150 && x < 166 && y >= 92 && y < 100;
                const uint8_t want =
                    inside ? map[pixels[(y - 92) * 16 + x - 150]] : tv.picture[y * 320 + x];
                ASSERT_EQ(shown[y * 320 + x], want) << x << "," << y;
            }
        }
        // The screen palette: the background's, with the video's colours in
        // entries 16 to 31.
        Bytes fitted = tv.palette;
        std::copy(palette.begin(), palette.end(), fitted.begin() + 48);
        EXPECT_EQ(fixture::dacEntries(0, 256), fixture::toDac(fitted));
    }
}

TEST_F(PlayerTest, MissingOrOddBackgroundFiles) {
    const Background tv = tvBackground();
    const Bytes defaults = defaultDac();
    const Bytes palette = fixture::pattern(4 * 3, 80, 3);
    struct Case {
        const char* what;
        bool picture, shortPicture, bigPicture;
        size_t paletteBytes;  // 0: no ".PAL" file
    };
    const Case cases[] = {
        {"no files", false, false, false, 768},
        {"no palette", true, false, false, 0},
        {"a short palette", true, false, false, 31},
        {"a long palette", true, false, false, 800},
        {"a picture cut short", true, true, false, 768},
        {"a picture larger than the screen", true, false, true, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::freshRun();
        const uint16_t w = c.bigPicture ? 330 : 320, h = c.bigPicture ? 210 : 200;
        const Bytes picture = fixture::pattern(w * h, 3, 1, 16);
        if (c.picture) {
            Bytes file = fixture::pictureFile(w, h, picture);
            if (c.shortPicture) file.resize(file.size() - 1);
            headless::addFile("TV.BLT", file);
        }
        Bytes palFile = tv.palette;
        palFile.resize(c.paletteBytes, 0x55);
        if (c.paletteBytes != 0) headless::addFile("TV.PAL", palFile);
        headless::addFile("CLIP.ZTR", keyFrameVideo(16, 8, palette, 1));
        headless::pushKey(27);
        EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);

        const bool drawn = c.picture && !c.shortPicture;
        // Entries 0 to 15 and 32 on: the background's where its palette file
        // held them, else the mode's defaults.
        Bytes dac = defaults;
        if (drawn) {
            const size_t entries = std::min<size_t>(c.paletteBytes, 768) / 3;
            std::copy(palFile.begin(), palFile.begin() + entries * 3, dac.begin());
            for (size_t i = 0; i < entries * 3; ++i) dac[i] = static_cast<uint8_t>(dac[i] >> 2);
        }
        const Bytes video = fixture::toDac(palette);
        std::copy(video.begin(), video.end(), dac.begin() + 48);
        EXPECT_EQ(fixture::dacEntries(0, 256), dac);

        const Bytes shown = fixture::screenRect(0, 0, 320, 92);
        for (int y = 0; y < 92; ++y) {
            for (int x = 0; x < 320; ++x) {
                ASSERT_EQ(shown[y * 320 + x], drawn ? picture[y * w + x] : 0) << x << "," << y;
            }
        }
    }
}

// The background comes from the current folder, or, when its picture is not
// there, from the video's own folder: both files from the same folder.
TEST_F(PlayerTest, TheBackgroundIsLookedForBesideTheVideoToo) {
    struct Files {
        Bytes picture, palette;
    };
    auto backgroundOf = [](int seed) {
        Files f;
        f.picture = fixture::pictureFile(320, 200, fixture::pattern(320 * 200, seed, 1, 16));
        for (int i = 0; i < 768; ++i)
            f.palette.push_back(static_cast<uint8_t>(((i * 7 + seed * 5) % 64) * 4));
        return f;
    };
    const Files here = backgroundOf(1), beside = backgroundOf(2);
    enum Shown { None, Here, Beside };
    struct Case {
        const char* what;
        const char* video;  // the name given
        bool pictureHere, paletteHere, pictureBeside, paletteBeside;
        Shown picture, palette;
    };
    const Case cases[] = {
        {"both folders", "videos/SMALL", true, true, true, true, Here, Here},
        {"only beside the video", "videos/SMALL", false, false, true, true, Beside, Beside},
        {"only in the current folder", "videos/SMALL", true, true, false, false, Here, Here},
        {"neither", "videos/SMALL", false, false, false, false, None, None},
        {"a palette here, both beside", "videos/SMALL", false, true, true, true, Beside, Beside},
        {"a picture here, a palette beside", "videos/SMALL", true, false, false, true, Here, None},
        {"a picture beside, no palette", "videos/SMALL", false, true, true, false, Beside, None},
        {"a name given with its extension", "videos/SMALL.ZTR", false, false, true, true, Beside,
         Beside},
    };
    const Bytes defaults = defaultDac();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::freshRun();
        if (c.pictureHere) headless::addFile("TV.BLT", here.picture);
        if (c.paletteHere) headless::addFile("tv.pal", here.palette);
        if (c.pictureBeside) headless::addFile("videos/TV.BLT", beside.picture);
        if (c.paletteBeside) headless::addFile("videos/TV.PAL", beside.palette);
        headless::addFile("videos/SMALL.ZTR", keyFrameVideo(16, 8, Bytes(12, 30), 1));
        headless::pushKey(27);
        EXPECT_EQ(fixture::playNamed(c.video), kExitNormal);
        const Files* picture = c.picture == Here ? &here : c.picture == Beside ? &beside : nullptr;
        const Files* palette = c.palette == Here ? &here : c.palette == Beside ? &beside : nullptr;
        const Bytes top = fixture::screenRect(0, 0, 320, 1);
        EXPECT_EQ(top, picture != nullptr
                           ? Bytes(picture->picture.begin() + 4, picture->picture.begin() + 324)
                           : Bytes(320, 0));
        EXPECT_EQ(fixture::dacEntries(0, 16),
                  palette != nullptr ? fixture::toDac(Bytes(palette->palette.begin(),
                                                            palette->palette.begin() + 48))
                                     : Bytes(defaults.begin(), defaults.begin() + 48));
    }
}

TEST_F(PlayerTest, FitPaletteFillsTheFreeEntriesAndMatchesTheNearest) {
    // Greys in the video; the background (entries 0 to 15) is far from them.
    for (int colours : {240, 250}) {
        SCOPED_TRACE(colours);
        fixture::freshRun();
        setGraphicsMode();
        Bytes screenPalette(768, 0);
        for (int i = 0; i < 16; ++i) {
            screenPalette[i * 3] = 255;
            screenPalette[i * 3 + 2] = static_cast<uint8_t>(i * 4);
        }
        setPalette(screenPalette.data(), 0, 16);
        videoState.header.colorCount = static_cast<int16_t>(colours);
        for (int j = 0; j < colours; ++j) {
            const uint8_t g = static_cast<uint8_t>(j < 240 ? j : (j - 240) * 20 + 3);
            videoState.videoPalette[j * 3] = videoState.videoPalette[j * 3 + 1] =
                videoState.videoPalette[j * 3 + 2] = g;
        }
        buildReservation();
        Bytes reservation(256, 0);
        std::fill(reservation.begin(), reservation.begin() + 16, 1);
        EXPECT_EQ(Bytes(playerState.reservation, playerState.reservation + 256), reservation);
        fitPalette(playerState.reservation);
        EXPECT_TRUE(videoState.colorMapOn);
        for (int j = 0; j < 239; ++j) EXPECT_EQ(videoState.colorMap[j], 16 + j) << j;
        // Colour 239 stands in entry 255, which is never chosen: its nearest
        // is grey 238 in entry 254.
        EXPECT_EQ(videoState.colorMap[239], 254);
        EXPECT_EQ(Bytes(videoState.fittedPalette + 255 * 3, videoState.fittedPalette + 768),
                  Bytes(3, 239));
        // Unplaced colours take the nearest grey: (j - 240) * 20 + 3 is grey
        // 3, 23, 43 ... in entry 16 + that grey.
        for (int j = 240; j < colours; ++j)
            EXPECT_EQ(videoState.colorMap[j], 16 + (j - 240) * 20 + 3) << j;
    }

    // Entries left out of the matching are never chosen, even when equal.
    fixture::freshRun();
    videoState.header.colorCount = 2;
    const uint8_t colours[] = {10, 20, 30, 10, 20, 30};
    std::copy(std::begin(colours), std::end(colours), videoState.videoPalette);
    uint8_t reservation[256] = {};
    reservation[0] = 2;  // entry 0 takes no colour and is never matched
    fitPalette(reservation);
    // The colours stand in entries 1 and 2, and both match the lower one.
    EXPECT_EQ(videoState.colorMap[0], 1);
    EXPECT_EQ(videoState.colorMap[1], 1);
}

TEST_F(PlayerTest, WriteBackOfAVideoInsideTheBackgroundKeepsTheVideosOrder) {
    // 250 colours: 240 find free entries 16 to 255, colours 240 to 249 none.
    const Background tv = tvBackground();
    Bytes stored(250 * 3);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + i / 3);
    headless::addFile("TV.BLT", fixture::pictureFile(320, 200, tv.picture));
    headless::addFile("TV.PAL", tv.palette);
    const Bytes file = keyFrameVideo(16, 8, stored, 2);
    headless::addFile("CLIP.ZTR", file);
    headless::pushKey('2', 1);
    headless::pushKey('P', 1);
    EXPECT_EQ(fixture::playNamed("CLIP"), kExitNormal);
    Bytes expected = file;
    for (size_t i = 0; i < stored.size(); ++i) expected[24 + i] = adjusted(stored[i], 33);
    EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), expected);
}

// The write-back goes only into the file that was played, and only when it
// still holds the palette: anything else is left untouched and said on
// standard error.
TEST_F(PlayerTest, WriteBackGoesOnlyIntoTheFileThatWasPlayedAndStillHoldsItsPalette) {
    const Bytes good = keyFrameVideo(200, 2, Bytes(12, 100), 1);
    Bytes manyColours = good;
    manyColours[22] = 0x2C;  // colorCount 300
    manyColours[23] = 0x01;
    Bytes otherPixels = good;
    otherPixels.back() ^= 1;
    Bytes otherPalette = good;  // the same shape, another palette
    otherPalette[24 + 5] ^= 1;
    const std::string untouched = "zoetron: 'CLIP.ZTR' was left untouched: ";
    struct Case {
        const char* what;
        std::function<void()> change;  // between the open and the write-back
        bool readOnly;
        Bytes after;          // the file's bytes after the change; empty: gone
        std::string message;  // empty: written
    };
    const Case cases[] = {
        {"the played file", [] {}, false, good, ""},
        {"frames changed, header and palette kept",
         [&] { headless::rewriteFile("CLIP.ZTR", otherPixels); }, false, otherPixels, ""},
        {"cut inside its header",
         [&] { headless::rewriteFile("CLIP.ZTR", Bytes(good.begin(), good.begin() + 20)); }, false,
         Bytes(good.begin(), good.begin() + 20),
         untouched + "it is 20 bytes, shorter than its 24-byte header"},
        {"cut inside its palette",
         [&] { headless::rewriteFile("CLIP.ZTR", Bytes(good.begin(), good.begin() + 30)); }, false,
         Bytes(good.begin(), good.begin() + 30),
         untouched + "it is 30 bytes, shorter than its header and palette (36 bytes)"},
        {"a header that changed", [&] { headless::rewriteFile("CLIP.ZTR", manyColours); }, false,
         manyColours, untouched + "its header is no longer the one that was played"},
        {"another video of the same shape copied over it",
         [&] { headless::rewriteFile("CLIP.ZTR", otherPalette); }, false, otherPalette,
         untouched + "its palette is no longer the one that was played"},
        {"locked by another program", [] { headless::lockElsewhere("CLIP.ZTR"); }, false, good,
         untouched + "it could not be locked: another program holds a lock on it"},
        {"another file moved to its name",
         [&] {
             headless::addFile("OTHER.ZTR", good);
             headless::renameFile("OTHER.ZTR", "CLIP.ZTR");
         },
         false, good, untouched + "it is no longer the file that was played"},
        {"a new file of the same bytes", [&] { headless::addFile("CLIP.ZTR", good); }, false, good,
         untouched + "it is no longer the file that was played"},
        {"removed",
         [] { headless::removeFile("CLIP.ZTR"); },
         false,
         {},
         "zoetron: cannot write 'CLIP.ZTR': no such file"},
        {"a read-only file", [] {}, true, good,
         "zoetron: cannot write 'CLIP.ZTR': permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::freshRun();
        headless::addFile("CLIP.ZTR", good, c.readOnly);
        ASSERT_EQ(openVideo("CLIP.ZTR"), 1);
        closeVideo();
        c.change();
        std::fill(std::begin(playerState.capturedPalette), std::end(playerState.capturedPalette),
                  40);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(writePaletteBack("CLIP.ZTR"), c.message.empty());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  c.message.empty() ? "" : c.message + "\n");
        Bytes expected = c.after;
        if (c.message.empty()) std::fill(expected.begin() + 24, expected.begin() + 36, 40);
        EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), expected);
    }
    // Nothing was played.
    fixture::freshRun();
    headless::addFile("CLIP.ZTR", good);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writePaletteBack("CLIP.ZTR"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), good);
}

// Through the player: the file is swapped or cut short while the video plays
// (as the P key is read). The message is printed, the write-back refused.
TEST_F(PlayerTest, AFileSwappedOrCutWhilePlayingIsLeftUntouched) {
    const Bytes video = keyFrameVideo(200, 2, Bytes(12, 100), 3);
    Bytes song(200);
    for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<uint8_t>(i * 13);
    const Bytes otherVideo = keyFrameVideo(200, 2, Bytes(12, 7), 3);
    struct Case {
        const char* what;
        std::function<void()> change;
        Bytes after;
        const char* reason;
    };
    const Case cases[] = {
        {"a sound file moved over it",
         [&] {
             headless::addFile("SONG.WAV", song);
             headless::renameFile("SONG.WAV", "A.ZTR");
         },
         song, "it is no longer the file that was played"},
        {"another video moved over it",
         [&] {
             headless::addFile("B.ZTR", otherVideo);
             headless::renameFile("B.ZTR", "A.ZTR");
         },
         otherVideo, "it is no longer the file that was played"},
        {"cut to 30 bytes",
         [&] { headless::rewriteFile("A.ZTR", Bytes(video.begin(), video.begin() + 30)); },
         Bytes(video.begin(), video.begin() + 30),
         "it is 30 bytes, shorter than its header and palette (36 bytes)"},
        {"another video of the same shape copied over it (cp: the same file, a new palette)",
         [&] { headless::rewriteFile("A.ZTR", otherVideo); }, otherVideo,
         "its palette is no longer the one that was played"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::freshRun();
        headless::addFile("A.ZTR", video);
        headless::pushKey('2', 1);
        headless::pushKey('P', 1, c.change);
        std::string printed, complained;
        EXPECT_EQ(fixture::playNamed("A", &printed, &complained), kExitWriteBackFailed);
        EXPECT_EQ(printed, "Updating file 'A.ZTR' with adjusted color palette.\n");
        EXPECT_EQ(complained,
                  std::string("zoetron: 'A.ZTR' was left untouched: ") + c.reason + "\n");
        EXPECT_EQ(headless::fileBytes("A.ZTR"), c.after);
    }
}

// On the disk the file is told by its device and inode numbers.
TEST_F(PlayerTest, AFileOnDiskMovedOverThePlayedOneIsLeftUntouched) {
    namespace fs = std::filesystem;
    const fs::path dir = freshFolder("zoe-player-swap");
    auto write = [](const fs::path& p, const Bytes& bytes) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const Bytes video = keyFrameVideo(200, 2, Bytes(12, 100), 3);
    write(dir / "A.ZTR", video);
    write(dir / "B.ZTR", video);  // the same bytes, another file
    for (const bool swapped : {true, false}) {
        SCOPED_TRACE(swapped ? "swapped" : "kept");
        fixture::freshRun();
        headless::pushKey('P', 1, [&] {
            if (swapped) fs::rename(dir / "B.ZTR", dir / "A.ZTR");
        });
        std::string complained;
        const std::string name = (dir / "A").string();
        EXPECT_EQ(fixture::playNamed(name, nullptr, &complained),
                  swapped ? kExitWriteBackFailed : kExitNormal);
        if (swapped) {
            EXPECT_EQ(complained,
                      "zoetron: '" + name +
                          ".ZTR' was left untouched: it is no longer the file that was played\n");
            EXPECT_EQ(read(dir / "A.ZTR"), video);
        } else {
            EXPECT_EQ(complained, "");
            EXPECT_NE(read(dir / "A.ZTR"), video);
        }
    }
    fs::remove_all(dir);
}

TEST_F(PlayerTest, WriteBackOfUnplacedColoursUsesTheValuesTheFileHolds) {
    // Two colours were placed (in entries 40 and 17); the file counts four,
    // and colours 2 and 3 keep what it stores (what was played), at the
    // brightness in force.
    Bytes file = keyFrameVideo(200, 2, {9, 9, 9, 9, 9, 9, 100, 200, 255, 4, 32, 1}, 1);
    ASSERT_EQ(fixture::openVideoBytes(file, "CLIP.ZTR"), 1);
    closeVideo();
    playerState.paletteFitted = true;
    playerState.placedCount = 2;
    playerState.placedEntry[0] = 40;
    playerState.placedEntry[1] = 17;
    playerState.brightness = 33;
    for (int i = 0; i < 768; ++i) playerState.capturedPalette[i] = static_cast<uint8_t>(i / 3);
    EXPECT_TRUE(writePaletteBack("CLIP.ZTR"));
    // The captured entries were read back already: only scaled.
    const Bytes written = {41,
                           41,
                           41,
                           17,
                           17,
                           17,
                           adjusted(100, 33),
                           adjusted(200, 33),
                           adjusted(255, 33),
                           adjusted(4, 33),
                           adjusted(32, 33),
                           adjusted(1, 33)};
    std::copy(written.begin(), written.end(), file.begin() + 24);
    EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), file);
}

TEST_F(PlayerTest, ARunHoldsNothingAfterwardsWhicheverAllocationFails) {
    // The path, the stream, the video's buffers, the background files: a
    // failure anywhere either ends the run quietly (status 2) or leaves the
    // background out; nothing stays allocated either way.
    const Background tv = tvBackground();
    for (int n = 1; n <= 16; ++n) {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << n);
        fixture::freshRun();
        headless::addFile("TV.BLT", fixture::pictureFile(320, 200, tv.picture));
        headless::addFile("TV.PAL", tv.palette);
        headless::addFile("CLIP.ZTR", keyFrameVideo(16, 8, Bytes(12, 30), 2, true));
        headless::setSoundDriver(true);
        headless::pushKey(27, 2);
        headless::failAllocation(n);
        const int status = fixture::playNamed("CLIP");
        headless::failAllocation(0);
        EXPECT_TRUE(status == kExitNormal || status == kExitOpenFailed) << status;
        EXPECT_EQ(platform::currentVideoMode(), platform::kTextMode);
        EXPECT_EQ(headless::liveBlocks(), baseBlocks);
    }
}

TEST_F(PlayerTest, AReadOnlyVideoPlaysButItsWriteBackFails) {
    const Bytes file = keyFrameVideo(200, 2, Bytes(12, 100), 1);
    headless::addFile("CLIP.ZTR", file, true);
    headless::pushKey('P');
    std::string printed, complained;
    EXPECT_EQ(fixture::playNamed("CLIP", &printed, &complained), kExitWriteBackFailed);
    EXPECT_EQ(printed, "Updating file 'CLIP.ZTR' with adjusted color palette.\n");
    EXPECT_EQ(complained, "zoetron: cannot write 'CLIP.ZTR': permission denied\n");
    EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), file);
    EXPECT_EQ(fixture::screenRect(60, 99, 200, 2), fixture::pattern(400, 0, 1, 4));  // it played
}

// Every name in a message, on standard output and standard error, has its
// control characters shown as \xHH: printed raw they would move the cursor
// or clear the terminal.
TEST_F(PlayerTest, NamesInMessagesShowTheirControlCharactersEscaped) {
    const Bytes file = keyFrameVideo(200, 2, Bytes(12, 100), 1);
    headless::addFile("C\tD.ZTR", file, true);  // played, not written back
    headless::pushKey('P');
    std::string printed, complained;
    EXPECT_EQ(fixture::playNamed("C\tD", &printed, &complained), kExitWriteBackFailed);
    EXPECT_EQ(printed, "Updating file 'C\\x09D.ZTR' with adjusted color palette.\n");
    EXPECT_EQ(complained, "zoetron: cannot write 'C\\x09D.ZTR': permission denied\n");

    fixture::freshRun();
    headless::addFile("BAD.ZTR", Bytes(10, 0));
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"\x1b[2J\x7f", "zoetron: cannot open '\\x1b[2J\\x7f.ZTR': no such file\n"},
        {"BAD.ZTR",
         "zoetron: 'BAD.ZTR' is not a playable video: file is 10 bytes, shorter than "
         "its 24-byte header\n"},
        {"caf\xc3\xa9\n", "zoetron: cannot open 'caf\xc3\xa9\\x0a.ZTR': no such file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        EXPECT_EQ(fixture::playNamed(c.name, &printed, &complained), kExitOpenFailed);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(complained, c.message);
    }
}

}  // namespace
}  // namespace zoe
