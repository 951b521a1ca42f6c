// Helper of the window and sound tests: writes their fixture videos, plays
// the same keys over the headless platform to get the expected screen, DAC
// and file, and compares a screenshot of the window or the samples the
// audio device received with what they should be.
//
//   sdl_fixture still FILE            a silent 256 x 160 video of one picture
//   sdl_fixture sound FILE            a video of 4 frames with raw sound
//   sdl_fixture moving FILE           the same 4 frames without sound
//   sdl_fixture expect FILE KEYS OUT  play FILE headless with KEYS (characters;
//                                     Esc is added unless KEYS end in P or p);
//                                     writes OUT.rgb (the screen as the window
//                                     shows it, 320 x 200 RGB) and OUT.ztr
//   sdl_fixture compare OUT.rgb SHOT.ppm
//                                     the screenshot (binary PPM) shows OUT.rgb
//                                     at 4:3, letterboxed, enlarged sharply
//                                     then filtered linearly, pixel by pixel
//   sdl_fixture samples FILE RAW      RAW (the device's samples) holds FILE's
//                                     sound blocks in order, from the first
//   sdl_fixture icon PNG              prints PNG as X's _NET_WM_ICON holds an
//                                     icon: "W, H, " then each pixel's ARGB
//                                     word, top row first, in decimal
//
// Exit status 0 when the check holds, 1 when it does not, 2 on bad use.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>

#include "app/player.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/support/play_support.h"
#include "tests/support/ztr_writer.h"

namespace {

using zoe::fixture::Bytes;
constexpr int kW = zoe::platform::kScreenWidth;
constexpr int kH = zoe::platform::kScreenHeight;

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A palette of mid-range colours, so that brightening shows.
Bytes fixturePalette() {
    Bytes palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3] = static_cast<uint8_t>((i * 5) % 200);
        palette[i * 3 + 1] = static_cast<uint8_t>((i * 11) % 180);
        palette[i * 3 + 2] = static_cast<uint8_t>(40 + (i * 3) % 150);
    }
    return palette;
}

constexpr int16_t kStillW = 256;
constexpr int16_t kStillH = 160;

Bytes stillVideo() {
    Bytes pixels(static_cast<size_t>(kStillW) * kStillH);
    for (int y = 0; y < kStillH; ++y) {
        for (int x = 0; x < kStillW; ++x) {
            // Blocks of colour with single-pixel lines through them, so that
            // a picture off by one pixel or a blurred edge shows.
            uint8_t v = static_cast<uint8_t>((x / 16) + (y / 16) * 16);
            if (x % 16 == 5 || y % 16 == 9) v = static_cast<uint8_t>(255 - v);
            pixels[static_cast<size_t>(y) * kStillW + x] = v;
        }
    }
    auto header = zoe::fixture::makeHeader(kStillW, kStillH, 256);
    return zoe::fixture::videoFile(header, fixturePalette(), {zoe::fixture::keyFramePart(pixels)});
}

constexpr int kSoundFrames = 4;
constexpr uint16_t kSoundLength = 800;  // 15 frames a second at 12000 Hz
constexpr uint16_t kSoundRate = 12000;
constexpr int16_t kSoundW = 192;
constexpr int16_t kSoundH = 120;

