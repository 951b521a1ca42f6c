// Generated input clips for the measurement scripts, of any length, without
// other tools:
//
//   clipgen raw W H FRAMES            raw RGB24 frames on standard output
//   clipgen gif W H FRAMES FILE.gif   an animated GIF, delays 7, 6, 7... hundredths
//   clipgen wav SECONDS FILE.wav      a 44100 Hz stereo tone that wanders
//
// The pictures are a moving interference pattern over many colours, so that
// the palette search, the change frames and the key frames all have work.
#include <gif_lib.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Makes test clips on demand: main picks one of three writers by its first argument and hands it
// the sizes and the path. The raw and GIF writers loop over the frame number and have this
// function fill one RGB buffer, reused from frame to frame, so frame f looks the same in both
// before the GIF writer reduces its colours. The WAV writer shares nothing with them and
// synthesises its samples in blocks. Each writer returns the process's exit status, 0 when
// everything was written and 1 at the first failure it sees.
void picture(int w, int h, int f, std::vector<uint8_t>& rgb) {
    rgb.resize(static_cast<size_t>(w) * h * 3);
    const double t = f * 0.07;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double a = std::sin(x * 0.045 + t) + std::sin(y * 0.06 - t * 1.3) +
                             std::sin((x + y) * 0.03 + t * 0.7);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // The sum of three sines lies in -3 to 3, so red stays within 1.5 to 253.5 and the
            // conversion to a byte is in range; green stays within 0.5 to 254.5 in the same way.
            // Blue is masked instead and wraps.
            p[0] = static_cast<uint8_t>(127.5 + 42 * a);
            p[1] = static_cast<uint8_t>(127.5 + 127 * std::sin(a * 1.7 + x * 0.01));
            p[2] = static_cast<uint8_t>((x * 3 + y * 2 + f) & 0xFF);
        }
}

int raw(int w, int h, int frames) {
    std::vector<uint8_t> rgb;
    for (int f = 0; f < frames; ++f) {
        picture(w, h, f, rgb);
        if (std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size()) return 1;
    }
    return 0;
}

// A fixed 6 x 7 x 6 colour cube; each pixel takes its nearest cube colour.
int gif(int w, int h, int frames, const char* path) {
    int error = 0;
    GifFileType* file = EGifOpenFileName(path, false, &error);
    if (file == nullptr) return 1;
    GifColorType colours[256] = {};
    // Entry i is red * 42 + green * 6 + blue: entry 100 is red step 2, green step 2, blue step 4,
    // thus 102, 84, 204. The last four entries stay black, because giflib wants a power of two as
    // the map's size.
    for (int i = 0; i < 252; ++i)
        colours[i] = {static_cast<GifByteType>(i / 42 * 51),
                      static_cast<GifByteType>(i / 6 % 7 * 42),
                      static_cast<GifByteType>(i % 6 * 51)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // Graphics control extensions belong to GIF89a, and the version goes out with the screen
    // descriptor, so it is set first.
    EGifSetGifVersion(file, true);
    if (EGifPutScreenDesc(file, w, h, 8, 0, map) != GIF_OK) return 1;
    std::vector<uint8_t> rgb, indices(static_cast<size_t>(w) * h);
    static const int kDelays[3] = {7, 6, 7};
    for (int f = 0; f < frames; ++f) {
        picture(w, h, f, rgb);
        for (size_t i = 0; i < indices.size(); ++i) {
            // Adding about half a step before dividing rounds to the nearest level: red 130 gives
            // 155 / 51 = 3, which is shown as 153.
            const int r = (rgb[i * 3] + 25) / 51, g = (rgb[i * 3 + 1] + 21) / 42,
                      b = (rgb[i * 3 + 2] + 25) / 51;
            indices[i] = static_cast<uint8_t>(r * 42 + (g > 6 ? 6 : g) * 6 + b);
        }
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        // Three delays add up to 20 hundredths, so the clip averages exactly 15 pictures a second,
        // which no single whole delay could give.
        control.DelayTime = kDelays[f % 3];
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
                GIF_OK ||
            EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) != GIF_OK ||
            EGifPutLine(file, indices.data(), w * h) != GIF_OK)
            return 1;
    }
    // The screen descriptor call made its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return EGifCloseFile(file, &error) == GIF_OK ? 0 : 1;
}

int wav(double seconds, const char* path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) return 1;
    const long frames = static_cast<long>(seconds * info.samplerate);
    std::vector<float> block(2 * 4096);
    double phase = 0;
    for (long done = 0; done < frames;) {
        const long n = std::min<long>(4096, frames - done);
        for (long i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / info.samplerate;
            // The phase is summed sample by sample and carried across blocks, so the pitch glides
            // between 220 and 440 Hz without clicks.
            phase += 2 * M_PI * (330 + 110 * std::sin(t * 0.9)) / info.samplerate;
            block[i * 2] = static_cast<float>(0.4 * std::sin(phase));
            block[i * 2 + 1] = static_cast<float>(0.3 * std::sin(phase * 1.5));
        }
        // The count is in stereo frames, not in single floats. The last block is shorter: one
        // second is ten blocks of 4096 and one of 3140.
        if (sf_writef_float(file, block.data(), n) != n) return 1;
        done += n;
    }
    return sf_close(file) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "raw" && argc == 5)
        return raw(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (kind == "gif" && argc == 6)
        return gif(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (kind == "wav" && argc == 4) return wav(std::atof(argv[2]), argv[3]);
    std::fprintf(
        stderr,
        "usage: clipgen raw W H FRAMES | clipgen gif W H FRAMES FILE.gif | clipgen wav SECONDS FILE.wav\n");
    return 2;
}
