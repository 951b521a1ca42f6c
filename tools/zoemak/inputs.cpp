#include "inputs.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace zoemak {

namespace {
std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}
// The most pixels one GIF frame may declare. A frame is clipped to the
// canvas (at most 320 x 200), so this only keeps a damaged or hostile file
// from making the reader set aside gigabytes for a frame it never shows.
constexpr long kMaxGifFramePixels = 1L << 22;

// Reads every record of an open GIF as giflib's own slurp does, but checks
// each frame's declared size before its pixels are allocated. On failure
// `damage` says why; what was read stays with the file and is released when
// it is closed.
bool readGifFrames(GifFileType* gif, std::string& damage) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) break;
            SavedImage& image = gif->SavedImages[gif->ImageCount - 1];
            const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
            if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMaxGifFramePixels) {
                damage = "frame " + std::to_string(gif->ImageCount - 1) + " declares " +
                         std::to_string(w) + " x " + std::to_string(h) + " pixels";
                return false;
            }
            // giflib releases the pixels with free() when the file is closed.
            image.RasterBits = static_cast<GifByteType*>(std::malloc(static_cast<size_t>(w) * h));
            if (image.RasterBits == nullptr) {
                damage = "no memory for frame " + std::to_string(gif->ImageCount - 1);
                return false;
            }
            bool linesRead = true;
            if (image.ImageDesc.Interlace) {
                // Rows come in four passes: every 8th from 0, every 8th from
                // 4, every 4th from 2, every 2nd from 1.
                static constexpr int kStart[4] = {0, 4, 2, 1};
                static constexpr int kStep[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4 && linesRead; ++pass)
                    for (int y = kStart[pass]; y < h && linesRead; y += kStep[pass])
                        linesRead = DGifGetLine(gif, image.RasterBits + static_cast<size_t>(y) * w, w) != GIF_ERROR;
            } else {
                linesRead = DGifGetLine(gif, image.RasterBits, w * h) != GIF_ERROR;
            }
            if (!linesRead) break;
            // The extension blocks read since the last frame belong to this one.
            image.ExtensionBlocks = gif->ExtensionBlocks;
            image.ExtensionBlockCount = gif->ExtensionBlockCount;
            gif->ExtensionBlocks = nullptr;
            gif->ExtensionBlockCount = 0;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif, &function, &data) == GIF_ERROR) break;
            bool ok = true;
            if (data != nullptr)
                ok = GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks, function,
                                          data[0], &data[1]) != GIF_ERROR;
            while (ok) {
                if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) {
                    ok = false;
                    break;
                }
                if (data == nullptr) break;
                ok = GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks,
                                          CONTINUE_EXT_FUNC_CODE, data[0], &data[1]) != GIF_ERROR;
            }
            if (!ok) break;
        }
    } while (type != TERMINATE_RECORD_TYPE);
    if (type == TERMINATE_RECORD_TYPE) return true;
    damage = std::string("the GIF data is damaged (") + gifError(gif->Error) + ")";
    return false;
}

}  // namespace

std::string frameSizeProblem(int width, int height) {
    if (width >= 1 && width <= 320 && height >= 1 && height <= 200 && width * height >= 8) return {};
    return "the frames are " + std::to_string(width) + " x " + std::to_string(height) +
           "; a video must be 1 to 320 wide and 1 to 200 high, at least 8 pixels: scale it first, "
           "for instance with ffmpeg -vf scale=320:200 (or scale=160:120 to play inside the TV "
           "background)";
}

bool loadPng(const std::string& path, RgbImage& image, const Rgb* transparent, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": not a readable PNG file (" + png.message + ")";
        png_image_free(&png);
        return false;
    }
    const std::string problem = frameSizeProblem(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!problem.empty()) {
        error = path + ": " + problem;
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        error = path + ": the PNG data is damaged (" + png.message + ")";
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<uint16_t>(png.width);
    image.height = static_cast<uint16_t>(png.height);
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgba[i * 4];
        uint8_t* q = &image.rgb[i * 3];
        if (p[3] < 128 && transparent != nullptr) {
            q[0] = transparent->r;
            q[1] = transparent->g;
            q[2] = transparent->b;
        } else {
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        }
    }
    return true;
}

bool savePng(const std::string& path, const RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        error = path + ": cannot write the PNG file (" + png.message + ")";
        return false;
    }
    return true;
}

bool isPattern(const std::string& input) {
    // Exactly one number directive; any other per cent sign doubled.
    static const std::regex pattern("([^%]|%%)*%0?[0-9]{0,3}d([^%]|%%)*");
    return std::regex_match(input, pattern);
}

std::vector<std::string> expandPattern(const std::string& pattern) {
    std::vector<std::string> names;
    if (!isPattern(pattern)) return names;
    auto nameFor = [&](int n) {
        char buffer[4096];
        std::snprintf(buffer, sizeof buffer, pattern.c_str(), n);
        return std::string(buffer);
    };
    int n = std::filesystem::exists(nameFor(0)) ? 0 : 1;
    for (; n < 1000000; ++n) {
        std::string name = nameFor(n);
        if (!std::filesystem::exists(name)) break;
        names.push_back(std::move(name));
    }
    return names;
}

