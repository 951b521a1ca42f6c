// ztr export to video files: each file decoded back with the libraries and
// compared with the screens and sound of the folder export.
#include <gtest/gtest.h>

#if ZOE_HAVE_MEDIA

#include <gif_lib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/dac.h"
#include "cli.h"
#include "pngfile.h"
#include "support/shell_script.h"
#include "support/temp_dir.h"
#include "support/ztr_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;
using namespace zoe;
using namespace zoe::fixture;

namespace {

using zoe::test::readFile;
using zoe::test::TempDir;
using zoe::test::writeFile;


// Runs the command inside the test process and returns its status. The name "ztr" goes in front as
// argv[0], so callers pass just the arguments. Both streams are captured, and either pointer may
// be null when the caller has no use for the text.
int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), "ztr");
    std::vector<const char*> argv;
    // argv borrows the characters of the strings in args, so args must be complete before this
    // loop and stay unchanged until runZtr returns.
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream o, e;
    const int status = ztr::runZtr(static_cast<int>(argv.size()), argv.data(), o, e, false);
    if (out) *out = o.str();
    if (err) *err = e.str();
    return status;
}

// A video of drawn-looking pictures: blocks of 16 colours that move, a
// picture that stays for two records, sound that changes with each block.
// The palette holds 31 (narrowed from 124), shown as 125.
Bytes makeVideo(int16_t width, int16_t height, int frames, uint8_t soundMode, uint16_t soundLength,
                uint16_t soundRate) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<Bytes> records;
    // Raising f by one moves the columns three pixels to the left. At x = 10, y = 14, f = 3 the
    // index is (19 / 9 + 2) % 16 = 4; at f = 0 it is 1 + 2 = 3.
    for (int f = 0; f < frames; ++f) {
        Bytes pixels(n);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[y * width + x] = static_cast<uint8_t>(((x + 3 * f) / 9 + y / 7) % 16);
        // Record 3 carries no picture of its own, so the screen of record 2 stays for a second
        // step. Exporters may then hold one picture longer instead of writing it twice.
        Bytes picture = f == 3 ? noChangePart() : keyFramePart(pixels);
        Bytes samples(soundLength);
        // The wave stays between 38 and 218, so the cast to a byte never wraps. Its pitch grows
        // with f, which makes a block that is missing or out of order show up in a comparison of
        // samples.
        for (size_t s = 0; s < samples.size(); ++s)
            samples[s] = static_cast<uint8_t>(128 + 90 * std::sin(0.05 * (f + 1) * s));
        records.push_back(join({picture, soundMode ? samples : Bytes{}}));
    }
    // Sixteen colours of three bytes. The products wrap at 256, so byte 4 is 332 % 256 = 76, and
    // the colours are far enough apart for a wrong index to be seen.
    Bytes palette(48);
    for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i == 0 ? 124 : i * 83 % 256);
    return videoFile(makeHeader(width, height, 16, soundMode, soundLength, soundRate), palette,
                     records);
}

using Rgb = Bytes;

// The screens of the folder export in the colours of their palettes.
std::vector<Rgb> exportedScreens(const TempDir& dir, const std::string& video, int steps,
                                 Bytes* sound, const std::vector<std::string>& more = {}) {
    // Gives the reference that the video files are measured against: exports to a folder, reads
    // each step's PNG and replaces its indices by palette colours. The result is packed RGB
    // without padding, so it can be compared directly with what decode and readGif return.
    const std::string folder = dir.file("screens");
    // A test may call this more than once for one directory; files of an earlier export must not
    // be taken for screens of this one.
    fs::remove_all(folder);
    std::vector<std::string> args{"export", video, folder, "--steps", std::to_string(steps)};
    args.insert(args.end(), more.begin(), more.end());
    std::string err;
    // The checks here are EXPECT and not ASSERT, because a fatal assertion of GoogleTest can stand
    // only in a function that returns void.
    EXPECT_EQ(run(args, nullptr, &err), 0) << err;
    std::vector<Rgb> screens;
    for (int step = 0; step < steps; ++step) {
        ztr::IndexedImage image;
        std::string error;
        EXPECT_TRUE(ztr::readIndexedPng(folder + "/" + ztr::stepFileName(step), &image, &error))
            << error;
        Rgb rgb;
        // Index i takes palette bytes 3i to 3i + 2, so index 5 becomes bytes 15, 16 and 17. The
        // palette must reach that far for each index used.
        for (uint8_t i : image.pixels)
            rgb.insert(rgb.end(), image.palette.begin() + 3 * i, image.palette.begin() + 3 * i + 3);
        screens.push_back(rgb);
    }
    if (sound) {
        // A plain PCM WAV file has 44 bytes of header before its samples. A file no longer than
        // that yields no samples.
        const Bytes wav = readFile(folder + "/" + ztr::kSoundFileName);
        *sound = wav.size() > 44 ? Bytes(wav.begin() + 44, wav.end()) : Bytes{};
    }
    return screens;
}

