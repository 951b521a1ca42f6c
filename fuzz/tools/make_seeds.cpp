// Writes the seed inputs of the whole-program fuzz targets into
// fuzz/corpus/<target>/: small videos built record by record (every record
// kind, mask and change-byte form, raw and packed sound, a transparent
// colour, a wide picture), the background files, and small PNG, GIF, WAV
// and raw inputs for the compressor. Run from the build: make_fuzz_seeds DIR
// (DIR is fuzz/corpus). The seeds are kept in the repository; run it again
// only when the seed set is to change.
#include <gif_lib.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/tools/pattern.h"
#include "inputs.h"
#include "tests/support/ztr_writer.h"

namespace {

using namespace zoe;
using namespace zoe::fixture;
using zoe::fuzzing::pattern;
namespace fs = std::filesystem;

fs::path root;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes readBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes palette(int colors) { return pattern(static_cast<size_t>(colors) * 3, 5, 29); }

// Key frame, plain change (raw mask, raw bytes), row copy (packed mask,
// packed bytes), no change, plain change without change bytes, key frame
// after the row-copy word.
Bytes allKinds() {
    const uint16_t w = 16, h = 4;
    const Bytes a = pattern(w * h, 1, 3, 16), b = pattern(w * h, 2, 5, 16);
    Bytes c = b;
    for (size_t i = w; i < c.size(); ++i) c[i] = c[i - w];
    c[3] = 9;
    Bytes d = c;
    return videoFile(
        makeHeader(w, h, 16), palette(16),
        {keyFramePart(a), changePart(plainChange(a, b), MaskForm::Raw, ChangeForm::Raw),
         changePart(rowCopyChange(b, c, w), MaskForm::Packed, ChangeForm::Packed, true),
         noChangePart(), changePart(plainChange(c, d), MaskForm::Packed, ChangeForm::Absent),
         keyFramePart(b, true)});
}

Bytes packedSound() {
    const uint16_t w = 40, h = 24, samples = 64;
    const Bytes a = pattern(w * h, 0, 1, 32), b = pattern(w * h, 7, 3, 32);
    const Bytes tone = pattern(samples, 100, 9, 64);
    const Bytes sound = packedSoundPart(packSound(tone));
    return videoFile(
        makeHeader(w, h, 32, 2, samples, 8000), palette(32),
        {join({keyFramePart(a), sound}),
         join({changePart(plainChange(a, b), MaskForm::Packed, ChangeForm::Raw), sound}),
         join({noChangePart(), sound})});
}

Bytes rawSoundTransparent() {
    const uint16_t w = 8, h = 2, samples = 20;
    const Bytes a = pattern(w * h, 0, 1, 4), b = pattern(w * h, 1, 1, 4);
    const Bytes tone = pattern(samples, 120, 1);
    return videoFile(makeHeader(w, h, 4, 1, samples, 11025, 3), palette(4),
                     {join({keyFramePart(a), rawSoundPart(tone)}),
                      join({changePart(plainChange(a, b), MaskForm::Raw, ChangeForm::Packed),
                            rawSoundPart(tone)})});
}

Bytes wide() {
    const uint16_t w = 200, h = 6;
    const Bytes a = pattern(w * h, 3, 7, 64), b = pattern(w * h, 3, 11, 64);
    return videoFile(
        makeHeader(w, h, 64), palette(64),
        {keyFramePart(a), changePart(plainChange(a, b), MaskForm::Packed, ChangeForm::Packed)});
}

// The control bytes of the player target: flags, steps, zoom, x, y, keys,
// delays and pages, failure and tiles, queue answers and the write-back.
Bytes control(uint8_t flags, uint8_t steps, uint16_t zoom, uint16_t x, uint16_t y, uint8_t keys,
              uint8_t delays, uint8_t tiles, uint8_t answers) {
    return {flags,
            steps,
            static_cast<uint8_t>((zoom - 4) & 0xFF),
            static_cast<uint8_t>((zoom - 4) >> 8),
            static_cast<uint8_t>(x),
            static_cast<uint8_t>(x >> 8),
            static_cast<uint8_t>(y),
            static_cast<uint8_t>(y >> 8),
            keys,
            delays,
            tiles,
            answers};
}

void playerSeeds() {
    struct Seed {
        const char* name;
        Bytes control;
        Bytes video;
    };
    const Seed seeds[] = {
        {"kinds-steps-ems", control(0x01, 13, 128, 30, 40, 0x54, 0x0A, 0x00, 0x04), allKinds()},
        {"kinds-whole-tv", control(0x0E, 20, 128, 0, 0, 0x32, 0x11, 0x10, 0x05), allKinds()},
        {"sound-zoom-tiled", control(0x83, 9, 200, 1250, 700, 0x45, 0x09, 0x60, 0x01),
         packedSound()},
        {"sound-whole-keys", control(0x0B, 12, 128, 0, 0, 0x23, 0x1A, 0x00, 0x06), packedSound()},
        {"raw-sound-tv", control(0x17, 6, 64, 900, 600, 0x67, 0x03, 0x00, 0x02),
         rawSoundTransparent()},
        {"wide-fewpages", control(0x29, 5, 128, 0, 0, 0x22, 0xC1, 0x20, 0x04), wide()},
        {"wide-fail", control(0x40, 4, 512, 1000, 500, 0x00, 0x00, 0x05, 0x00), wide()},
    };
    for (const Seed& s : seeds) write("player_fuzz", s.name, join({s.control, s.video}));
}

void ztrSeeds() {
    write("ztr_fuzz", "kinds", allKinds());
    write("ztr_fuzz", "packed-sound", packedSound());
    write("ztr_fuzz", "raw-sound", rawSoundTransparent());
    write("ztr_fuzz", "wide", wide());
}

// The background target: two bytes say how long TV.BLT is, a flag byte which
// files exist; the rest is TV.BLT then TV.PAL.
void backgroundSeeds() {
    const Bytes full = pictureFile(320, 200, pattern(64000, 0, 1, 16));
    const Bytes small = pictureFile(40, 30, pattern(1200, 4, 3, 16));
    const Bytes big = pictureFile(400, 3, pattern(1200, 1, 1, 16));
    auto seed = [](const Bytes& picture, const Bytes& pal, uint8_t flags) {
        const auto n = static_cast<uint16_t>(picture.size());
        return join(
            {Bytes{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), flags}, picture, pal});
    };
    write("background_fuzz", "small-full-palette", seed(small, pattern(768, 3, 7), 0x03));
    write("background_fuzz", "wider-than-screen", seed(big, pattern(300, 3, 7), 0x03));
    write("background_fuzz", "short-palette", seed(small, pattern(7, 3, 7), 0x07));
    write("background_fuzz", "no-palette", seed(small, {}, 0x01));
    write("background_fuzz", "full-screen", seed(full, pattern(768, 9, 5), 0x03));
}

