// The file services over the disk (POSIX) and the headless in-memory files:
// the case-insensitive lookup, the error codes, the 32768-byte pieces and the
// whole-file load.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/names.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "stream/files.h"
#include "stream/videostream.h"

namespace zoe {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Test content whose bytes depend on their position, so a piece read from or written to the wrong
// place shows up in a comparison. A different salt gives the same pattern shifted: with 7 every
// byte differs from its counterpart with 0.
Bytes numbered(size_t size, uint8_t salt = 0) {
    Bytes b(size);
    // Multiplying by 31 alone would repeat every 256 bytes; adding i / 256 shifts each block by
    // one. Byte 0 is 0, byte 256 is 1 and byte 32768 is 128, so two neighbouring 32768-byte pieces
    // do not look alike.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 256 + salt);
    return b;
}

// Each test works in a directory of its own, named after the test. The headless state is reset
// too, because some of these tests also use in-memory files or the recorded piece sizes.
class DiskFiles : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        dir = fs::temp_directory_path() /
              ("zoe-files-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left files here, and a leftover name could answer a
        // lookup that ignores case. Removing a directory that does not exist is not an error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Deleting entries needs the owner's rights on the directory, not on the files in it, so a
        // file a test left without permissions can still be removed.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // Creates or overwrites a file and returns its full path. A folder inside the name must exist
    // already, since the stream does not create one. The temporary stream is closed at the end of
    // its statement, so the bytes are in the file before the path is returned.
    std::string put(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The first byte of the file `name` opens as, or -1 when it does not open.
    int firstByteOf(const std::string& name) {
        const FileHandle h =
            platform::fileOpen(path(name).c_str(), platform::FileAccess::ReadOnly, nullptr);
        if (h == 0) return -1;
        uint8_t b = 0;
        uint16_t done = 0;
        platform::fileRead(h, &b, 1, &done);
        platform::fileClose(h);
        // The count decides, so an empty file gives -1 as well.
        return done == 1 ? b : -1;
    }
    fs::path dir;
};

// Needs a file system that tells case apart: otherwise "tv.pal" would overwrite "TV.PAL" instead
// of standing beside it.
TEST_F(DiskFiles, NamesAreTriedExactlyThenWithoutRegardToCase) {
    put("clip.ztr", {1});
    put("Tv.Blt", {2});
    put("TV.PAL", {3});
    put("tv.pal", {4});
    struct Case {
        const char* asked;
        int firstByte;
    };
    // "Tv.Pal" has no exact match, but both "TV.PAL" and "tv.pal" fit; 'T' (0x54) sorts before 't'
    // (0x74), so the file holding 3 is opened. The last two names are one letter too short and one
    // too long, and must not match "clip.ztr".
    const Case cases[] = {
        {"clip.ztr", 1}, {"CLIP.ZTR", 1},   {"Clip.Ztr", 1},
        {"TV.BLT", 2},   {"TV.PAL", 3},  // the exact name wins over another case
        {"tv.pal", 4},   {"Tv.Pal", 3},  // several matches: the first in byte order
        {"CLIP.ZT", -1}, {"CLIP.ZTRX", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(firstByteOf(c.asked), c.firstByte) << c.asked;
}

TEST_F(DiskFiles, OnlyTheLastComponentIsMatchedWithoutRegardToCase) {
    fs::create_directories(dir / "media");
    put("media/clip.ztr", {9});
    EXPECT_EQ(firstByteOf("media/CLIP.ZTR"), 9);
    EXPECT_EQ(firstByteOf("MEDIA/clip.ztr"), -1);
}

TEST_F(DiskFiles, OpenErrorsSayWhy) {
    put("here.bin", {1, 2, 3});
    fs::create_directories(dir / "folder");
    // The link leads to a device that never ends, so the check must look at what the name resolves
    // to, not at the link itself.
    fs::create_symlink("/dev/zero", dir / "zero.bin");
    struct Case {
        std::string name;
        platform::FileAccess access;
        uint16_t error;
        const char* reason;
    };
    // The code and the text are checked apart because several reasons share one code: "here.bin/x"
    // counts as not found although its text says that a parent is no directory. POSIX lets a
    // directory be opened for reading, so that refusal cannot be left to the open alone.
    const Case cases[] = {
        {"missing.bin", platform::FileAccess::ReadOnly, platform::kErrorFileNotFound,
         "no such file"},
        {"nodir/here.bin", platform::FileAccess::ReadOnly, platform::kErrorFileNotFound,
         "no such file"},
        {"folder", platform::FileAccess::ReadOnly, platform::kErrorAccessDenied, "is a directory"},
        {"folder", platform::FileAccess::ReadWrite, platform::kErrorAccessDenied, "is a directory"},
        {"zero.bin", platform::FileAccess::ReadOnly, platform::kErrorAccessDenied,
         "not a regular file"},
        {"here.bin/x", platform::FileAccess::ReadOnly, platform::kErrorFileNotFound,
         "not a directory"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a code left by the one before cannot pass for this one's.
        uint16_t error = 0;
        EXPECT_EQ(platform::fileOpen(path(c.name).c_str(), c.access, &error), 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_STREQ(platform::fileErrorText(), c.reason) << c.name;
    }
    // The superuser may open a file whatever its permission bits say, so this part would fail for
    // root.
    if (!posix::runningAsRoot()) {
        fs::permissions(path("here.bin"), fs::perms::none);
        EXPECT_EQ(
            platform::fileOpen(path("here.bin").c_str(), platform::FileAccess::ReadOnly, nullptr),
            0);
        EXPECT_STREQ(platform::fileErrorText(), "permission denied");
    }
}

// A FIFO is refused at once, for reading as for writing, instead of waiting
// for a writer. Should the open wait, the test opens the FIFO for writing
// itself after a while, so that it fails instead of hanging.
TEST_F(DiskFiles, AFifoIsRefusedWithoutWaiting) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "built without threads, which the guard against a hang needs";
#endif
    const std::string fifo = path("FIFO.ZTR");
    // The quotes keep a temporary path with spaces in one piece. Without the FIFO the opens would
    // fail for another reason, so the test stops here.
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    for (const auto access : {platform::FileAccess::ReadOnly, platform::FileAccess::ReadWrite}) {
        std::promise<FileHandle> opened;
        std::future<FileHandle> result = opened.get_future();
        uint16_t error = 0;
        std::string reason;
        // The open runs in its own thread so that this one can time it. The error text is copied
        // there, right after the open, and the promise is set last: once the result is ready,
        // error and reason are filled in.
        std::thread opener([&] {
            const FileHandle h = platform::fileOpen(fifo.c_str(), access, &error);
            reason = platform::fileErrorText();
            opened.set_value(h);
        });
        const bool waited = result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
        // A reader blocked on a FIFO goes on as soon as a writer opens it. The stream lives only
        // for this statement and closes at once.
        if (waited) std::ofstream unblock(fifo, std::ios::binary);
        // Joined before any check, since destroying a thread that is still joinable ends the
        // program, and error and reason must not be read while the opener may write them.
        opener.join();
        const FileHandle h = result.get();
        if (h != 0) platform::fileClose(h);
        EXPECT_FALSE(waited) << "the open waited for a writer";
        EXPECT_EQ(h, 0);
        EXPECT_EQ(error, platform::kErrorAccessDenied);
        EXPECT_EQ(reason, "not a regular file");
    }
}

TEST_F(DiskFiles, ReadOnlyFileIsDeniedForWritingButOpensForReading) {
    if (posix::runningAsRoot()) GTEST_SKIP() << "permission bits do not stop the superuser";
    const std::string p = put("ro.ztr", numbered(100));
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    uint16_t error = 0;
    uint32_t size = 0;
    // openFile asks for reading and writing, which the permission bits refuse; openFileReadOnly
    // below gets the same file open.
    EXPECT_EQ(openFile(p.c_str(), &size, &error), 0);
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    const FileHandle h = openFileReadOnly(p.c_str(), &size);
    ASSERT_NE(h, 0);
    EXPECT_EQ(size, 100u);
    EXPECT_TRUE(closeFile(h));
}

TEST_F(DiskFiles, OpenTakesTheSizeAndStartsAtTheBeginning) {
    // 70000 bytes exceed both a 16-bit count and two whole pieces, so the size and the read must
    // hold up beyond those limits.
    const Bytes content = numbered(70000);
    const std::string p = put("clip.ztr", content);
    uint32_t size = 0;
    const FileHandle h = openFile(p.c_str(), &size);
    ASSERT_NE(h, 0);
    EXPECT_EQ(size, 70000u);
    Bytes got(70000);
    // Read without a seek first: finding the size must leave the position at 0.
    EXPECT_TRUE(readFile(h, got.data(), 70000));
    EXPECT_EQ(got, content);
    // Offset 69999 is the last byte, so of the two bytes asked for next only one exists.
    EXPECT_EQ(seekFile(h, 69999), 69999u);
    uint8_t two[2];
    EXPECT_FALSE(readFile(h, two, 2));  // comes back short
    EXPECT_TRUE(closeFile(h));
    // A handle that is closed already is reported as a failure.
    EXPECT_FALSE(closeFile(h));
}

TEST_F(DiskFiles, WritesGoInPiecesAndLandInTheFile) {
    const std::string p = put("out.bin", numbered(10));
    const FileHandle h = openFile(p.c_str(), nullptr);
    ASSERT_NE(h, 0);
    // The salt makes the new bytes differ from the ten already there, so the comparison also
    // proves that the start was overwritten.
    const Bytes content = numbered(70000, 7);
    EXPECT_TRUE(writeFile(h, content.data(), 70000));
    // Pieces written to the disk are recorded here too: 32768 + 32768 + 4464 = 70000. The whole
    // list is compared, so nothing else may be written after the reset in SetUp.
    EXPECT_EQ(headless::writeSizes(), (std::vector<uint32_t>{32768, 32768, 4464}));
    EXPECT_TRUE(closeFile(h));
    uint32_t size = 0;
    // The block belongs to the caller, who gives it back with releaseBlock.
    uint8_t* loaded = loadFile(p.c_str(), &size);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Bytes(loaded, loaded + size), content);
    platform::releaseBlock(loaded);
}

// The write-back's lock: while one open of a file holds it, every other
// open of the file is refused it at once, on the disk (two opens of one file
// by this process are kept apart as two processes' are) and in memory
// (where another process's lock is modelled too); closing gives it back.
TEST_F(DiskFiles, ALockKeepsEveryOtherOpenOfTheFileOut) {
    const std::string onDisk = put("A.ZTR", numbered(40));
    headless::addFile("M.ZTR", numbered(40));
    for (const std::string& name : {onDisk, std::string("M.ZTR")}) {
        SCOPED_TRACE(name);
#ifdef __EMSCRIPTEN__
        // Node's files under emscripten keep no locks; a page's files have
        // no other program to be kept from.
        if (name == onDisk) continue;
#endif
        // Both opens succeed; only taking the lock tells them apart.
        const FileHandle first = openFile(name.c_str(), nullptr);
        const FileHandle second = openFile(name.c_str(), nullptr);
        ASSERT_NE(first, 0);
        ASSERT_NE(second, 0);
        EXPECT_TRUE(platform::fileLock(first));
        EXPECT_TRUE(platform::fileLock(first));  // held already
        EXPECT_FALSE(platform::fileLock(second));
        EXPECT_STREQ(platform::fileErrorText(), "another program holds a lock on it");
        // The second open is still there when the first closes, so the lock must belong to one
        // open. A classic POSIX record lock would not do: it never conflicts within a process, and
        // closing either descriptor would drop it.
        EXPECT_TRUE(closeFile(first));
        EXPECT_TRUE(platform::fileLock(second));
        EXPECT_TRUE(closeFile(second));
    }
    headless::lockElsewhere("M.ZTR");
    const FileHandle h = openFile("M.ZTR", nullptr);
    // A refused lock leaves the handle usable: the same one gets the lock once the other holder
    // lets go.
    EXPECT_FALSE(platform::fileLock(h));
    EXPECT_STREQ(platform::fileErrorText(), "another program holds a lock on it");
    headless::lockElsewhere("M.ZTR", false);
    EXPECT_TRUE(platform::fileLock(h));
    EXPECT_TRUE(closeFile(h));
}

// A file of 4 GiB or more (sparse, where the file system allows one) does
// not open, and the reason says why in words.
TEST_F(DiskFiles, AFileOf4GiBOrMoreIsRefusedWithItsSize) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP()
        << "under emscripten, a file of 4 GiB on Node's disk fails its open without a reason";
#endif
    const std::string p = put("BIG.ZTR", {});
    std::error_code failed;
    // This form reports failure through the error code instead of throwing, so a file system that
    // cannot hold such a file skips the test. 1 << 32 is 4294967296, one more than a 32-bit size
    // can hold.
    fs::resize_file(p, uint64_t{1} << 32, failed);
    if (failed) GTEST_SKIP() << "no 4 GiB file here: " << failed.message();
    uint16_t error = 0;
    EXPECT_EQ(openFile(p.c_str(), nullptr, &error), 0);
    EXPECT_EQ(error, kErrorFileTooLarge);
    EXPECT_STREQ(fileErrorReason(error),
                 "the file is 4 GiB or larger; the player reads files of at most 4294967295 bytes");
    // One byte less is 4294967295, the largest size that fits, and it must open: the limit is
    // exact.
    fs::resize_file(p, (uint64_t{1} << 32) - 1);
    uint32_t size = 0;
    const FileHandle h = openFile(p.c_str(), &size);
    EXPECT_NE(h, 0);
    EXPECT_EQ(size, UINT32_MAX);
    closeFile(h);
}

TEST_F(DiskFiles, LowerCaseVideoOnDiskPlaysUnderItsDosName) {
    const Bytes content = numbered(100000);
    put("clip.ztr", content);
    // Both memory settings must give the same bytes. The stream calls take no handle, so each pass
    // has to close its stream before the next opens one.
    for (const bool ems : {false, true}) {
        headless::setExpandedMemory(ems);
        ASSERT_TRUE(openStream(path("CLIP.ZTR").c_str())) << ems;
        Bytes got(40000);
        // 60000 + 40000 = 100000, so the read ends exactly at the end of the file.
        seekStream(60000);
        ASSERT_TRUE(readStream(got.data(), 40000));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + 60000)) << ems;
        closeStream();
    }
}

// The name a video is played under: ".ZTR" appended first; the name as given
// only when it ends in ".ZTR" and nothing answers to the appended one.
TEST_F(DiskFiles, VideoFileNameAppendsTheExtensionAndFallsBackToTheNameGiven) {
    // played is the name handed back, whether or not a file by that name can be opened.
    struct Case {
        std::vector<std::string> files;  // a name ending in '/' is a folder
        const char* name;
        const char* played;
    };
    // The result keeps the spelling asked for, not the one on disk: "clip.ztr.ztr" answers, yet
    // "CLIP.ZTR.ZTR" is returned. "SONG.WAV" exists but does not end in ".ZTR", so there is no
    // falling back to it; "CLIPZTR" lacks the dot and is treated the same way.
    const Case cases[] = {
        {{"CLIP.ZTR"}, "CLIP", "CLIP.ZTR"},
        {{"CLIP.ZTR"}, "CLIP.ZTR", "CLIP.ZTR"},
        {{"clip.ztr"}, "CLIP.ZTR", "CLIP.ZTR"},  // found without regard to case
        {{"CLIP.ZTR"}, "clip.Ztr", "clip.Ztr"},  // the extension in any case
        {{"CLIP.ZTR", "CLIP.ZTR.ZTR"}, "CLIP.ZTR", "CLIP.ZTR.ZTR"},
        {{"CLIP.ZTR", "clip.ztr.ztr"}, "CLIP.ZTR", "CLIP.ZTR.ZTR"},
        {{"CLIP.ZTR", "CLIP.ZTR.ZTR/"}, "CLIP.ZTR", "CLIP.ZTR.ZTR"},  // exists, cannot be opened
        {{}, "CLIP.ZTR", "CLIP.ZTR.ZTR"},  // neither: the appended name is reported
        {{}, "CLIP", "CLIP.ZTR"},
        {{"SONG.WAV"}, "SONG.WAV", "SONG.WAV.ZTR"},
        {{"CLIPZTR"}, "CLIPZTR", "CLIPZTR.ZTR"},
        {{".ZTR"}, ".ZTR", ".ZTR"},
    };
    for (const bool onDisk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (onDisk ? "disk: " : "memory: ") << c.name);
            // Both stores are emptied for each case, since a "CLIP.ZTR.ZTR" left from one would
            // change the name chosen in the next.
            headless::reset();
            fs::remove_all(dir);
            fs::create_directories(dir);
            const std::string folder = onDisk ? dir.string() + "/" : "";
            for (const std::string& file : c.files) {
                if (onDisk && file.back() == '/') {
                    fs::create_directories(dir / file);
                } else if (onDisk) {
                    put(file, {1});
                } else if (file.back() != '/') {
                    headless::addFile(file, {1});
                }
            }
            // A folder has no in-memory counterpart.
            if (!onDisk && !c.files.empty() && c.files.back().back() == '/') continue;
            // Counted after the files are set up, so the check below shows that the returned name
            // is the only block the call leaves behind.
            const int blocks = headless::liveBlocks();
            char* played = videoFileName((folder + c.name).c_str());
            ASSERT_NE(played, nullptr);
            EXPECT_EQ(std::string(played), folder + c.played);
            platform::releaseBlock(played);
            EXPECT_EQ(headless::liveBlocks(), blocks);
        }
    }
    headless::reset();
    // With the allocation refused there is no room for the name, and the call returns null.
    headless::failAllocation(1);
    EXPECT_EQ(videoFileName("CLIP"), nullptr);
}