// Block k's samples: a ramp of its own that never holds the silence value
// 0x80, so that the device's silence cannot be taken for samples.
Bytes soundBlock(int k) {
    Bytes samples(kSoundLength);
    for (int i = 0; i < kSoundLength; ++i) {
        int v = (k * 61 + i * 7) % 256;
        if (v == 0x80) v = 0x81;
        samples[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return samples;
}

Bytes fourFrames(bool withSound) {
    auto header = withSound
                      ? zoe::fixture::makeHeader(kSoundW, kSoundH, 256, 1, kSoundLength, kSoundRate)
                      : zoe::fixture::makeHeader(kSoundW, kSoundH, 256);
    std::vector<Bytes> records;
    for (int k = 0; k < kSoundFrames; ++k) {
        Bytes record = zoe::fixture::keyFramePart(
            zoe::fixture::pattern(static_cast<size_t>(kSoundW) * kSoundH, k * 40, 1 + k));
        if (withSound)
            record = zoe::fixture::join({record, zoe::fixture::rawSoundPart(soundBlock(k))});
        records.push_back(record);
    }
    return zoe::fixture::videoFile(header, fixturePalette(), records);
}

// The DAC's 6-bit value as the window shows it.
uint8_t shown(uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }

int expect(const std::string& file, const std::string& keys, const std::string& out) {
    const Bytes video = readAll(file);
    if (video.empty()) return 2;
    zoe::fixture::freshRun();
    zoe::headless::addFile("FIXTURE.ZTR", video);
    for (const char key : keys) zoe::headless::pushKey(static_cast<uint8_t>(key), 3);
    if (keys.empty() || (keys.back() != 'P' && keys.back() != 'p')) zoe::headless::pushKey(27, 3);
    const int status = zoe::fixture::playNamed("FIXTURE");
    const uint8_t* screen = zoe::headless::screen();
    const uint8_t* dac = zoe::headless::dac();
    Bytes rgb(static_cast<size_t>(kW) * kH * 3);
    for (int i = 0; i < kW * kH; ++i) {
        for (int c = 0; c < 3; ++c)
            rgb[static_cast<size_t>(i) * 3 + c] = shown(dac[screen[i] * 3 + c]);
    }
    if (!writeAll(out + ".rgb", rgb) ||
        !writeAll(out + ".ztr", zoe::headless::fileBytes("FIXTURE.ZTR")))
        return 2;
    return status == zoe::kExitNormal ? 0 : 1;
}

struct Area {
    int x, y, w, h;
};

// Where the 4:3 picture lies in a W x H window.
Area pictureArea(int w, int h) {
    Area a{};
    if (static_cast<long>(w) * 3 >= static_cast<long>(h) * 4) {
        a.h = h;
        a.w = h * 4 / 3;
    } else {
        a.w = w;
        a.h = w * 3 / 4;
    }
    a.x = (w - a.w) / 2;
    a.y = (h - a.h) / 2;
    return a;
}

// A binary PPM of 8-bit samples: its size and its pixels.
bool readPpm(const std::string& path, int* w, int* h, Bytes* pixels) {
    const Bytes file = readAll(path);
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < file.size() && (std::isspace(file[at]) != 0 || file[at] == '#')) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
    };
    auto number = [&] {
        skipSpace();
        long v = 0;
        while (at < file.size() && std::isdigit(file[at]) != 0 && v < 100000)
            v = v * 10 + (file[at++] - '0');
        return static_cast<int>(v);
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return false;
    at = 2;
    *w = number();
    *h = number();
    const int maxValue = number();
    ++at;  // the one white-space byte before the pixels
    if (maxValue != 255 || *w <= 0 || *h <= 0 || at > file.size()) return false;
    pixels->assign(file.begin() + static_cast<long>(at), file.end());
    return pixels->size() == static_cast<size_t>(*w) * *h * 3;
}

int compare(const std::string& expectedPath, const std::string& shotPath) {
    const Bytes expected = readAll(expectedPath);
    Bytes shot;
    int w = 0;
    int h = 0;
    if (!readPpm(shotPath, &w, &h, &shot)) {
        std::fprintf(stderr, "compare: %s is not a binary PPM\n", shotPath.c_str());
        return 2;
    }
    if (expected.size() != static_cast<size_t>(kW) * kH * 3 || w <= 0 || h <= 0 ||
        shot.size() != static_cast<size_t>(w) * h * 3) {
        std::fprintf(stderr, "compare: sizes %zu and %zu do not fit %d x %d\n", expected.size(),
                     shot.size(), w, h);
        return 2;
    }
    const Area a = pictureArea(w, h);
    // The picture as it should be: the screen enlarged k times with no
    // filtering (k the largest whole multiple that fits), then filtered
    // bilinearly to the 4:3 area, sampling at pixel centres.
    const int k = std::max(1, std::min(a.w / kW, a.h / kH));
    const int wideW = kW * k;
    const int wideH = kH * k;
    auto wide = [&](int x, int y, int c) {
        return expected[(static_cast<size_t>(y / k) * kW + x / k) * 3 + c];
    };
    auto reference = [&](int x, int y, int c) {
        const double u = std::clamp((x + 0.5) * wideW / a.w - 0.5, 0.0, wideW - 1.0);
        const double v = std::clamp((y + 0.5) * wideH / a.h - 0.5, 0.0, wideH - 1.0);
        const int x0 = static_cast<int>(u);
        const int y0 = static_cast<int>(v);
        const int x1 = std::min(x0 + 1, wideW - 1);
        const int y1 = std::min(y0 + 1, wideH - 1);
        const double fx = u - x0;
        const double fy = v - y0;
        const double top = wide(x0, y0, c) * (1 - fx) + wide(x1, y0, c) * fx;
        const double bottom = wide(x0, y1, c) * (1 - fx) + wide(x1, y1, c) * fx;
        return top * (1 - fy) + bottom * fy;
    };
    constexpr double kTolerance = 3;  // rounding of the filter's weights
    long bad = 0;
    auto pixel = [&](int x, int y) { return shot.data() + (static_cast<size_t>(y) * w + x) * 3; };
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const uint8_t* got = pixel(a.x + x, a.y + y);
            for (int c = 0; c < 3; ++c) {
                const double want = reference(x, y, c);
                if (std::abs(got[c] - want) > kTolerance) {
                    if (bad == 0) {
                        std::fprintf(
                            stderr,
                            "window pixel (%d, %d) (screen pixel near (%d, %d)): got %d %d %d, want %.0f %.0f %.0f\n",
                            a.x + x, a.y + y, x * kW / a.w, y * kH / a.h, got[0], got[1], got[2],
                            reference(x, y, 0), reference(x, y, 1), reference(x, y, 2));
                    }
                    ++bad;
                    break;
                }
            }
        }
    }
    // The bars around the picture are black.
    for (int y = 0; y < h; y += 7) {
        for (int x = 0; x < w; x += 7) {
            const bool inside = x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
            const uint8_t* got = pixel(x, y);
            if (!inside && (got[0] | got[1] | got[2]) != 0) {
                if (bad == 0) std::fprintf(stderr, "bar pixel (%d, %d) is not black\n", x, y);
                ++bad;
            }
        }
    }
    if (bad != 0) std::fprintf(stderr, "%ld pixels differ\n", bad);
    return bad == 0 ? 0 : 1;
}

