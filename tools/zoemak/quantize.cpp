#include "quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zoemak {

uint8_t dacComponent(uint8_t value) {
    const int six = std::min(63, (value * 63 + 127) / 255);
    return static_cast<uint8_t>((six << 2) | (six >> 4));
}

namespace {

std::vector<uint8_t> toRgba(const RgbImage& image) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgba[i * 4] = image.rgb[i * 3];
        rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
        rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

inline uint32_t key(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

// Nearest palette entry by squared distance, leaving out `skip` (-1: none).
uint8_t nearest(const std::vector<uint8_t>& palette, const uint8_t* p, int skip) {
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    const int count = static_cast<int>(palette.size() / 3);
    for (int i = 0; i < count; ++i) {
        if (i == skip) continue;
        const long dr = long(palette[i * 3]) - p[0], dg = long(palette[i * 3 + 1]) - p[1],
                   db = long(palette[i * 3 + 2]) - p[2];
        // Green weighs most and blue least, roughly as the eye sees them.
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

bool quantizeFrames(const std::vector<RgbImage>& frames, const QuantizeOptions& options,
                    Quantized& result, std::string& error) {
    result = Quantized{};
    if (frames.empty()) {
        error = "there are no frames";
        return false;
    }
    if (options.colors < 2 || options.colors > 256) {
        error = "--colors must be 2 to 256";
        return false;
    }
    const int width = frames[0].width, height = frames[0].height;
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, options.colors);
    // The DAC keeps 6 bits: colours closer than that are not worth two entries.
    liq_set_min_posterization(attr, 2);
    liq_histogram* histogram = liq_histogram_create(attr);
    // The palette is chosen over at most this many frames, spread over the video.
    const size_t sampled = std::min<size_t>(frames.size(), 120);
    for (size_t s = 0; s < sampled; ++s) {
        const RgbImage& frame = frames[s * frames.size() / sampled];
        std::vector<uint8_t> rgba = toRgba(frame);
        liq_image* image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
        if (image == nullptr || liq_histogram_add_image(histogram, attr, image) != LIQ_OK) {
            if (image) liq_image_destroy(image);
            liq_histogram_destroy(histogram);
            liq_attr_destroy(attr);
            error = "the palette could not be chosen";
            return false;
        }
        liq_image_destroy(image);
    }
    if (options.hasTransparent) {
        const Rgb& t = options.transparent;
        liq_histogram_add_fixed_color(histogram, liq_color{t.r, t.g, t.b, 255}, 0);
    }
    liq_result* quantized = nullptr;
    if (liq_histogram_quantize(histogram, attr, &quantized) != LIQ_OK) {
        liq_histogram_destroy(histogram);
        liq_attr_destroy(attr);
        error = "the palette could not be chosen";
        return false;
    }
    liq_set_dithering_level(quantized, std::clamp(options.dither, 0.0f, 1.0f));
    const liq_palette* liqPalette = liq_get_palette(quantized);
    for (unsigned i = 0; i < liqPalette->count; ++i) {
        result.palette.push_back(dacComponent(liqPalette->entries[i].r));
        result.palette.push_back(dacComponent(liqPalette->entries[i].g));
        result.palette.push_back(dacComponent(liqPalette->entries[i].b));
    }

    // The transparent colour needs an index other than 0, which the format
    // reads as "no transparent colour".
    int transparent = -1;
    bool swapped = false;
    if (options.hasTransparent) {
        const uint8_t t[3] = {dacComponent(options.transparent.r), dacComponent(options.transparent.g),
                              dacComponent(options.transparent.b)};
        transparent = nearest(result.palette, t, -1);
        result.palette[transparent * 3] = t[0];
        result.palette[transparent * 3 + 1] = t[1];
        result.palette[transparent * 3 + 2] = t[2];
        if (transparent == 0) {
            if (result.palette.size() == 3) result.palette.insert(result.palette.end(), t, t + 3);
            transparent = static_cast<int>(result.palette.size() / 3) - 1;
            for (int c = 0; c < 3; ++c) std::swap(result.palette[c], result.palette[transparent * 3 + c]);
            swapped = true;
        }
        result.transparentColor = static_cast<uint8_t>(transparent);
    }
    const uint32_t transparentKey =
        options.hasTransparent ? key(&options.transparent.r) : std::numeric_limits<uint32_t>::max();

    const size_t pixels = static_cast<size_t>(width) * height;
    result.pictures.reserve(frames.size());
    if (options.dither <= 0.0f) {
        // One answer per colour for the whole video.
        std::vector<uint16_t> cache(size_t(1) << 24, 0xFFFF);
        for (const RgbImage& frame : frames) {
            std::vector<uint8_t> picture(pixels);
            for (size_t i = 0; i < pixels; ++i) {
                const uint8_t* p = &frame.rgb[i * 3];
                const uint32_t k = key(p);
                uint16_t& slot = cache[k];
                if (slot == 0xFFFF)
                    slot = k == transparentKey ? transparent : nearest(result.palette, p, transparent);
                picture[i] = static_cast<uint8_t>(slot);
            }
            result.pictures.push_back(std::move(picture));
        }
    } else {
        for (const RgbImage& frame : frames) {
            std::vector<uint8_t> rgba = toRgba(frame);
            liq_image* image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
            std::vector<uint8_t> picture(pixels);
            if (image == nullptr ||
                liq_write_remapped_image(quantized, image, picture.data(), picture.size()) != LIQ_OK) {
                if (image) liq_image_destroy(image);
                liq_result_destroy(quantized);
                liq_histogram_destroy(histogram);
                liq_attr_destroy(attr);
                error = "remapping a frame failed";
                return false;
            }
            liq_image_destroy(image);
            if (options.hasTransparent) {
                // Only the transparent colour itself takes its index; index 0
                // and the transparent index were swapped above.
                for (size_t i = 0; i < pixels; ++i) {
                    const uint8_t* p = &frame.rgb[i * 3];
                    uint8_t v = picture[i];
                    if (swapped && v == 0) v = static_cast<uint8_t>(transparent);
                    else if (swapped && v == transparent) v = 0;
                    if (key(p) == transparentKey) v = static_cast<uint8_t>(transparent);
                    else if (v == transparent) v = nearest(result.palette, p, transparent);
                    picture[i] = v;
                }
            }
            result.pictures.push_back(std::move(picture));
        }
    }
    liq_result_destroy(quantized);
    liq_histogram_destroy(histogram);
    liq_attr_destroy(attr);
    return true;
}

namespace {
double psnrFromSums(double squares, double samples) {
    if (samples <= 0) return 0;
    if (squares <= 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}
}  // namespace

double quantizedPsnr(const std::vector<RgbImage>& frames, const Quantized& result) {
    double squares = 0, samples = 0;
    for (size_t f = 0; f < frames.size() && f < result.pictures.size(); ++f) {
        const std::vector<uint8_t>& picture = result.pictures[f];
        for (size_t i = 0; i < picture.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                const double d = double(frames[f].rgb[i * 3 + c]) - result.palette[picture[i] * 3 + c];
                squares += d * d;
            }
        samples += 3.0 * picture.size();
    }
    return psnrFromSums(squares, samples);
}

double rgbPsnr(const std::vector<RgbImage>& a, const std::vector<RgbImage>& b) {
    double squares = 0, samples = 0;
    for (size_t f = 0; f < a.size() && f < b.size(); ++f) {
        const size_t n = std::min(a[f].rgb.size(), b[f].rgb.size());
        for (size_t i = 0; i < n; ++i) {
            const double d = double(a[f].rgb[i]) - b[f].rgb[i];
            squares += d * d;
        }
        samples += double(n);
    }
    return psnrFromSums(squares, samples);
}

}  // namespace zoemak