// --- Pieces and loading, over in-memory files ----------------------------------

class MemoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        // The starting count, against which a test can show that every block it obtained was given
        // back.
        blocksBefore = headless::liveBlocks();
    }
    int blocksBefore = 0;
};

TEST_F(MemoryFiles, ReadsGoInPiecesOfAtMost32768AndMustComeBackWhole) {
    headless::addFile("A.BIN", numbered(100000));
    struct Case {
        uint32_t count;
        bool whole;
        std::vector<uint32_t> pieces;
    };
    // 100000 is three pieces of 32768 plus 1696. Asking for 100001 makes the last request 1697, of
    // which only 1696 bytes exist, so the whole read fails. A count of 0 succeeds without any
    // request.
    const Case cases[] = {
        {0, true, {}},
        {32768, true, {32768}},
        {70000, true, {32768, 32768, 4464}},
        {100000, true, {32768, 32768, 32768, 1696}},
        {100001, false, {32768, 32768, 32768, 1697}},  // the last piece is short
    };
    for (const Case& c : cases) {
        headless::reset();
        headless::addFile("A.BIN", numbered(100000));
        const FileHandle h = openFile("A.BIN", nullptr);
        ASSERT_NE(h, 0);
        // One byte extra, so there is a real buffer to pass even when the count is 0.
        Bytes got(c.count + 1);
        // Only the requests made after the open are compared, so any that opening the file made do
        // not count.
        const size_t before = headless::readSizes().size();
        EXPECT_EQ(readFile(h, got.data(), c.count), c.whole) << c.count;
        const std::vector<uint32_t> asked(headless::readSizes().begin() + static_cast<long>(before),
                                          headless::readSizes().end());
        EXPECT_EQ(asked, c.pieces) << c.count;
        if (c.whole) {
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.count, numbered(100000).begin()))
                << c.count;
        }
        closeFile(h);
    }
}

