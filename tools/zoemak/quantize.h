// One palette for the whole video, chosen over its frames, and the frames
// remapped to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoemak {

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
    int colors = 256;        // 2 to 256
    float dither = 0.0f;     // 0 (off) to 1
    bool hasTransparent = false;
    Rgb transparent;         // pixels of exactly this colour become transparent
};

struct Quantized {
    std::vector<uint8_t> palette;  // 3 bytes per colour
    std::vector<std::vector<uint8_t>> pictures;
    uint8_t transparentColor = 0;  // its index, never 0; 0 when there is none
};

// The VGA DAC keeps 6 bits per component: each palette component is stored
// as the 8-bit value that its 6 bits stand for.
uint8_t dacComponent(uint8_t value);

// Chooses at most `colors` colours over all frames (libimagequant) and maps
// every pixel to one. Without dithering the same colour always gets the same
// index, so unchanged pixels stay unchanged from frame to frame.
bool quantizeFrames(const std::vector<RgbImage>& frames, const QuantizeOptions& options,
                    Quantized& result, std::string& error);

// Peak signal-to-noise ratio in dB of the palettised frames against the input.
double quantizedPsnr(const std::vector<RgbImage>& frames, const Quantized& result);
// The same for two RGB frame sets of one size.
double rgbPsnr(const std::vector<RgbImage>& a, const std::vector<RgbImage>& b);

}  // namespace zoemak