int samples(const std::string& file, const std::string& rawPath) {
    const Bytes raw = readAll(rawPath);
    const Bytes video = readAll(file);
    if (video.empty()) return 2;
    Bytes cycle;
    for (int k = 0; k < kSoundFrames; ++k) {
        const Bytes block = soundBlock(k);
        cycle.insert(cycle.end(), block.begin(), block.end());
    }
    size_t i = 0;
    while (i < raw.size() && raw[i] == 0x80) ++i;  // the device's silence before the first block
    size_t matched = 0;
    while (i < raw.size() && raw[i] == cycle[matched % cycle.size()]) {
        ++i;
        ++matched;
    }
    // What follows the last block taken whole is silence, or the start of
    // the block that played when the program stopped.
    size_t tail = i;
    while (tail < raw.size() && raw[tail] == 0x80) ++tail;
    std::printf("%zu samples in order (%zu blocks), %zu bytes after them of which %zu silence\n",
                matched, matched / kSoundLength, raw.size() - i, tail - i);
    if (matched < cycle.size()) {
        std::fprintf(stderr,
                     "fewer than one pass of the %d blocks arrived in order (%zu samples)\n",
                     kSoundFrames, matched);
        return 1;
    }
    // Only silence may follow: a block cut short by the stop ends the samples.
    if (tail != raw.size()) {
        std::fprintf(stderr, "byte %zu is out of order\n", tail);
        return 1;
    }
    return 0;
}

int icon(const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    image.format = PNG_FORMAT_ARGB;
    std::vector<uint8_t> argb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr) == 0) return 2;
    std::printf("%u, %u", image.width, image.height);
    for (size_t i = 0; i + 3 < argb.size(); i += 4) {
        const uint32_t word = (uint32_t{argb[i]} << 24) | (uint32_t{argb[i + 1]} << 16) |
                              (uint32_t{argb[i + 2]} << 8) | argb[i + 3];
        std::printf(", %u", word);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "still" && argc == 3) return writeAll(argv[2], stillVideo()) ? 0 : 2;
    if (command == "sound" && argc == 3) return writeAll(argv[2], fourFrames(true)) ? 0 : 2;
    if (command == "moving" && argc == 3) return writeAll(argv[2], fourFrames(false)) ? 0 : 2;
    if (command == "expect" && argc == 5) return expect(argv[2], argv[3], argv[4]);
    if (command == "compare" && argc == 4) return compare(argv[2], argv[3]);
    if (command == "samples" && argc == 4) return samples(argv[2], argv[3]);
    if (command == "icon" && argc == 3) return icon(argv[2]);
    std::fprintf(stderr, "usage: sdl_fixture still|sound|moving|expect|compare|samples|icon ...\n");
    return 2;
}