// A video file as the libraries decode it: its pictures in RGB (scaled to
// `width` x `height` by area when that is not their size) with their times,
// and its sound as 8-bit samples when it is PCM.
struct Decoded {
    // Names of the decoders that were found. A name stays empty when the file has no stream of
    // that type, which is how the tests see that a silent video has no sound track.
    std::string videoCodec, audioCodec;
    int width = 0, height = 0, sampleRate = 0;
    AVRational aspect{0, 1};
    double duration = 0;  // the container's
    std::vector<Rgb> pictures;
    // Start of each picture in seconds, at the same index as in pictures.
    std::vector<double> times;
    // Filled from unsigned 8-bit frames alone; sound that decodes to another sample format, as AAC
    // does, leaves it empty.
    Bytes samples;
};

// Opens one decoder per stream, hands each packet to the decoder of its stream, then drains them
// all. The size given is the one the pictures are scaled to; d.width and d.height report the
// file's own. A file that cannot be opened fails the test and gives an empty result.
Decoded decode(const std::string& path, int width, int height) {
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return d;
    }
    // Reads ahead in the file for stream details that the container's header may not hold.
    avformat_find_stream_info(format, nullptr);
    // libavformat counts the duration in microseconds and marks an unknown one with a negative
    // value, which becomes 0 here.
    d.duration = format->duration > 0 ? format->duration / double(AV_TIME_BASE) : 0;
    std::vector<AVCodecContext*> codecs(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        codecs[i] = avcodec_alloc_context3(codec);
        // Has to come before the decoder is opened: the parameters include the codec's setup data,
        // which MP4 keeps in its header and not in the packets.
        avcodec_parameters_to_context(codecs[i], p);
        avcodec_open2(codecs[i], codec, nullptr);
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            d.videoCodec = codec->name;
            d.width = p->width;
            d.height = p->height;
            d.aspect = av_guess_sample_aspect_ratio(format, format->streams[i], nullptr);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            d.audioCodec = codec->name;
            d.sampleRate = p->sample_rate;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    // Empties the decoder of what it has ready. One packet may give no picture or several, so the
    // loop runs until the decoder wants more input or has ended.
    auto take = [&](AVCodecContext* c, const AVStream* stream) {
        while (avcodec_receive_frame(c, frame) == 0) {
            if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (frame->format == AV_SAMPLE_FMT_U8)
                    d.samples.insert(d.samples.end(), frame->data[0],
                                     frame->data[0] + frame->nb_samples);
                continue;
            }
            // Keeps the scaler while size and format stay the same and replaces it when they
            // change. One pointer therefore serves the whole file and is freed once at the end.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), width, height,
                                          AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
            // As a player reads the stream's colour description.
            const int matrix =
                frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
            // The source range follows the frame, full for JPEG range and limited otherwise, while
            // the RGB side is full range. The last three values are neutral: brightness 0, and
            // contrast and saturation of 1.0 in 16.16 fixed point. A wrong matrix or range would
            // shift the colours and spoil the comparison.
            sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix),
                                     frame->color_range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            Rgb rgb(static_cast<size_t>(width) * height * 3);
            uint8_t* planes[1] = {rgb.data()};
            const int lines[1] = {width * 3};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, lines);
            d.pictures.push_back(rgb);
            // Timestamps count in units of the stream's time base; with a base of 1/1000 a stamp
            // of 67 becomes 0.067 s.
            d.times.push_back(frame->best_effort_timestamp * av_q2d(stream->time_base));
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        AVCodecContext* c = codecs[packet->stream_index];
        if (avcodec_send_packet(c, packet) >= 0) take(c, format->streams[packet->stream_index]);
        // av_read_frame hands over a reference to the packet's data, which has to be released
        // before the next read or it leaks.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, and it then gives out the pictures
    // it still holds. Without this step the last ones would be missing from codecs that reorder or
    // delay frames, such as H.264.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        avcodec_send_packet(codecs[i], nullptr);
        take(codecs[i], format->streams[i]);
        avcodec_free_context(&codecs[i]);
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return d;
}

