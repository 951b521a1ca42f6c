// One palette for the whole video, chosen over its frames, and the frames
// remapped to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct liq_attr;
struct liq_histogram;
struct liq_result;

namespace zoe::zoemak {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A frame as read: width x height pixels of three bytes, red first.
struct RgbImage {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

struct QuantizeOptions {
    int colors = 256;     // 2 to 256
    float dither = 0.0f;  // 0 (off) to 1
    bool hasTransparent = false;
    Rgb transparent;  // pixels of exactly this colour become transparent
};

struct Quantized {
    std::vector<uint8_t> palette;  // 3 bytes per colour
    std::vector<std::vector<uint8_t>> pictures;
    uint8_t transparentColor = 0;  // its index, never 0; 0 when there is none
};

// The VGA DAC keeps 6 bits per component: each palette component is stored
// as the byte the read-back gives for the 6 bits nearest `value`.
uint8_t dacComponent(uint8_t value);

// The palette's choice and the remapping, a frame at a time, so that a video
// is never held whole: every frame goes through addToPalette (those to be
// sampled with `sampled` set), then choosePalette, then every frame through
// remapFrame; stopQuantizer releases it all.
//
// When the frames hold no more distinct colours, as the DAC shows them, than
// the palette has room for, those colours are the palette and every pixel
// comes back exactly as the DAC shows it. Otherwise libimagequant chooses
// the palette over the sampled frames.
struct Quantizer {
    QuantizeOptions options;
    uint16_t width = 0, height = 0;
    liq_attr* attr = nullptr;
    liq_histogram* histogram = nullptr;
    liq_result* result = nullptr;
    // The distinct colours seen so far, by their 18-bit DAC key (index + 1
    // into `exactColors`, 0: not seen), while they fit the palette.
    std::vector<uint16_t> exactIndex;
    std::vector<uint32_t> exactColors;
    bool exactFits = true;
    bool exact = false;  // chosen: the palette is the frames' own colours
    // After choosePalette.
    std::vector<uint8_t> palette;
    uint8_t transparentColor = 0;
    int transparentIndex = -1;
    bool swapped = false;         // index 0 and the transparent index traded
    std::vector<uint16_t> cache;  // one answer per 24-bit colour, undithered
};

bool startQuantizer(Quantizer& q, const QuantizeOptions& options, uint16_t width, uint16_t height,
                    std::string& error);
// Whether addToPalette still needs every frame (to count the colours), not
// only the sampled ones.
bool wantsEveryFrame(const Quantizer& q);
bool addToPalette(Quantizer& q, const RgbImage& frame, bool sampled, std::string& error);
bool choosePalette(Quantizer& q, std::string& error);
// `picture` receives width * height colour indices.
bool remapFrame(Quantizer& q, const RgbImage& frame, std::vector<uint8_t>& picture,
                std::string& error);
void stopQuantizer(Quantizer& q);

// Of `frames` frames, whether frame `index` is one of the (at most 120)
// spread over the video that the palette is chosen over.
bool sampledForPalette(size_t index, size_t frames);

// All of the above for frames held in memory. Without dithering the same
// colour always gets the same index, so unchanged pixels stay unchanged from
// frame to frame.
bool quantizeFrames(const std::vector<RgbImage>& frames, const QuantizeOptions& options,
                    Quantized& result, std::string& error);

// Sums for the peak signal-to-noise ratio of palettised frames against their
// input, added a frame at a time.
struct PsnrSums {
    double squares = 0, samples = 0;
};
void addPsnr(PsnrSums& sums, const RgbImage& frame, const std::vector<uint8_t>& picture,
             const std::vector<uint8_t>& palette);
double psnrOf(const PsnrSums& sums);
// Peak signal-to-noise ratio in dB of the palettised frames against the input.
double quantizedPsnr(const std::vector<RgbImage>& frames, const Quantized& result);
// The same for two RGB frame sets of one size.
double rgbPsnr(const std::vector<RgbImage>& a, const std::vector<RgbImage>& b);

}  // namespace zoe::zoemak
