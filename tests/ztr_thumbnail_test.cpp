// ztr thumbnail: the step it shows, the picture's size and pixels against
// the player's own screen through the DAC, the background, and the files it
// refuses.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/dac.h"
#include "cli.h"
#include "play.h"
#include "support/ztr_writer.h"
#include "tests/support/sanitizers.h"
#include "tests/support/shell_script.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zoe;
using namespace zoe::fixture;

namespace {

using zoe::test::TempDir;
using zoe::test::writeFile;


int run(std::vector<std::string> args, std::string* err = nullptr) {
    args.insert(args.begin(), "ztr");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    const int status = ztr::runZtr(static_cast<int>(argv.size()), argv.data(), o, e, false);
    EXPECT_EQ(o.str(), "");
    if (err) *err = e.str();
    return status;
}

struct Rgb {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // three bytes each
};

Rgb readRgbPng(const std::string& path) {
    Rgb out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path << ": " << image.message;
        return out;
    }
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        << image.message;
    return out;
}

// The player's screen after `step` + 1 steps, every step drawn, through the
// DAC: three bytes for each of its 320 x 200 pixels.
std::vector<uint8_t> playerScreen(const std::string& path, int64_t step,
                                  const std::string& background = "") {
    ztr::PlayOptions options;
    options.steps = step + 1;
    options.background = background;
    std::vector<uint8_t> rgb;
    std::string error;
    EXPECT_TRUE(ztr::playVideo(
        path, options,
        [&](const ztr::StepView& v) {
            if (v.step != step) return true;
            for (int i = 0; i < 64000; ++i)
                for (int c = 0; c < 3; ++c) rgb.push_back(dacShown(v.dac[v.screen[i] * 3 + c]));
            return true;
        },
        nullptr, &error))
        << error;
    return rgb;
}