// Peak signal-to-noise ratio in dB over all bytes; higher means closer. Being off by 1 everywhere
// gives about 48.1, by 2 about 42.1. Equal pictures would divide by zero and get 99 instead. The
// first picture must not be empty and the second must be at least as long.
double psnr(const Rgb& a, const Rgb& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The colour at the middle of each screen pixel's block of a picture of
// `width` x `height` that shows the 320 x 200 screen.
Rgb middles(const Rgb& picture, int width, int height) {
    Rgb screen;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // Doubling the coordinates puts the half pixel into whole numbers. At 1280 x 960, x =
            // 0 reads column 2 of its four, and y = 0 reads row 1 * 960 / 400 = 2 of its 4.8. The
            // largest results, 1278 and 957, stay inside the picture.
            const int px = (2 * x + 1) * width / 640, py = (2 * y + 1) * height / 400;
            const uint8_t* p = &picture[3 * (static_cast<size_t>(py) * width + px)];
            screen.insert(screen.end(), p, p + 3);
        }
    return screen;
}

// A GIF's pictures as a viewer composes them (every picture drawn over the
// one before), with their delays in 1/100 s.
struct GifPictures {
    // globalColours is 0 for a file without a global colour table.
    int width = 0, height = 0, globalColours = 0;
    std::vector<Rgb> pictures;
    std::vector<int> delays;
};

// Reads the whole file at once, then replays its pictures on one canvas. A file that cannot be
// read fails the test and gives no pictures, so callers check for that before they index.
GifPictures readGif(const std::string& path) {
    GifPictures g;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot read " << path;
        if (gif) DGifCloseFile(gif, &code);
        return g;
    }
    g.width = gif->SWidth;
    g.height = gif->SHeight;
    g.globalColours = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    // Starts black and is carried from picture to picture: what a smaller picture does not cover
    // keeps the colours drawn before it.
    Rgb canvas(static_cast<size_t>(g.width) * g.height * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // A picture's own colour table takes precedence over the global one.
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Zeroed first, because a picture without a graphics control block leaves it untouched;
        // its delay is then 0, which the test rejects as under 2.
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        const GifImageDesc& at = image.ImageDesc;
        for (int y = 0; y < at.Height; ++y)
            for (int x = 0; x < at.Width; ++x) {
                const GifColorType c = map->Colors[image.RasterBits[y * at.Width + x]];
                // The picture's rectangle is placed on the canvas by its offsets. With Left 10 and
                // Top 2 on a width of 320, its first pixel is number 650, at byte 1950.
                uint8_t* p = &canvas[3 * ((at.Top + y) * g.width + at.Left + x)];
                p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
            }
        // Stores a copy, since the canvas goes on changing with the next picture.
        g.pictures.push_back(canvas);
        g.delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &code);
    return g;
}

// The tests derive their expected times from step, so it has to agree with the sound: soundLength
// / soundRate seconds when there is sound. A soundMode of 0 means none, and step is then given
// directly.
struct Kind {
    const char* name;
    uint8_t soundMode;
    uint16_t soundLength, soundRate;
    double step;  // seconds
};
// A block of 1/15 s, one of 6.25 ms (shorter than a GIF's 2/100 s), and a
// silent video at 1/70 s.
const Kind kKinds[] = {
    {"sound at 15 steps a second", 1, 735, 11025, 735.0 / 11025},
    {"sound at 160 steps a second", 1, 50, 8000, 50.0 / 8000},
    {"silent, a step per refresh", 0, 0, 0, 1.0 / 70},
};
// Records in each test video. It must stay above 3, or the record without a picture of its own is
// never made.
constexpr int kFrames = 12;

// The screens each slot of the file shows: with sound, the screen of the step
// after (shown while the step's block plays).
std::vector<Rgb> slotScreens(const std::vector<Rgb>& screens, bool sound, int slots) {
    // With sound, slot 0 shows screen 1 and slot 11 shows screen 12, so twelve slots need thirteen
    // screens. Callers export one step more than they have slots for this reason.
    return std::vector<Rgb>(screens.begin() + (sound ? 1 : 0),
                            screens.begin() + (sound ? 1 : 0) + slots);
}

}  // namespace

