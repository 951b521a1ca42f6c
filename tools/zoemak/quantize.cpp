#include "quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/dac.h"
#include "video/format.h"

namespace zoe::zoemak {

namespace {

// The DAC's 6 bits for a component, and the palette byte that puts them in
// a register: the byte the read-back gives for them, so that a palette read
// back and written again is the palette written.
uint32_t sixBits(uint8_t value) { return nearestDacValue(value); }
uint8_t fromSix(uint32_t six) { return widenDacValue(static_cast<uint8_t>(six)); }

}  // namespace

uint8_t dacComponent(uint8_t value) { return fromSix(sixBits(value)); }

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

inline uint32_t key(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// The palette entry whose colour as the DAC shows it is nearest, by squared
// distance, leaving out `skip` (-1: none).
uint8_t nearest(const std::vector<uint8_t>& palette, const uint8_t* p, int skip) {
    const auto shown = [&palette](int at) { return long{dacShown(narrowToDac(palette[at]))}; };
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    const int count = static_cast<int>(palette.size() / 3);
    for (int i = 0; i < count; ++i) {
        if (i == skip) continue;
        const long dr = shown(i * 3) - p[0], dg = shown(i * 3 + 1) - p[1],
                   db = shown(i * 3 + 2) - p[2];
        // Green weighs most and blue least, roughly as the eye sees them.
        const long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

// A colour's 18-bit key as the DAC shows it, through a table of the 256
// components (this runs for every pixel of every frame).
inline uint32_t dacKey(const uint8_t* p) {
    static const auto six = [] {
        std::array<uint8_t, 256> table{};
        for (int v = 0; v < 256; ++v)
            table[v] = static_cast<uint8_t>(sixBits(static_cast<uint8_t>(v)));
        return table;
    }();
    return (uint32_t(six[p[0]]) << 12) | (uint32_t(six[p[1]]) << 6) | six[p[2]];
}

// The most distinct colours the frames may hold for the palette to be their
// own: one entry goes to the transparent colour.
size_t exactRoom(const QuantizeOptions& options) {
    return static_cast<size_t>(options.colors) - (options.hasTransparent ? 1 : 0);
}

}  // namespace

bool sampledForPalette(size_t index, size_t frames) {
    const size_t sampled = std::min<size_t>(frames, 120);
    if (index >= frames || sampled == 0) return false;
    // Frame s * frames / sampled is taken for s = 0 .. sampled - 1.
    const size_t s = (index * sampled + frames - 1) / frames;
    return s < sampled && s * frames < (index + 1) * sampled;
}

bool startQuantizer(Quantizer& q, const QuantizeOptions& options, uint16_t width, uint16_t height,
                    std::string& error) {
    stopQuantizer(q);
    if (options.colors < 2 || options.colors > zoe::kMostColors) {
        error = "--colors must be 2 to " + std::to_string(zoe::kMostColors);
        return false;
    }
    q.options = options;
    q.width = width;
    q.height = height;
    q.attr = liq_attr_create();
    liq_set_max_colors(q.attr, options.colors);
    // The DAC keeps 6 bits: colours closer than that are not worth two entries.
    liq_set_min_posterization(q.attr, 2);
    q.histogram = liq_histogram_create(q.attr);
    q.exactIndex.assign(size_t(1) << 18, 0);
    q.exactColors.clear();
    q.exactFits = true;
    return true;
}

bool wantsEveryFrame(const Quantizer& q) { return q.exactFits; }

bool addToPalette(Quantizer& q, const RgbImage& frame, bool sampled, std::string& error) {
    const size_t pixels = static_cast<size_t>(q.width) * q.height;
    if (q.exactFits) {
        const uint32_t transparentKey = q.options.hasTransparent
                                            ? key(&q.options.transparent.r)
                                            : std::numeric_limits<uint32_t>::max();
        const size_t room = exactRoom(q.options);
        for (size_t i = 0; i < pixels && q.exactFits; ++i) {
            const uint8_t* p = &frame.rgb[i * 3];
            if (key(p) == transparentKey) continue;
            uint16_t& slot = q.exactIndex[dacKey(p)];
            if (slot != 0) continue;
            if (q.exactColors.size() == room) {
                q.exactFits = false;
                break;
            }
            q.exactColors.push_back(dacKey(p));
            slot = static_cast<uint16_t>(q.exactColors.size());
        }
    }
    if (!sampled) return true;
    std::vector<uint8_t> rgba = toRgba(frame);
    liq_image* image = liq_image_create_rgba(q.attr, rgba.data(), q.width, q.height, 0);
    if (image == nullptr || liq_histogram_add_image(q.histogram, q.attr, image) != LIQ_OK) {
        if (image) liq_image_destroy(image);
        error = "the palette could not be chosen";
        return false;
    }
    liq_image_destroy(image);
    return true;
}

bool choosePalette(Quantizer& q, std::string& error) {
    q.palette.clear();
    q.transparentColor = 0;
    q.transparentIndex = -1;
    q.swapped = false;
    q.exact = q.exactFits;
    if (q.exact) {
        // The frames' own colours in the order they first appear, and the
        // transparent colour after them (never at index 0).
        for (uint32_t c : q.exactColors)
            q.palette.insert(q.palette.end(),
                             {fromSix(c >> 12), fromSix((c >> 6) & 63), fromSix(c & 63)});
        if (q.options.hasTransparent) {
            if (q.palette.empty()) q.palette.insert(q.palette.end(), {0, 0, 0});
            const Rgb& t = q.options.transparent;
            q.transparentIndex = static_cast<int>(q.palette.size() / 3);
            q.palette.insert(q.palette.end(),
                             {dacComponent(t.r), dacComponent(t.g), dacComponent(t.b)});
            q.transparentColor = static_cast<uint8_t>(q.transparentIndex);
        }
        if (q.palette.empty()) q.palette.insert(q.palette.end(), {0, 0, 0});
        return true;
    }
    if (q.options.hasTransparent) {
        const Rgb& t = q.options.transparent;
        liq_histogram_add_fixed_color(q.histogram, liq_color{t.r, t.g, t.b, 255}, 0);
    }
    if (liq_histogram_quantize(q.histogram, q.attr, &q.result) != LIQ_OK) {
        q.result = nullptr;
        error = "the palette could not be chosen";
        return false;
    }
    liq_set_dithering_level(q.result, std::clamp(q.options.dither, 0.0f, 1.0f));
    const liq_palette* liqPalette = liq_get_palette(q.result);
    for (unsigned i = 0; i < liqPalette->count; ++i) {
        q.palette.push_back(dacComponent(liqPalette->entries[i].r));
        q.palette.push_back(dacComponent(liqPalette->entries[i].g));
        q.palette.push_back(dacComponent(liqPalette->entries[i].b));
    }

    // The transparent colour needs an index other than 0, which the format
    // reads as "no transparent colour".
    if (q.options.hasTransparent) {
        const uint8_t t[3] = {dacComponent(q.options.transparent.r),
                              dacComponent(q.options.transparent.g),
                              dacComponent(q.options.transparent.b)};
        int transparent = nearest(q.palette, &q.options.transparent.r, -1);
        q.palette[transparent * 3] = t[0];
        q.palette[transparent * 3 + 1] = t[1];
        q.palette[transparent * 3 + 2] = t[2];
        if (transparent == 0) {
            if (q.palette.size() == 3) q.palette.insert(q.palette.end(), t, t + 3);
            transparent = static_cast<int>(q.palette.size() / 3) - 1;
            for (int c = 0; c < 3; ++c) std::swap(q.palette[c], q.palette[transparent * 3 + c]);
            q.swapped = true;
        }
        q.transparentIndex = transparent;
        q.transparentColor = static_cast<uint8_t>(transparent);
    }
    if (q.options.dither <= 0.0f) q.cache.assign(size_t(1) << 24, 0xFFFF);
    return true;
}

bool remapFrame(Quantizer& q, const RgbImage& frame, std::vector<uint8_t>& picture,
                std::string& error) {
    const size_t pixels = static_cast<size_t>(q.width) * q.height;
    picture.resize(pixels);
    const int transparent = q.transparentIndex;
    const uint32_t transparentKey = q.options.hasTransparent ? key(&q.options.transparent.r)
                                                             : std::numeric_limits<uint32_t>::max();
    if (q.exact) {
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = &frame.rgb[i * 3];
            picture[i] = key(p) == transparentKey
                             ? static_cast<uint8_t>(transparent)
                             : static_cast<uint8_t>(q.exactIndex[dacKey(p)] - 1);
        }
        return true;
    }
    if (q.options.dither <= 0.0f) {
        // One answer per colour for the whole video.
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = &frame.rgb[i * 3];
            const uint32_t k = key(p);
            uint16_t& slot = q.cache[k];
            if (slot == 0xFFFF)
                slot = k == transparentKey ? transparent : nearest(q.palette, p, transparent);
            picture[i] = static_cast<uint8_t>(slot);
        }
        return true;
    }
    std::vector<uint8_t> rgba = toRgba(frame);
    liq_image* image = liq_image_create_rgba(q.attr, rgba.data(), q.width, q.height, 0);
    if (image == nullptr ||
        liq_write_remapped_image(q.result, image, picture.data(), picture.size()) != LIQ_OK) {
        if (image) liq_image_destroy(image);
        error = "remapping a frame failed";
        return false;
    }
    liq_image_destroy(image);
    if (q.options.hasTransparent) {
        // Only the transparent colour itself takes its index; index 0 and the
        // transparent index were swapped above.
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = &frame.rgb[i * 3];
            uint8_t v = picture[i];
            if (q.swapped && v == 0)
                v = static_cast<uint8_t>(transparent);
            else if (q.swapped && v == transparent)
                v = 0;
            if (key(p) == transparentKey)
                v = static_cast<uint8_t>(transparent);
            else if (v == transparent)
                v = nearest(q.palette, p, transparent);
            picture[i] = v;
        }
    }
    return true;
}