void pngSeeds(const fs::path& scratch) {
    zoe::zoemak::RgbImage image;
    image.width = 6;
    image.height = 4;
    image.rgb = pattern(6 * 4 * 3, 10, 40);
    std::string error;
    if (!zoe::zoemak::savePng((scratch / "a.png").string(), image, error))
        std::fprintf(stderr, "%s\n", error.c_str());
    write("zoemak_png_fuzz", "rgb-6x4", readBack(scratch / "a.png"));
}

// A GIF of three frames: a full first frame, a smaller one with a transparent
// colour disposed to the background, one partly outside the canvas restored
// to the previous picture.
void gifSeeds(const fs::path& scratch) {
    const std::string path = (scratch / "a.gif").string();
    int code = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &code);
    if (gif == nullptr) return;
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 8, 6, 2, 0, map);
    struct Frame {
        int left, top, w, h, disposal, transparent;
    };
    const Frame frames[] = {{0, 0, 8, 6, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR},
                            {2, 1, 4, 3, DISPOSE_BACKGROUND, 2},
                            {5, 4, 4, 4, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR}};
    int k = 0;
    for (const Frame& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = 5;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, false, nullptr);
        for (int y = 0; y < f.h; ++y) {
            std::vector<GifPixelType> line(static_cast<size_t>(f.w));
            for (int x = 0; x < f.w; ++x)
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + k) & 3);
            EGifPutLine(gif, line.data(), f.w);
        }
        ++k;
    }
    EGifCloseFile(gif, &code);
    GifFreeMapObject(map);
    write("zoemak_gif_fuzz", "three-frames", readBack(path));
}