// The lossless format is held to equality: the same bytes in each picture, the same samples, and
// times within a millisecond.
TEST(ZtrVideoExport, MkvDecodesToTheScreensAndSamplesOfTheFolderExport) {
    struct Case {
        const Kind& kind;
        std::vector<std::string> options;
        int slots;
        int width, height;
    };
    const Case cases[] = {
        {kKinds[0], {}, kFrames, 320, 200},
        {kKinds[2], {}, kFrames, 320, 200},
        {kKinds[0], {"--loops", "2"}, 2 * kFrames, 320, 200},
        {kKinds[1], {"--frames-only"}, kFrames, 200, 120},
        {kKinds[0], {"--seconds", "0.5"}, 7, 320, 200},  // 7.5 blocks: 7 fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + (c.options.empty() ? "" : " " + c.options[0]));
        TempDir dir("mkv");
        const std::string video = dir.file("CLIP.ZTR");
        writeFile(video, makeVideo(200, 120, kFrames, c.kind.soundMode, c.kind.soundLength,
                                   c.kind.soundRate));
        std::vector<std::string> args{"export", video, dir.file("out.mkv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out, err;
        ASSERT_EQ(run(args, &out, &err), 0) << err;
        // rfind with position 0 matches at the start alone, so the output has to begin with this
        // text.
        EXPECT_EQ(out.rfind("wrote " + dir.file("out.mkv") + ": ", 0), 0u) << out;
        const bool sound = c.kind.soundMode != 0;
        Bytes samples;
        std::vector<std::string> more;
        // Of the options, this one changes the picture itself and so must reach the folder export
        // too. --loops and --seconds change just the length, which the folder export gets through
        // its number of steps.
        if (!c.options.empty() && c.options[0] == "--frames-only") more = {"--frames-only"};
        const std::vector<Rgb> screens = exportedScreens(dir, video, c.slots + 1, &samples, more);
        const Decoded d = decode(dir.file("out.mkv"), c.width, c.height);
        EXPECT_EQ(d.videoCodec, "ffv1");
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        // The screen's pixel shape, 5/6 as wide as tall: 4:3 for the screen.
        EXPECT_EQ(av_cmp_q(d.aspect, AVRational{5, 6}), 0);
        // Fatal, because the loop below indexes the pictures by slot.
        ASSERT_EQ(d.pictures.size(), static_cast<size_t>(c.slots));
        const std::vector<Rgb> expected = slotScreens(screens, sound, c.slots);
        for (int i = 0; i < c.slots; ++i) {
            // Compared inside EXPECT_TRUE so that a failure prints the picture's number and not
            // the 192000 bytes of two screens.
            EXPECT_TRUE(d.pictures[i] == expected[i]) << "picture " << i;
            // The slack covers times kept in whole milliseconds, as is usual in Matroska: slot 1
            // at 1/15 s may read 0.067.
            EXPECT_NEAR(d.times[i], i * c.kind.step, 1e-3) << "picture " << i;
        }
        if (sound) {
            EXPECT_EQ(d.audioCodec, "pcm_u8");
            EXPECT_EQ(d.sampleRate, c.kind.soundRate);
            // The sound is not shifted as the screens are: slot 0 plays block 0. The folder export
            // holds one block more than the file, so just the first slots * soundLength samples
            // count, 12 * 735 = 8820 in the first case. Equality also checks that no sample
            // follows them.
            const size_t played = static_cast<size_t>(c.slots) * c.kind.soundLength;
            ASSERT_GE(samples.size(), played);
            EXPECT_TRUE(d.samples == Bytes(samples.begin(), samples.begin() + played));
        } else {
            EXPECT_EQ(d.audioCodec, "");
        }
    }
}

// GIF delays are whole hundredths of a second, so a picture cannot start exactly with its slot,
// and at 160 steps a second several slots pass during one picture. The test follows the running
// sum of the delays to find the slot each picture has to show.
TEST(ZtrVideoExport, GifPicturesAreScreensAndItsDelaysAddUpToTheVideo) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir("gif");
        const std::string video = dir.file("CLIP.ZTR");
        // Enough steps for a second or more at every pace.
        const int steps = static_cast<int>(std::ceil(1.2 / kind.step));
        writeFile(video,
                  makeVideo(200, 120, kFrames, kind.soundMode, kind.soundLength, kind.soundRate));
        std::string err;
        ASSERT_EQ(run({"export", video, dir.file("out.gif"), "--steps", std::to_string(steps)},
                      nullptr, &err),
                  0)
            << err;
        const bool sound = kind.soundMode != 0;
        const std::vector<Rgb> expected =
            slotScreens(exportedScreens(dir, video, steps + 1, nullptr), sound, steps);
        const GifPictures g = readGif(dir.file("out.gif"));
        EXPECT_EQ(g.width, 320);
        EXPECT_EQ(g.height, 200);
        EXPECT_EQ(g.globalColours, 256);
        ASSERT_FALSE(g.pictures.empty());
        // In order, each picture is the screen of a slot within its time,
        // the last one's the last slot's; every delay is 2/100 s or more.
        int total = 0;
        // The first slot that no earlier picture has reached.
        size_t slot = 0;
        for (size_t i = 0; i < g.pictures.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            EXPECT_GE(g.delays[i], 2);
            // The half hundredth allows for rounding. At 15 steps a second, a first delay of 7
            // runs past slot 1's start at 6.67, but 6.67 < 6.5 fails and the picture stays with
            // slot 0. At 160 steps, a delay of 2 gives the limit 1.5: slots 1 (0.625) and 2 (1.25)
            // pass, slot 3 (1.875) does not, so slot 2 is expected.
            total += g.delays[i];
            // The last slot that begins before the picture's end.
            size_t last = slot;
            while (last + 1 < expected.size() && (last + 1) * kind.step * 100 < total - 0.5) ++last;
            if (i + 1 == g.pictures.size()) last = expected.size() - 1;
            EXPECT_TRUE(g.pictures[i] == expected[last]) << "slot " << last;
            slot = last + 1;
        }
        // Bounds the whole sum, so the rounding of single delays must not build up: 84 steps of
        // 1/70 s have to come to 120 hundredths, give or take one.
        EXPECT_NEAR(total, steps * kind.step * 100, 1.0);
    }
}

