// A folder of its own under the temporary folder for a test, removed at the
// end, and the files written into it and read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace zoe::test {

// The constructor creates the folder and the destructor removes it, so copying is deleted: a
// second owner would remove the folder while the first still used it.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name = "test") {
        // A random suffix keeps test processes that run side by side with the same `name` out of
        // each other's folder.
        std::random_device random;
        path = std::filesystem::temp_directory_path() /
               ("zoe_" + name + "_" + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string operator/(const std::string& name) const { return file(name); }
    // The names of what the folder holds, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            all.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so tests can compare the list only once it is
        // sorted.
        std::sort(all.begin(), all.end());
        return all;
    }
    size_t count() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path),
                                                 std::filesystem::directory_iterator()));
    }
};

// ASSERT_TRUE needs a function returning void, and its failure leaves this helper only: the
// calling test runs on.
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as an empty vector, the same as an empty file.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

}  // namespace zoe::test
