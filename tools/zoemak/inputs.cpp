/*
 * Turns PNG, GIF and raw input into RGB frames, reads sizes, colours and numbered file names from
 * text, and spreads timed frames over evenly spaced records. The loaders report failure as false
 * with a message in `error`. GIF and raw input go through a FrameSource, which is opened, read
 * frame by frame in order, and closed even after an error. Frame durations, where zero or less
 * means one period of the frame rate, are what the record count and timeline are worked out from.
 */
#include "inputs.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/view.h"
#include "sources.h"
#include "video/format.h"

namespace zoe::zoemak {

std::string pictureSizeLimits() {
    return "1 to " + std::to_string(zoe::kMostWidth) + " wide and 1 to " +
           std::to_string(zoe::kMostHeight) + " high, at least " +
           std::to_string(zoe::kLeastPixels) + " pixels";
}

// Returns an empty string when the size fits, otherwise a message ready to show, to which loadPng
// adds the path.
std::string frameSizeProblem(int width, int height) {
    // A size no header field can hold is outside the limits as the largest
    // one it can.
    zoe::VideoHeader header;
    // Clamping comes before the narrowing cast because a 16-bit field would wrap: a width of 65856
    // would turn into 320 and could pass. Negative sizes become 0.
    header.width = static_cast<int16_t>(std::clamp(width, 0, zoe::kMostWidth + 1));
    header.height = static_cast<int16_t>(std::clamp(height, 0, zoe::kMostHeight + 1));
    header.frameCount = 1;
    if (zoe::headerWithinLimits(header)) return {};
    return "the frames are " + std::to_string(width) + " x " + std::to_string(height) +
           "; a video must be " + pictureSizeLimits() +
           ": scale it first, for instance with ffmpeg -vf scale=" +
           std::to_string(zoe::kMostWidth) + ":" + std::to_string(zoe::kMostHeight) +
           " (or scale=" + std::to_string(zoe::kWidestInBackground) +
           ":120 to play inside the TV background)";
}

bool loadPng(const std::string& path, RgbImage& image, const Rgb* transparent, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": not a readable PNG file (" + png.message + ")";
        png_image_free(&png);
        return false;
    }
    // The size is known once the PNG header is read, so an unsuitable picture is turned away
    // before its pixel buffer is allocated.
    const std::string problem =
        frameSizeProblem(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!problem.empty()) {
        error = path + ": " + problem;
        png_image_free(&png);
        return false;
    }
    // Asking for RGBA makes libpng convert any PNG colour type to four 8-bit channels. It has to
    // be set before PNG_IMAGE_SIZE, which computes the buffer from it.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        error = path + ": the PNG data is damaged (" + png.message + ")";
        png_image_free(&png);
        return false;
    }
    // `image` is first touched here, so a failed load leaves the caller's picture as it was.
    // png_image_finish_read has released the reader by now, so this path needs no png_image_free.
    image.width = static_cast<uint16_t>(png.width);
    image.height = static_cast<uint16_t>(png.height);
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgba[i * 4];
        uint8_t* q = &image.rgb[i * 3];
        // With a key colour given, pixels less than half opaque take it unblended, so that they
        // match it exactly.
        if (p[3] < 128 && transparent != nullptr) {
            q[0] = transparent->r;
            q[1] = transparent->g;
            q[2] = transparent->b;
        } else {
            // Other pixels are blended over black, with 127 added to round to nearest: 200 at
            // alpha 128 gives (25600 + 127) / 255 = 100, and alpha 255 leaves the value unchanged.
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
    // A row stride of 0 tells libpng that the rows are packed, so `image.rgb` must hold width *
    // height * 3 bytes.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
        error = path + ": cannot write the PNG file (" + png.message + ")";
        return false;
    }
    return true;
}