// The delays of an APNG's frames, as its fcTL chunks give them.
std::vector<AVRational> apngDelays(const Bytes& file) {
    // Walks the chunks after the 8-byte PNG signature. Each has a 4-byte length, a 4-byte type,
    // the data and a 4-byte checksum, so the next one starts 12 + length further on, 38 for an
    // fcTL with its 26 bytes.
    std::vector<AVRational> delays;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length =
            uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        if (std::string(file.begin() + at + 4, file.begin() + at + 8) == "fcTL" &&
            at + 8 + 24 <= file.size()) {
            const uint8_t* c = file.data() + at + 8;
            // Bytes 20 to 23 hold the delay as two big-endian 16-bit numbers, numerator first: 0,
            // 1, 0, 15 is 1/15 s. The APNG format takes a denominator of 0 as 100.
            const int den = c[22] << 8 | c[23];
            delays.push_back(AVRational{c[20] << 8 | c[21], den == 0 ? 100 : den});
        }
        at += 12 + length;
    }
    return delays;
}

TEST(ZtrVideoExport, ApngPicturesAreTheScreensWithExactDelays) {
    for (const Kind& kind : {kKinds[0], kKinds[2]}) {
        SCOPED_TRACE(kind.name);
        TempDir dir("apng");
        const std::string video = dir.file("CLIP.ZTR");
        writeFile(video,
                  makeVideo(200, 120, kFrames, kind.soundMode, kind.soundLength, kind.soundRate));
        std::string err;
        ASSERT_EQ(run({"export", video, dir.file("out.apng")}, nullptr, &err), 0) << err;
        const bool sound = kind.soundMode != 0;
        const std::vector<Rgb> expected =
            slotScreens(exportedScreens(dir, video, kFrames + 1, nullptr), sound, kFrames);
        // Decoded at the screen's own size, so no scaling blends the colours and equality can be
        // asked for.
        const Decoded d = decode(dir.file("out.apng"), 320, 200);
        EXPECT_EQ(d.videoCodec, "apng");
        ASSERT_FALSE(d.pictures.empty());
        // Each slot shows the picture that began last, which is its screen.
        size_t picture = 0;
        // Pictures are matched by time and not by index, since one may last for several slots.
        // Looking at the middle of a slot keeps rounded times from mattering: for slot 3 the limit
        // is 3.5 steps, so a picture that starts at step 4 is left for the next slot.
        for (int slot = 0; slot < kFrames; ++slot) {
            while (picture + 1 < d.pictures.size() &&
                   d.times[picture + 1] < (slot + 0.5) * kind.step)
                ++picture;
            EXPECT_TRUE(d.pictures[picture] == expected[slot]) << "slot " << slot;
        }
        // The delays add up to the video's length exactly.
        AVRational total{0, 1};
        // Summed as fractions, so no rounding can hide a small drift. With sound the total has to
        // be 12 * 735 / 11025 = 4/5 s, without it 12/70 s. av_cmp_q compares values, so the
        // fractions need not be reduced.
        for (const AVRational& delay : apngDelays(readFile(dir.file("out.apng"))))
            total = av_add_q(total, delay);
        const AVRational length = sound ? AVRational{kFrames * kind.soundLength, kind.soundRate}
                                        : AVRational{kFrames, 70};
        EXPECT_EQ(av_cmp_q(total, length), 0) << total.num << "/" << total.den;
    }
}