// 8-bit and 16-bit WAV files; the target's first byte picks the output rate.
void wavSeeds(const fs::path& scratch) {
    struct Wav {
        const char* name;
        int format, rate, channels;
    };
    const Wav wavs[] = {{"u8-mono-8000", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
                        {"s16-stereo-22050", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2}};
    for (const Wav& w : wavs) {
        SF_INFO info{};
        info.samplerate = w.rate;
        info.channels = w.channels;
        info.format = w.format;
        const std::string path = (scratch / "a.wav").string();
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (f == nullptr) continue;
        std::vector<short> samples(static_cast<size_t>(64 * w.channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((i * 1237) % 30000 - 15000);
        sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(f);
        write("zoemak_wav_fuzz", w.name, join({Bytes{0x37}, readBack(path)}));
    }
}

// Raw frames: the first two bytes give the width and height (1 to 16 each),
// the rest is RGB24.
void rawSeeds() {
    write("zoemak_raw_fuzz", "two-4x3", join({Bytes{3, 2}, pattern(2 * 4 * 3 * 3, 0, 17)}));
    write("zoemak_raw_fuzz", "cut-short", join({Bytes{7, 0}, pattern(20, 0, 17)}));
}

// Scripts of frames and sound pieces for the pacing of a video file: a
// steady 25 fps stream with sound, one whose size changes and whose times
// jump back and forth, and one cut by --start and --duration.
void pacingSeeds() {
    Bytes steady{0x01, 0x10, 0x27, 0x00, 0xC8, 0x00};
    for (int i = 0; i < 20; ++i)
        steady = join({steady, Bytes{0x01, 0x80, 0x07, 0x38, 0x04, 64, 0, 0, 44},
                       Bytes{0x02, 0xB9, 0x01, 0x00, 44}});
    write("zoemak_pacing_fuzz", "steady-25", steady);
    write("zoemak_pacing_fuzz", "jumps",
          Bytes{0x02, 0xFF, 0xFF, 0x01, 0x00, 0x10, 0x03, 0x40, 0x01, 0xF0, 0x00, 64,   1,    2,
                100,  0x05, 0x00, 0x05, 0xD0, 0x02, 80,   5,    5,    0xC9, 0x01, 0x10, 0x00, 0x10,
                0x00, 64,   9,    9,    10,   0x02, 0xFF, 0xFF, 0x0F, 0xCB, 0x00, 0x00, 0xCC});
    write("zoemak_pacing_fuzz", "cut",
          Bytes{0x15, 0x64, 0x00, 0x10, 0x27, 0x00, 0x03, 0x80, 0x02, 0xE0, 0x01, 64,   0,    0, 60,
                0x03, 0x80, 0x02, 0xE0, 0x01, 64,   0,    0,    70,   0x02, 0x00, 0x10, 0x00, 45});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    root = argv[1];
    const fs::path scratch = fs::temp_directory_path() / "zoe-fuzz-seeds";
    fs::create_directories(scratch);
    playerSeeds();
    ztrSeeds();
    backgroundSeeds();
    pngSeeds(scratch);
    gifSeeds(scratch);
    wavSeeds(scratch);
    rawSeeds();
    pacingSeeds();
    fs::remove_all(scratch);
    return 0;
}