// At -s 1600 the thumbnail is 1600 x 1200: each screen pixel a block of 5 x 6.
void expectBlocks(const Rgb& png, const std::vector<uint8_t>& screen) {
    ASSERT_EQ(png.width, 1600u);
    ASSERT_EQ(png.height, 1200u);
    ASSERT_EQ(screen.size(), 64000u * 3);
    for (uint32_t y = 0; y < 1200; ++y)
        for (uint32_t x = 0; x < 1600; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(png.pixels[(y * 1600 + x) * 3 + c],
                          screen[((y / 6) * 320 + x / 5) * 3 + c])
                    << "at " << x << ", " << y;
}

Bytes palette16() {
    std::mt19937 random(3);
    Bytes out(3 * 16);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

Bytes noisy(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    uint8_t colour = 0;
    for (size_t i = 0; i < n; ++i) {
        if (random() % 7 == 0) colour = static_cast<uint8_t>(random() % 16);
        out[i] = colour;
    }
    return out;
}

// A key frame whose codes stop short of its length: refused, with its first
// pixels unpacked into the frame buffer.
Bytes refusedKeyFrame() { return Bytes{1, 0, 6, 0, 32, 0, 2, 0, 0x87, 7}; }

TEST(ZtrThumbnail, ShowsTheFirstStepNotFlatFromATenthOnElseTheFirst) {
    const size_t n = 320 * 200;
    const Bytes p = noisy(n, 1), q = noisy(n, 2), r = noisy(n, 3);
    const Bytes flatA(n, 4), flatB(n, 5);
    // Indices 1 and 2 differ, but their colours narrow to the same DAC values.
    Bytes pal = palette16();
    const Bytes same = {100, 150, 200, 101, 151, 203};
    std::copy(same.begin(), same.end(), pal.begin() + 3);
    Bytes twoIndices(n);
    for (size_t i = 0; i < n; ++i) twoIndices[i] = static_cast<uint8_t>(1 + i / 7 % 2);
    Bytes p1 = p, p2 = p, p3 = p;
    for (size_t i = 0; i < n; i += 3) p1[i] = static_cast<uint8_t>(p[i] ^ 1);
    for (size_t i = 1; i < n; i += 5) p2[i] = static_cast<uint8_t>(p1[i] ^ 2);
    for (size_t i = 0; i < n; i += 320) p3[i] = 9;
    const Bytes none = noChangePart();
    auto plain = [](const Bytes& a, const Bytes& b) {
        return changePart(plainChange(a, b), MaskForm::Packed, ChangeForm::Packed);
    };
    auto rows = [](const Bytes& a, const Bytes& b) {
        return changePart(rowCopyChange(a, b, 320), MaskForm::Packed, ChangeForm::Packed, true);
    };
    struct Case {
        const char* what;
        std::vector<Bytes> records;  // padded with no-change records to `count`
        int64_t step;                // the step shown
        size_t count = 20;
    };
    const Case cases[] = {
        {"the tenth step flat, a later one not",
         {keyFramePart(p), keyFramePart(flatA), keyFramePart(flatA), none, keyFramePart(flatB),
          keyFramePart(q)},
         5},
        {"the tenth step, not one before it",
         {keyFramePart(flatA), keyFramePart(r), keyFramePart(q)},
         2},
        {"flat through the DAC though two indices",
         {keyFramePart(p), none, keyFramePart(twoIndices), none, keyFramePart(q)},
         4},
        {"only flat steps: the first", {keyFramePart(flatA), none, keyFramePart(flatB)}, 0},
        {"flat from the tenth on: the first",
         {keyFramePart(p), keyFramePart(q), keyFramePart(flatA)},
         0},
        // Steps 1 to 5 are decoded undrawn: the changes drawn straight onto
        // the screen, and the row copy onto the frame buffer they never
        // reached, show as the player shows them.
        {"changes drawn straight onto the screen on the way",
         {keyFramePart(flatA), keyFramePart(p), plain(p, p1), none, plain(p1, p2), rows(p, p3)},
         6,
         60},
        {"a key frame refused on the way",
         {keyFramePart(flatA), keyFramePart(p), keyFramePart(q), refusedKeyFrame(), none},
         4,
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("step");
        std::vector<Bytes> records = c.records;
        records.resize(c.count, none);
        const std::string video = dir.file("CLIP.ZTR");
        writeFile(video, videoFile(makeHeader(320, 200, 16), pal, records));
        std::string err;
        ASSERT_EQ(run({"thumbnail", "-s", "1600", video, dir.file("t.png")}, &err), 0) << err;
        EXPECT_EQ(err, "");
        expectBlocks(readRgbPng(dir.file("t.png")), playerScreen(video, c.step));
    }
}

TEST(ZtrThumbnail, IsTheWholeScreenAt4To3InsideTheSize) {
    struct Case {
        int16_t width, height;
    };
    const Case shapes[] = {{320, 200}, {96, 40}, {200, 120}, {8, 1}};
    struct Size {
        const char* option;  // "" for the default
        uint32_t width, height;
    };
    const Size sizes[] = {{"", 128, 96},     {"16", 16, 12},    {"100", 100, 75},
                          {"255", 255, 191}, {"256", 256, 192}, {"2048", 2048, 1536}};
    TempDir dir("size");
    for (const Case& shape : shapes) {
        const std::string video = dir.file("V.ZTR");
        writeFile(video, videoFile(makeHeader(shape.width, shape.height, 16), palette16(),
                                   {keyFramePart(noisy(shape.width * shape.height, 6))}));
        for (const Size& size : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << shape.width << " x " << shape.height << " at -s " << size.option);
            std::vector<std::string> args{"thumbnail", video, dir.file("t.png")};
            if (size.option[0]) args.insert(args.begin() + 1, {"-s", size.option});
            std::string err;
            ASSERT_EQ(run(args, &err), 0) << err;
            const Rgb png = readRgbPng(dir.file("t.png"));
            EXPECT_EQ(png.width, size.width);
            EXPECT_EQ(png.height, size.height);
        }
    }
}

TEST(ZtrThumbnail, AShrunkPictureIsTheAreaAverageOfTheScreen) {
    TempDir dir("shrunk");
    const std::string video = dir.file("V.ZTR");
    writeFile(video,
              videoFile(makeHeader(320, 200, 16), palette16(), {keyFramePart(noisy(64000, 8))}));
    const std::vector<uint8_t> screen = playerScreen(video, 0);
    for (const int size : {128, 160, 301}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(run({"thumbnail", "-s", std::to_string(size), video, dir.file("t.png")}), 0);
        const Rgb png = readRgbPng(dir.file("t.png"));
        ASSERT_EQ(png.width, static_cast<uint32_t>(size));
        // Each pixel covers (320 / width) x (200 / height) screen pixels,
        // parts of those on its edges.
        const double sx = 320.0 / png.width, sy = 200.0 / png.height;
        for (uint32_t y = 0; y < png.height; ++y) {
            for (uint32_t x = 0; x < png.width; ++x) {
                double sum[3] = {0, 0, 0};
                for (int j = static_cast<int>(y * sy); j < 200 && j < (y + 1) * sy; ++j) {
                    const double h = std::min((y + 1) * sy, j + 1.0) - std::max(y * sy, 1.0 * j);
                    for (int i = static_cast<int>(x * sx); i < 320 && i < (x + 1) * sx; ++i) {
                        const double w =
                            std::min((x + 1) * sx, i + 1.0) - std::max(x * sx, 1.0 * i);
                        for (int c = 0; c < 3; ++c) sum[c] += w * h * screen[(j * 320 + i) * 3 + c];
                    }
                }
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(
                        std::abs(png.pixels[(y * png.width + x) * 3 + c] - sum[c] / (sx * sy)),
                        0.5 + 1e-6)
                        << "at " << x << ", " << y;
            }
        }
    }
}

// The background files, TV.BLT with `extraBytes` past its picture, TV.PAL
// with `paletteBytes` (none when 0).
void writeBackground(const fs::path& dir, size_t extraBytes, size_t paletteBytes) {
    Bytes pixels(64000);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i / 320 + i % 320 / 7) % 16);
    Bytes blt = pictureFile(320, 200, pixels);
    blt.resize(blt.size() + extraBytes, 0);
    writeFile((dir / "tv.blt").string(), blt);
    if (paletteBytes == 0) return;
    Bytes pal(paletteBytes);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i * 37);
    writeFile((dir / "TV.PAL").string(), pal);
}

