// zoemak's worker threads: how many fit under an address-space limit, the
// stack size they reserve, and the command itself under such a limit.
#include <gtest/gtest.h>

#include "tests/support/sanitizers.h"
#include "tests/support/shell_script.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "threads.h"

namespace fs = std::filesystem;
using namespace zoe::zoemak;

namespace {

constexpr size_t MiB = size_t(1) << 20;

TEST(ZoemakThreads, ThreadsThatFitTheAddressSpace) {
    const size_t eightMiB = 8 * MiB;
    struct Case {
        int wanted;
        size_t left;
        size_t stack;
        int expected;
    } cases[] = {
        {1, SIZE_MAX, eightMiB, 1},     // one asked for: one
        {0, SIZE_MAX, eightMiB, 1},     // never fewer than one
        {16, SIZE_MAX, eightMiB, 16},   // no limit: as many as asked
        {16, 0, eightMiB, 1},           // nothing left: the process's own thread
        {16, 34 * MiB, eightMiB, 1},    // ulimit -v 64M: an eighth holds no stack
        {16, 98 * MiB, eightMiB, 2},    // ulimit -v 128M: one stack besides
        {16, 1024 * MiB, 64 * MiB, 2},  // large stacks: fewer threads
        {4, 1024 * MiB, eightMiB, 4},   // room for more than asked
        {64, SIZE_MAX, SIZE_MAX, 1},    // a stack past any address space
    };
    for (const Case& c : cases)
        EXPECT_EQ(threadsThatFit(c.wanted, c.left, c.stack), c.expected)
            << c.wanted << " wanted, " << c.left << " left, " << c.stack << " stack";
}

TEST(ZoemakThreads, StackSizeAsOpenMpReadsIt) {
    const struct {
        const char* text;
        std::optional<size_t> bytes;
    } cases[] = {
        {"512", 512 * 1024},
        {"512k", 512 * 1024},
        {"64M", 64 * MiB},
        {" 2 G ", 2048 * MiB},
        {"100B", 100},
        {"8m", 8 * MiB},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"8X", std::nullopt},
        {"8MB", std::nullopt},
        {"-8M", std::nullopt},
        {"99999999999999999999", std::nullopt},  // past size_t
        {"99999999999999999G", std::nullopt},    // past size_t once scaled
    };
    for (const auto& c : cases) EXPECT_EQ(parseStackSize(c.text), c.bytes) << '"' << c.text << '"';
}

using zoe::test::kAddressSanitizer;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sixty-four threads of 64 MiB asked for under a 1 GiB address-space limit:
// libgomp could start no more than a few and ended the process with its own
// "Thread creation failed". zoemak starts what fits and makes the same file
// as with one thread.
TEST(ZoemakThreads, ManyThreadsAskedForUnderAnAddressSpaceLimit) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer maps more than any such limit";
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("zoemak-threads-" + std::to_string(random()));
    fs::create_directories(dir);
    {
        // Two 80 x 60 frames of noise: libimagequant chooses the palette.
        std::mt19937 noise(7);
        std::ofstream raw(dir / "in.raw", std::ios::binary);
        for (int i = 0; i < 80 * 60 * 3 * 2; ++i) raw.put(static_cast<char>(noise() & 0xFF));
    }
    std::string err;
    ASSERT_EQ(zoe::test::runScript(dir, ZOEMAK_COMMAND,
                                   "OMP_NUM_THREADS=1 \"$Z\" --raw 80x60 in.raw -o ONE.ZTR", &err),
              0)
        << err;
    EXPECT_EQ(zoe::test::runScript(dir, ZOEMAK_COMMAND,
                                   "ulimit -v 1048576; OMP_NUM_THREADS=64 OMP_STACKSIZE=64M \"$Z\" "
                                   "--raw 80x60 in.raw -o MANY.ZTR",
                                   &err),
              0);
    EXPECT_EQ(err, "");
    const std::string one = readAll(dir / "ONE.ZTR");
    EXPECT_GT(one.size(), 1000u);
    EXPECT_TRUE(readAll(dir / "MANY.ZTR") == one) << "the files differ";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