TEST_F(MemoryFiles, LoadFileHoldsTheWholeFileOrNothing) {
    // 65537 is one more than 16 bits can count up to with 65536 values, and leaves a last piece of
    // a single byte.
    const Bytes content = numbered(65537);
    // Marked read-only, so loading works only if it does not ask for write access.
    headless::addFile("TV.BLT", content, /*readOnly=*/true);
    uint32_t size = 0;
    uint8_t* block = loadFile("tv.blt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 65537u);
    EXPECT_EQ(Bytes(block, block + size), content);
    // The block is exactly as large as the file, with no spare bytes.
    EXPECT_EQ(headless::liveBytes(), 65537u);
    platform::releaseBlock(block);

    // Missing, empty (no block of size 0), and no memory for the block.
    EXPECT_EQ(loadFile("NONE.PAL", &size), nullptr);
    headless::addFile("EMPTY.PAL", {});
    EXPECT_EQ(loadFile("EMPTY.PAL", &size), nullptr);
    // The file loaded a moment ago, so the refused allocation is what makes this load fail.
    headless::failAllocation(1);
    EXPECT_EQ(loadFile("TV.BLT", &size), nullptr);
    // Neither the successful load nor the three failed ones may leave a block behind.
    EXPECT_EQ(headless::liveBlocks(), blocksBefore);
}

TEST_F(MemoryFiles, ReadOnlyMemoryFileRefusesReadWriteAndWrites) {
    headless::addFile("RO.ZTR", numbered(10), /*readOnly=*/true);
    uint16_t error = 0;
    EXPECT_EQ(openFile("RO.ZTR", nullptr, &error), 0);
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    const FileHandle h = openFileReadOnly("RO.ZTR", nullptr);
    ASSERT_NE(h, 0);
    const uint8_t b = 1;
    // The handle is valid, but it was opened for reading: the write fails and the content stays as
    // it was.
    EXPECT_FALSE(writeFile(h, &b, 1));
    EXPECT_EQ(headless::fileBytes("RO.ZTR"), numbered(10));
    closeFile(h);
}

TEST_F(MemoryFiles, WritesChangeTheFileInPlaceAndMayExtendIt) {
    headless::addFile("CLIP.ZTR", Bytes(30, 0));
    const FileHandle h = openFile("CLIP.ZTR", nullptr);
    ASSERT_NE(h, 0);
    const Bytes patch = {1, 2, 3, 4};
    // Writing 4 bytes at 28 in a file of 30 replaces the last two and adds two, so it ends up 32
    // long with the first 28 bytes untouched.
    EXPECT_EQ(seekFile(h, 28), 28u);
    EXPECT_TRUE(writeFile(h, patch.data(), 4));
    closeFile(h);
    Bytes expected(32, 0);
    std::copy(patch.begin(), patch.end(), expected.begin() + 28);
    EXPECT_EQ(headless::fileBytes("CLIP.ZTR"), expected);
}

}  // namespace
}  // namespace zoe