TEST(ZtrThumbnail, ShowsTheBackgroundWhenItsFilesAreBesideTheVideo) {
    struct Case {
        const char* what;
        bool files;
        size_t extraBytes;    // TV.BLT's bytes past the whole-screen picture
        size_t paletteBytes;  // TV.PAL's, none when 0
        bool shown;
    };
    const Case cases[] = {{"beside the video, in any case", true, 0, 768, true},
                          {"not there", false, 0, 768, false},
                          {"TV.BLT without TV.PAL", true, 0, 0, true},
                          {"a TV.BLT larger than the screen's picture", true, 1, 768, false},
                          {"a TV.PAL larger than that", true, 0, 64005, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("background");
        if (c.files) writeBackground(dir.path, c.extraBytes, c.paletteBytes);
        const std::string video = dir.file("SMALL.ZTR");
        writeFile(video, videoFile(makeHeader(96, 40, 16), palette16(),
                                   {keyFramePart(noisy(96 * 40, 9))}));
        ASSERT_EQ(run({"thumbnail", "-s", "1600", video, dir.file("t.png")}), 0);
        const std::vector<uint8_t> want = playerScreen(video, 0, c.shown ? dir.path.string() : "");
        // The background, when shown, changes the screen.
        EXPECT_EQ(want != playerScreen(video, 0), c.shown);
        expectBlocks(readRgbPng(dir.file("t.png")), want);
    }
}

TEST(ZtrThumbnail, AFileThePlayerCannotOpenGivesStatus1AndNoPicture) {
    const Bytes good = videoFile(makeHeader(16, 8, 4), Bytes(12, 9), {keyFramePart(Bytes(128, 1))});
    const Bytes wide =
        videoFile(makeHeader(321, 8, 4), Bytes(12, 9), {keyFramePart(Bytes(128 * 20, 1))});
    struct Case {
        const char* what;
        const char* name;  // "" for none written
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"missing", "", {}, "no such file"},
        {"not a video", "V.ZTR", {'h', 'e', 'l', 'l', 'o', '\n'}, "cannot open it"},
        {"a header outside the limits", "V.ZTR", wide, "cannot open it"},
        {"cut inside its palette", "V.ZTR", Bytes(good.begin(), good.begin() + 30),
         "cannot open it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("fails");
        if (c.name[0]) writeFile(dir.file(c.name), c.bytes);
        std::string err;
        EXPECT_EQ(run({"thumbnail", dir.file("V.ZTR"), dir.file("t.png")}, &err), 1);
        EXPECT_EQ(err.rfind("ztr: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Nothing written, not even a temporary.
        EXPECT_EQ(dir.names(),
                  c.name[0] ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    }

    // A PNG that cannot be written leaves nothing either; the video as its
    // own output is refused as a usage error, the video untouched.
    TempDir dir("output");
    writeFile(dir.file("V.ZTR"), good);
    std::string err;
    EXPECT_EQ(run({"thumbnail", dir.file("V.ZTR"), dir.file("no/t.png")}, &err), 1);
    EXPECT_NE(err.find("cannot create"), std::string::npos) << err;
    EXPECT_EQ(run({"thumbnail", dir.file("V.ZTR"), dir.file("V.ZTR")}, &err), 2);
    EXPECT_NE(err.find("would replace the input"), std::string::npos) << err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"V.ZTR"});
    std::ifstream in(dir.file("V.ZTR"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), good);
}

TEST(ZtrThumbnail, ASizeOutOfRangeIsAUsageError) {
    TempDir dir("usage");
    writeFile(dir.file("V.ZTR"),
              videoFile(makeHeader(16, 8, 4), Bytes(12, 9), {keyFramePart(Bytes(128, 1))}));
    for (const char* size : {"15", "2049", "0", "-128", "12x", ""}) {
        SCOPED_TRACE(size);
        std::string err;
        EXPECT_EQ(run({"thumbnail", "-s", size, dir.file("V.ZTR"), dir.file("t.png")}, &err), 2);
        EXPECT_EQ(err.rfind("ztr: ", 0), 0u) << err;
        EXPECT_NE(err.find("see ztr --help"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir.file("t.png")));
    }
}

TEST(ZtrThumbnail, LimitsEndWithAMessageAndLeaveNothing) {
    TempDir dir("limits");
    writeFile(dir.file("V.ZTR"),
              videoFile(makeHeader(320, 200, 16), palette16(), {keyFramePart(noisy(64000, 10))}));
    auto run = [&](const std::string& script, std::string* err) {
        return zoe::test::runScript(dir.path, ZTR_COMMAND, script, err);
    };
    // The file-size signal is ignored by ztr itself: a write past the limit
    // fails with "file too large".
    std::string err;
    const int status = run("ulimit -f 1; \"$Z\" thumbnail -s 512 V.ZTR t.png", &err);
    if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(err, "ztr: cannot write t.png: file too large\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"V.ZTR"});

    if (zoe::test::kAddressSanitizer) return;  // it reserves its own address space
    // From a limit the largest thumbnail is made under down to one the
    // program cannot even be loaded under: each ends in the PNG, or in one
    // line with nothing left. The scan starts 32 MB above the least limit
    // under which `ztr --version` loads, which the libraries ztr is linked
    // with set.
    const int loads = zoe::test::leastAddressSpaceToLoad(dir.path, ZTR_COMMAND);
    if (loads == -1) GTEST_SKIP() << "no shell to run ztr in";
    bool failedWithItsMessage = false;
    for (int kilobytes = loads + 32768; kilobytes > 2048; kilobytes -= 2048) {
        SCOPED_TRACE(kilobytes);
        const int limited =
            run("ulimit -v " + std::to_string(kilobytes) + "; \"$Z\" thumbnail -s 2048 V.ZTR t.png",
                &err);
        if (limited == 127) break;  // the loader's own failure: ztr never ran
        if (limited == 0) {
            EXPECT_EQ(readRgbPng(dir.file("t.png")).width, 2048u);
            fs::remove(dir.file("t.png"));
        } else {
            EXPECT_EQ(limited, 1) << err;
            EXPECT_EQ(err.rfind("ztr: ", 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            failedWithItsMessage = true;
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"V.ZTR"});
    }
    EXPECT_TRUE(failedWithItsMessage);
}

}  // namespace