void stopQuantizer(Quantizer& q) {
    if (q.result) liq_result_destroy(q.result);
    if (q.histogram) liq_histogram_destroy(q.histogram);
    if (q.attr) liq_attr_destroy(q.attr);
    q.result = nullptr;
    q.histogram = nullptr;
    q.attr = nullptr;
    std::vector<uint16_t>().swap(q.cache);
    std::vector<uint16_t>().swap(q.exactIndex);
}

bool quantizeFrames(const std::vector<RgbImage>& frames, const QuantizeOptions& options,
                    Quantized& result, std::string& error) {
    result = Quantized{};
    if (frames.empty()) {
        error = "there are no frames";
        return false;
    }
    Quantizer q;
    bool ok = startQuantizer(q, options, frames[0].width, frames[0].height, error);
    for (size_t f = 0; ok && f < frames.size(); ++f)
        if (wantsEveryFrame(q) || sampledForPalette(f, frames.size()))
            ok = addToPalette(q, frames[f], sampledForPalette(f, frames.size()), error);
    ok = ok && choosePalette(q, error);
    for (size_t f = 0; ok && f < frames.size(); ++f) {
        std::vector<uint8_t> picture;
        ok = remapFrame(q, frames[f], picture, error);
        result.pictures.push_back(std::move(picture));
    }
    if (ok) {
        result.palette = q.palette;
        result.transparentColor = q.transparentColor;
    } else {
        result = Quantized{};
    }
    stopQuantizer(q);
    return ok;
}

void addPsnr(PsnrSums& sums, const RgbImage& frame, const std::vector<uint8_t>& picture,
             const std::vector<uint8_t>& palette) {
    for (size_t i = 0; i < picture.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double d =
                double(frame.rgb[i * 3 + c]) - dacShown(narrowToDac(palette[picture[i] * 3 + c]));
            sums.squares += d * d;
        }
    sums.samples += 3.0 * picture.size();
}

namespace {
double psnrFromSums(double squares, double samples) {
    if (samples <= 0) return 0;
    if (squares <= 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * samples / squares);
}
}  // namespace

double psnrOf(const PsnrSums& sums) { return psnrFromSums(sums.squares, sums.samples); }

double quantizedPsnr(const std::vector<RgbImage>& frames, const Quantized& result) {
    PsnrSums sums;
    for (size_t f = 0; f < frames.size() && f < result.pictures.size(); ++f)
        addPsnr(sums, frames[f], result.pictures[f], result.palette);
    return psnrOf(sums);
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

}  // namespace zoe::zoemak