// expandPattern hands the text to snprintf as its format with a single int, so any other directive
// would read an argument that was not passed. "f%04d.png" and "100%%_%d" match; "f%s%d" and a
// plain name do not.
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
    // Numbering may begin at 0 or 1; a sequence that begins later gives an empty list.
    int n = std::filesystem::exists(nameFor(0)) ? 0 : 1;
    for (; n < 1000000; ++n) {
        std::string name = nameFor(n);
        // The first gap ends the sequence: with files 1, 2 and 4, only 1 and 2 are returned.
        if (!std::filesystem::exists(name)) break;
        names.push_back(std::move(name));
    }
    return names;
}

bool loadGif(const std::string& path, std::vector<TimedFrame>& frames, const Rgb* transparent,
             std::string& error) {
    FrameSource source;
    bool ok = openGif(source, path, transparent, error);
    // `ok` ends the loop at the first bad frame. Frames read before it stay in `frames`, which is
    // appended to and not cleared.
    for (size_t i = 0; ok && i < source.frames; ++i) {
        TimedFrame frame;
        ok = readFrame(source, frame.image, error);
        frame.seconds = source.seconds[i];
        if (ok) frames.push_back(std::move(frame));
    }
    closeSource(source);
    return ok;
}

bool readRawFrames(std::istream& in, int width, int height, std::vector<RgbImage>& frames,
                   std::string& error) {
    FrameSource source;
    bool ok = openRawStream(source, in, "the raw input", width, height, {}, error);
    for (size_t i = 0; ok && i < source.frames; ++i) {
        RgbImage frame;
        ok = readFrame(source, frame, error);
        if (ok) frames.push_back(std::move(frame));
    }
    // Reached on success and failure alike, so the source is closed on both.
    closeSource(source);
    return ok;
}

bool parseSize(const std::string& text, int* width, int* height) {
    // Five digits at most keep std::stoi from overflowing. The range is not checked: "0x0" parses,
    // and frameSizeProblem is the test for limits.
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
    // Three digits allow up to 999, so the range needs its own test; on failure `color` keeps its
    // value.
    if (r > 255 || g > 255 || b > 255) return false;
    *color = Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    return true;
}

double recordCount(const std::vector<double>& seconds, double frameRate, double recordRate) {
    // Written as !(x > 0), the tests also turn away NaN.
    if (seconds.empty() || !(frameRate > 0) || !(recordRate > 0)) return 0;
    double total = 0;
    for (const double s : seconds) total += s > 0 ? s : 1.0 / frameRate;
    // Even a very short input gets one record. Ten frames without durations at 25 fps last 0.4 s,
    // which at 15 records a second makes 6.
    return std::max(1.0, std::round(total * recordRate));
}

std::vector<uint32_t> recordTimeline(const std::vector<double>& seconds, double frameRate,
                                     double recordRate) {
    std::vector<uint32_t> timeline;
    if (seconds.empty() || !(frameRate > 0) || !(recordRate > 0)) return timeline;
    // starts[i] is the time at which frame i appears, and the extra last entry is the end of the
    // input.
    std::vector<double> starts(seconds.size() + 1, 0.0);
    for (size_t i = 0; i < seconds.size(); ++i)
        starts[i + 1] = starts[i] + (seconds[i] > 0 ? seconds[i] : 1.0 / frameRate);
    // Taking the number from recordCount keeps the timeline's length equal to the count a caller
    // gets there.
    const long long records = static_cast<long long>(recordCount(seconds, frameRate, recordRate));
    // Each record shows the frame on the screen at the middle of its slot, so
    // that every frame whose time holds a record's moment is shown, however
    // the frames' durations fall against the records.
    size_t frame = 0;
    for (long long j = 0; j < records; ++j) {
        // For durations 0.1, 0.1 and 0.2 at 10 records a second, the moments 0.05, 0.15, 0.25 and
        // 0.35 choose frames 0, 1, 2, 2. Time only grows, so `frame` never steps back, and it
        // stops at the last frame if rounding adds a record past the end.
        const double t = (static_cast<double>(j) + 0.5) / recordRate;
        while (frame + 1 < seconds.size() && starts[frame + 1] <= t) ++frame;
        timeline.push_back(static_cast<uint32_t>(frame));
    }
    return timeline;
}

}  // namespace zoe::zoemak