TEST(ZtrVideoExport, Mp4AndWebmShowTheScreensAt4To3InSquarePixels) {
    struct Case {
        const char* output;
        const char* videoCodec;
        const char* audioCodec;
        const Kind& kind;
        std::vector<std::string> options;
        int width, height;
        double psnrFloor;  // dB; 43.6 measured at scale 4, 36.7 at 2
    };
    // The height grows by 1.2 more than the width, which turns 320 x 200 into 4:3: at scale 4 it
    // is 1280 x 960, at scale 2 it is 640 x 480. The floors lie a few dB under the measured
    // values, so small differences between encoders do not fail the test.
    const Case cases[] = {
        {"out.mp4", "h264", "aac", kKinds[0], {}, 1280, 960, 40},
        {"out.webm", "vp9", "opus", kKinds[0], {}, 1280, 960, 40},
        {"out.mp4", "h264", "", kKinds[2], {"--scale", "2"}, 640, 480, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + std::string(" ") + c.kind.name);
        TempDir dir("lossy");
        const std::string video = dir.file("CLIP.ZTR");
        writeFile(video, makeVideo(200, 120, kFrames, c.kind.soundMode, c.kind.soundLength,
                                   c.kind.soundRate));
        std::vector<std::string> args{"export", video, dir.file(c.output)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        ASSERT_EQ(run(args, nullptr, &err), 0) << err;
        const bool sound = c.kind.soundMode != 0;
        const std::vector<Rgb> expected =
            slotScreens(exportedScreens(dir, video, kFrames + 1, nullptr), sound, kFrames);
        // The facts a player goes by, and the pictures as it shows them.
        const Decoded facts = decode(dir.file(c.output), c.width, c.height);
        EXPECT_EQ(facts.videoCodec, c.videoCodec);
        EXPECT_EQ(facts.audioCodec, c.audioCodec);
        // The sound is resampled: the source plays at 11025 samples a second.
        if (sound) EXPECT_EQ(facts.sampleRate, 48000);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
        EXPECT_EQ(av_cmp_q(facts.aspect, AVRational{1, 1}), 0);
        // One step of slack, because compressed sound comes in whole frames (1024 samples in AAC)
        // and may end a little after the last picture.
        EXPECT_NEAR(facts.duration, kFrames * c.kind.step, c.kind.step);
        ASSERT_FALSE(facts.pictures.empty());
        // Each decoded picture against the screen of its slot, at the middle
        // of each screen pixel's block (the smooth scale blends its edges).
        double worst = 99;
        // Keeps the lowest value and not the mean, so one bad picture cannot hide among good ones.
        // The slot comes from the rounded time: 0.067 / (1/15) = 1.005 gives slot 1. The check on
        // slot guards the index below.
        for (size_t i = 0; i < facts.pictures.size(); ++i) {
            const auto slot = static_cast<size_t>(std::lround(facts.times[i] / c.kind.step));
            ASSERT_LT(slot, expected.size());
            worst = std::min(worst,
                             psnr(middles(facts.pictures[i], c.width, c.height), expected[slot]));
        }
        EXPECT_GT(worst, c.psnrFloor);
    }
}

// Each case runs in the same directory of three files and must leave it as it was, so a file left
// by one case also fails the cases after it.
TEST(ZtrVideoExport, RefusalsAndDamageLeaveNoFile) {
    TempDir dir("refused");
    const std::string video = dir.file("CLIP.ZTR");
    const Bytes good = makeVideo(200, 120, kFrames, 1, 735, 11025);
    writeFile(video, good);
    writeFile(dir.file("CUT.ZTR"), Bytes(good.begin(), good.end() - 40000));
    writeFile(dir.file("there.mp4"), Bytes{1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::string list =
        "(it writes .mp4, .webm, .mkv, .gif and .apng; any other name is a "
        "folder)";
    // Status 2 stands for a command line that is turned down: an unknown ending, a file already
    // there, an odd scale. Status 1 stands for a missing folder, a damaged video or an export
    // without steps. The text in says needs to be just a part of the message.
    const Case cases[] = {
        {{"export", video, dir.file("out.avi")},
         2,
         "ztr: " + dir.file("out.avi") + ": not a kind of file ztr writes " + list},
        {{"export", video, dir.file("OUT.PNG")},
         2,
         "ztr: " + dir.file("OUT.PNG") + ": not a kind of file ztr writes " + list},
        {{"export", video, dir.file("there.mp4")},
         2,
         "ztr: " + dir.file("there.mp4") + ": already there; --force replaces it"},
        {{"export", video, dir.file("sub/out.mp4")},
         1,
         "ztr: cannot create " + dir.file("sub/out.mp4") + ": its folder " + dir.file("sub") +
             " does not exist"},
        {{"export", video, dir.file("out.mp4"), "--scale", "3"},
         2,
         "ztr: --scale: 3 is not an even number from 2 to 16"},
        {{"export", dir.file("CUT.ZTR"), dir.file("out.mkv")},
         1,
         "ztr: " + dir.file("CUT.ZTR") + " is damaged: "},
        {{"export", dir.file("CUT.ZTR"), dir.file("out.gif")}, 1, " was not written"},
        {{"export", video, dir.file("out.gif"), "--steps", "0"},
         1,
         "ztr: " + video + ": no step to write (see --steps and --seconds); " +
             dir.file("out.gif") + " was not written"},
    };
    for (const Case& c : cases) {
        // In each case the third argument is the output's name.
        SCOPED_TRACE(c.args[2]);
        std::string err;
        EXPECT_EQ(run(c.args, nullptr, &err), c.status) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // One newline means one message: a failure must not be reported a second time on its way
        // out.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Nothing new: the two videos and the file that was there, as it was.
        EXPECT_EQ(dir.count(), 3u);
        EXPECT_EQ(readFile(dir.file("there.mp4")), (Bytes{1, 2, 3}));
    }
    // --force replaces the file that was there.
    std::string err;
    EXPECT_EQ(run({"export", video, dir.file("there.mp4"), "--force"}, nullptr, &err), 0) << err;
    // The three bytes that stood there would not decode, so the codec's name shows that the file
    // was replaced.
    EXPECT_EQ(decode(dir.file("there.mp4"), 320, 200).videoCodec, "h264");
}

TEST(ZtrVideoExport, AFileSizeLimitEndsWithTheSystemsReasonAndLeavesNoFile) {
    TempDir dir("limit");
    writeFile(dir.file("CLIP.ZTR"), makeVideo(200, 120, kFrames, 1, 735, 11025));
    for (const std::string output : {"out.mkv", "out.gif", "out.mp4", "out.apng"}) {
        SCOPED_TRACE(output);
        std::string err;
        // The limit holds for the shell and the ztr it starts, not for the test process. It counts
        // in blocks of 512 or 1024 bytes depending on the shell, so an export is cut off after 1
        // or 2 KiB.
        const int status = test::runScript(dir.path, ZTR_COMMAND,
                                           "ulimit -f 2; \"$Z\" export CLIP.ZTR " + output, &err);
        if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Status 1 and a
        // message of its own therefore require that ztr outlives the signal and sees the failed
        // write.
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(err.rfind("ztr: cannot write " + output + ": ", 0), 0u) << err;
        const std::string reason = ": file too large\n";
        // The reason has to be the very end of the message, and its first occurrence, so it is not
        // given twice.
        EXPECT_EQ(err.find(reason), err.size() - reason.size()) << err;
        EXPECT_EQ(dir.count(), 1u);
    }
}

TEST(ZtrVideoExport, AStopSignalLeavesNoFile) {
    TempDir dir("signal");
    writeFile(dir.file("CLIP.ZTR"), makeVideo(200, 120, kFrames, 1, 735, 11025));
    // Stopped once the temporary file has grown, a million steps before the
    // end; bash's job control keeps SIGINT from being ignored in the
    // background job.
    for (const std::string signal : {"TERM", "INT"}) {
        SCOPED_TRACE(signal);
        // The shell's own messages about the job go to /dev/null, while ztr writes to the saved
        // stream 3, so err holds ztr's words alone. The wait for the temporary file gives up after
        // 30000 rounds of 0.01 s, about five minutes. The final wait makes ztr's status the
        // script's.
        const std::string script =
            "set -m\nexec 3>&2 2>/dev/null\n\"$Z\" export CLIP.ZTR out.mkv --steps 1000000 2>&3 "
            "&\np=$!\ni=0\n"
            "until [ -n \"$(find . -name 'out.mkv.part*' -size +100k)\" ] || [ $i -ge 30000 ]; do "
            "sleep 0.01; i=$((i+1)); done\nkill -" +
            signal + " $p\nwait $p";
        std::string err;
        const int status = test::runScript(dir.path, ZTR_COMMAND, script, &err);
        if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
        // A shell reports a process ended by a signal as 128 plus its number: 143 for TERM, 130
        // for INT.
        EXPECT_EQ(status, 128 + (signal == "TERM" ? 15 : 2)) << err;
        EXPECT_EQ(err,
                  "ztr: CLIP.ZTR: export stopped by SIG" + signal + "; out.mkv was not written\n");
        // Just CLIP.ZTR remains, so the temporary out.mkv.part file has to be gone as well.
        EXPECT_EQ(dir.count(), 1u);
    }
}

// The video module is loaded by a command that writes a video file only
// (LD_DEBUG=files names each shared object the loader opens); a ztr with no
// module beside it says why it cannot write one, writes nothing, and does
// the rest as before.
TEST(ZtrVideoModule, LoadedOnlyToWriteAVideoFile) {
    TempDir dir("module");
    writeFile(dir.file("CLIP.ZTR"), makeVideo(200, 120, kFrames, 1, 735, 11025));
    struct Case {
        std::string command;
        bool loads;
    };
    const Case cases[] = {
        {"--version", false},
        {"info CLIP.ZTR", false},
        {"framecrc CLIP.ZTR", false},
        {"thumbnail CLIP.ZTR small.png", false},
        {"export CLIP.ZTR shots --steps 2", false},
        {"export CLIP.ZTR out.mkv --steps 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string err;
        const int status =
            test::runScript(dir.path, ZTR_COMMAND, "LD_DEBUG=files \"$Z\" " + c.command, &err);
        if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
        EXPECT_EQ(status, 0);
        // The loader writes its LD_DEBUG lines to standard error, so they are searched for there,
        // and err is not expected to be empty.
        EXPECT_EQ(err.find("libzoetron-media.so") != std::string::npos, c.loads);
        // Checked apart from the module: a ztr linked directly against libavcodec would load it
        // for each command and fail the first five cases.
        EXPECT_EQ(err.find("libavcodec") != std::string::npos, c.loads);
    }
    // Needs the file that the last case wrote. The size passed here does not matter, as just the
    // codec's name is looked at.
    EXPECT_EQ(decode(dir.file("out.mkv"), 200, 120).videoCodec, "ffv1");
}

TEST(ZtrVideoModule, WithoutItAVideoFileIsNotWrittenAndSaysWhy) {
    TempDir dir("nomodule");
    writeFile(dir.file("CLIP.ZTR"), makeVideo(200, 120, kFrames, 1, 735, 11025));
    // The copied command stands in a bin folder with no lib folder next to it, so a module looked
    // up relative to the command cannot be found.
    fs::create_directory(dir.path / "bin");
    fs::copy_file(ZTR_COMMAND, dir.path / "bin/ztr");
    // The message names the resolved path, so the expected one is made canonical too; a temporary
    // directory reached through a symbolic link would otherwise differ.
    const std::string module =
        (fs::canonical(dir.path) / "lib/zoetron/modules/libzoetron-media.so").string();
    for (const std::string output : {"out.mkv", "out.gif"}) {
        SCOPED_TRACE(output);
        std::string err;
        const int status = test::runScript(dir.path, dir.file("bin/ztr"),
                                           "\"$Z\" export CLIP.ZTR " + output, &err);
        if (status == -1) GTEST_SKIP() << "no shell to run ztr in";
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "ztr: cannot write " + output + ": the video module " + module +
                           " cannot be loaded: cannot open shared object file: No such file or "
                           "directory\n");
        // CLIP.ZTR and the bin folder, with no output and no temporary file.
        EXPECT_EQ(dir.count(), 2u);
    }
    std::string err;
    // Making a thumbnail does not need the module, so it has to work with the same copied command.
    EXPECT_EQ(
        test::runScript(dir.path, dir.file("bin/ztr"), "\"$Z\" thumbnail CLIP.ZTR small.png", &err),
        0)
        << err;
    EXPECT_GT(fs::file_size(dir.file("small.png")), 0u);
}

#endif
