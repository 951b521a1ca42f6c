#include "output.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

namespace zoemak {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == upper(tail);
}

}  // namespace

std::string videoPath(const std::string& output) {
    if (endsWithNoCase(output, ".ZTR")) return output;
    return output + ".ZTR";
}

std::string backgroundStem(const std::string& output) {
    if (endsWithNoCase(output, ".BLT") || endsWithNoCase(output, ".PAL"))
        return output.substr(0, output.size() - 4);
    return output;
}

bool writeFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                std::string& error) {
    namespace fs = std::filesystem;
    std::random_device random;
    std::vector<std::string> temporaries;
    auto cleanUp = [&]() {
        std::error_code ignored;
        for (const std::string& t : temporaries) fs::remove(t, ignored);
    };
    for (const auto& [path, bytes] : files) {
        std::error_code ignored;
        if (fs::is_directory(path, ignored)) {
            error = path + ": is a folder";
            cleanUp();
            return false;
        }
        const std::string temporary = path + ".tmp" + std::to_string(random() % 1000000);
        temporaries.push_back(temporary);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (out) out.close();
        if (!out) {
            error = path + ": cannot write the file";
            cleanUp();
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code failure;
        fs::rename(temporaries[i], files[i].first, failure);
        if (failure) {
            error = files[i].first + ": cannot write the file (" + failure.message() + ")";
            // Files already renamed stay: they are complete.
            temporaries.erase(temporaries.begin(), temporaries.begin() + static_cast<long>(i));
            cleanUp();
            return false;
        }
    }
    return true;
}

bool makeBackground(const RgbImage& image, float dither, std::vector<uint8_t>& blt,
                    std::vector<uint8_t>& pal, std::string& error) {
    if (image.width < 1 || image.width > 320 || image.height < 1 || image.height > 200) {
        error = "the background is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                "; it must fit the 320 x 200 screen (scale it first, for instance with ffmpeg -vf "
                "scale=320:200)";
        return false;
    }
    // The player keeps palette entries 0 to 15 for the background.
    QuantizeOptions options;
    options.colors = 16;
    options.dither = dither;
    Quantized quantized;
    if (!quantizeFrames({image}, options, quantized, error)) return false;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    blt.assign(4 + pixels, 0);
    blt[0] = static_cast<uint8_t>(image.width);
    blt[1] = static_cast<uint8_t>(image.width >> 8);
    blt[2] = static_cast<uint8_t>(image.height);
    blt[3] = static_cast<uint8_t>(image.height >> 8);
    std::copy(quantized.pictures[0].begin(), quantized.pictures[0].end(), blt.begin() + 4);
    pal.assign(768, 0);
    std::copy(quantized.palette.begin(), quantized.palette.end(), pal.begin());
    return true;
}

}  // namespace zoemak
