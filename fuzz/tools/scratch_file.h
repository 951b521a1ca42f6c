// The compressor reads its PNG, GIF and sound inputs by file name (the
// libraries open them themselves), so the fuzz targets write each input to a
// scratch file of their own first: one per process, so that parallel jobs
// never share one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace zoe::fuzzing {

// Removed when the process ends normally.
struct ScratchFile {
    std::string path;
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

inline const std::string& scratchPath(const char* extension) {
    static const ScratchFile file{[extension] {
        std::random_device random;
        const auto tag = std::to_string(random()) + std::to_string(random());
        return (std::filesystem::temp_directory_path() / ("zoe-fuzz-" + tag + extension)).string();
    }()};
    return file.path;
}

// The input as the whole scratch file.
inline const std::string& writeScratch(const char* extension, const uint8_t* data, size_t size) {
    const std::string& path = scratchPath(extension);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace zoe::fuzzing