bool loadGif(const std::string& path, std::vector<TimedFrame>& frames, const Rgb* transparent,
             std::string& error) {
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) {
        error = path + ": not a readable GIF file (" + gifError(code) + ")";
        return false;
    }
    auto fail = [&](const std::string& message) {
        error = path + ": " + message;
        int closeCode = 0;
        DGifCloseFile(gif, &closeCode);
        return false;
    };
    // The canvas size is known once the file is open: refuse a canvas no
    // video can hold before any frame is read.
    const int width = gif->SWidth, height = gif->SHeight;
    const std::string problem = frameSizeProblem(width, height);
    if (!problem.empty()) return fail(problem);
    std::string damage;
    if (!readGifFrames(gif, damage)) return fail(damage);
    if (gif->ImageCount < 1) return fail("the GIF holds no frames");

    const Rgb clear = transparent != nullptr ? *transparent : Rgb{};
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * height * 3);
    auto clearRect = [&](int left, int top, int w, int h) {
        for (int y = std::max(top, 0); y < std::min(top + h, height); ++y)
            for (int x = std::max(left, 0); x < std::min(left + w, width); ++x) {
                uint8_t* q = &canvas[(static_cast<size_t>(y) * width + x) * 3];
                q[0] = clear.r;
                q[1] = clear.g;
                q[2] = clear.b;
            }
    };
    clearRect(0, 0, width, height);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        control.DelayTime = 0;
        DGifSavedExtensionToGCB(gif, i, &control);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (map == nullptr) return fail("frame " + std::to_string(i) + " has no colour table");
        const std::vector<uint8_t> before = canvas;
        const GifImageDesc& d = image.ImageDesc;
        if (d.Width < 0 || d.Height < 0 || image.RasterBits == nullptr)
            return fail("frame " + std::to_string(i) + " is damaged");
        for (int y = 0; y < d.Height; ++y) {
            const int cy = d.Top + y;
            if (cy < 0 || cy >= height) continue;
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x;
                if (cx < 0 || cx >= width) continue;
                const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
                if (index == control.TransparentColor || index >= map->ColorCount) continue;
                uint8_t* q = &canvas[(static_cast<size_t>(cy) * width + cx) * 3];
                q[0] = map->Colors[index].Red;
                q[1] = map->Colors[index].Green;
                q[2] = map->Colors[index].Blue;
            }
        }
        TimedFrame frame;
        frame.image.width = static_cast<uint16_t>(width);
        frame.image.height = static_cast<uint16_t>(height);
        frame.image.rgb = canvas;
        frame.seconds = (control.DelayTime < 2 ? 10 : control.DelayTime) / 100.0;
        frames.push_back(std::move(frame));
        if (control.DisposalMode == DISPOSE_BACKGROUND) clearRect(d.Left, d.Top, d.Width, d.Height);
        else if (control.DisposalMode == DISPOSE_PREVIOUS) canvas = before;
    }
    int closeCode = 0;
    DGifCloseFile(gif, &closeCode);
    return true;
}

bool readRawFrames(std::istream& in, int width, int height, std::vector<RgbImage>& frames,
                   std::string& error) {
    const std::string problem = frameSizeProblem(width, height);
    if (!problem.empty()) {
        error = "--raw: " + problem;
        return false;
    }
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    for (;;) {
        RgbImage frame;
        frame.width = static_cast<uint16_t>(width);
        frame.height = static_cast<uint16_t>(height);
        frame.rgb.resize(bytes);
        in.read(reinterpret_cast<char*>(frame.rgb.data()), static_cast<std::streamsize>(bytes));
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        if (got < bytes) {
            error = "the raw input ends inside frame " + std::to_string(frames.size()) + " (" +
                    std::to_string(got) + " of " + std::to_string(bytes) + " bytes); is --raw " +
                    std::to_string(width) + "x" + std::to_string(height) + " the size of the frames?";
            return false;
        }
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) {
        error = "the raw input holds no frame";
        return false;
    }
    return true;
}

bool parseSize(const std::string& text, int* width, int* height) {
    static const std::regex size("([0-9]{1,5})[xX]([0-9]{1,5})");
    std::smatch m;
    if (!std::regex_match(text, m, size)) return false;
    *width = std::stoi(m[1]);
    *height = std::stoi(m[2]);
    return true;
}

bool parseColor(const std::string& text, Rgb* color) {
    static const std::regex rgb(" *([0-9]{1,3}) *, *([0-9]{1,3}) *, *([0-9]{1,3}) *");
    std::smatch m;
    if (!std::regex_match(text, m, rgb)) return false;
    const int r = std::stoi(m[1]), g = std::stoi(m[2]), b = std::stoi(m[3]);
    if (r > 255 || g > 255 || b > 255) return false;
    *color = Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    return true;
}

std::vector<uint32_t> recordTimeline(const std::vector<double>& seconds, double frameRate,
                                     double recordRate) {
    std::vector<uint32_t> timeline;
    if (seconds.empty() || !(frameRate > 0) || !(recordRate > 0)) return timeline;
    std::vector<double> starts(seconds.size() + 1, 0.0);
    for (size_t i = 0; i < seconds.size(); ++i)
        starts[i + 1] = starts[i] + (seconds[i] > 0 ? seconds[i] : 1.0 / frameRate);
    const double total = starts.back();
    const long long records = std::max(1LL, std::llround(total * recordRate));
    // Each record shows the frame on the screen at the middle of its slot, so
    // that every frame whose time holds a record's moment is shown, however
    // the frames' durations fall against the records.
    size_t frame = 0;
    for (long long j = 0; j < records; ++j) {
        const double t = (static_cast<double>(j) + 0.5) / recordRate;
        while (frame + 1 < seconds.size() && starts[frame + 1] <= t) ++frame;
        timeline.push_back(static_cast<uint32_t>(frame));
    }
    return timeline;
}

}  // namespace zoemak
