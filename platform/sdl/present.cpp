// The picture in the window.
//
// The VGA monitor showed the 320 x 200 mode at 4:3, each pixel 1.2 times as
// tall as wide. The screen is first widened by whole multiples with no
// filtering (the largest multiple that fits), then filtered linearly up to
// the 4:3 size, so that edges stay sharp and rows never alternate in height.
// The picture is centred in the window with black bars around it. A DAC
// keeps 6 bits per component; the window shows v as v * 255 / 63.
#include <SDL.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/dac.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/shared/dac.h"

namespace zoe {
namespace {

using platform::kScreenBytes;
using platform::kScreenHeight;
using platform::kScreenWidth;

Uint32 surfaceFormat = 0;  // the pixel format the colours are in
std::array<uint32_t, 256> colours{};
std::array<uint8_t, kScreenBytes> shownScreen{};

// The 4:3 area inside a drawable of w x h, centred.
SDL_Rect pictureArea(int w, int h) {
    SDL_Rect r;
    if (int64_t{w} * 3 >= int64_t{h} * 4) {
        r.h = h;
        r.w = h * 4 / 3;
    } else {
        r.w = w;
        r.h = w * 3 / 4;
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

// One output line of the picture (a column or a row) reads two screen lines
// `a` and `b` and takes `weight`/256 of `b`.
struct Tap {
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t weight = 0;
};

// The taps of a linear filter from `screen` lines widened `scale` times with
// no filtering (screen * scale lines) to `out` lines: line t of the widened
// picture is screen line t / scale, so most output lines read one screen
// line only and only lines that straddle two screen lines blend them.
std::vector<Tap> taps(int screen, int scale, int out) {
    std::vector<Tap> result(static_cast<size_t>(out));
    const int wide = screen * scale;
    for (int i = 0; i < out; ++i) {
        // The centre of output line i in widened lines, in 1/256ths.
        int64_t u = ((int64_t{2 * i + 1} * wide * 256) / (2 * out)) - 128;
        u = std::clamp<int64_t>(u, 0, int64_t{wide - 1} * 256);
        const int t0 = static_cast<int>(u >> 8);
        const int t1 = std::min(t0 + 1, wide - 1);
        Tap& tap = result[static_cast<size_t>(i)];
        tap.a = static_cast<uint16_t>(t0 / scale);
        tap.b = static_cast<uint16_t>(t1 / scale);
        tap.weight = tap.a == tap.b ? 0 : static_cast<uint16_t>(u & 0xFF);
    }
    return result;
}

// weight/256 of b and the rest of a, each byte of the pixels on its own.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    if (weight == 0) return a;
    const uint32_t keep = 256 - weight;
    const uint32_t even =
        (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const uint32_t odd =
        ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    return even | odd << 8;
}

// The picture at its size in the window, and the tables that make it.
struct Scaled {
    int width = 0;
    int height = 0;
    std::vector<Tap> columns;
    std::vector<Tap> rows;
    std::vector<uint32_t> lines;  // each screen row filtered across, width pixels
    int wholeColumns = 0;         // k when the width is exactly 320 * k, else 0
};
Scaled scaled;

void prepareScaling(int width, int height) {
    if (scaled.width == width && scaled.height == height) return;
    int scale = std::min(width / kScreenWidth, height / kScreenHeight);
    if (scale < 1) scale = 1;
    scaled.width = width;
    scaled.height = height;
    scaled.columns = taps(kScreenWidth, scale, width);
    scaled.rows = taps(kScreenHeight, scale, height);
    scaled.lines.assign(static_cast<size_t>(width) * kScreenHeight, 0);
    scaled.wholeColumns = width == kScreenWidth * scale ? scale : 0;
}

// weight/256 of row b and the rest of row a, four pixels at a time.
void blendRow(uint32_t* out, const uint32_t* a, const uint32_t* b, int count, uint32_t weight) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - weight));
    for (; x + 4 <= count; x += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < count; ++x) out[x] = blend(a[x], b[x], weight);
}

// Draws the screen through the colours into `out` (scaled.width x
// scaled.height pixels, `pitch` bytes a row).
void drawScaled(uint8_t* out, int pitch) {
    const int w = scaled.width;
    for (int y = 0; y < kScreenHeight; ++y) {
        const uint8_t* src = platform::screenMemory() + y * kScreenWidth;
        uint32_t* line = scaled.lines.data() + static_cast<size_t>(y) * w;
        if (scaled.wholeColumns > 0) {
            // Each screen pixel becomes that many window pixels exactly.
            const int k = scaled.wholeColumns;
            for (int x = 0; x < kScreenWidth; ++x) {
                const uint32_t c = colours[src[x]];
                for (int j = 0; j < k; ++j) *line++ = c;
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const Tap& t = scaled.columns[static_cast<size_t>(x)];
            line[x] = blend(colours[src[t.a]], colours[src[t.b]], t.weight);
        }
    }
    for (int y = 0; y < scaled.height; ++y) {
        const Tap& t = scaled.rows[static_cast<size_t>(y)];
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * pitch);
        const uint32_t* a = scaled.lines.data() + static_cast<size_t>(t.a) * w;
        if (t.weight == 0) {
            std::memcpy(row, a, sizeof(uint32_t) * static_cast<size_t>(w));
        } else {
            blendRow(row, a, scaled.lines.data() + static_cast<size_t>(t.b) * w, w, t.weight);
        }
    }
}

// True when each of red, green and blue fills one byte of a 32-bit pixel,
// so that the pixels can be blended a byte at a time.
bool byteChannels(const SDL_PixelFormat* f) {
    auto aligned = [](Uint8 loss, Uint8 shift) { return loss == 0 && shift % 8 == 0; };
    return f->BytesPerPixel == 4 && aligned(f->Rloss, f->Rshift) && aligned(f->Gloss, f->Gshift) &&
           aligned(f->Bloss, f->Bshift);
}

std::vector<uint32_t> staging;  // for windows whose pixels are not 32-bit

}  // namespace

namespace sdl {

bool presentScreen(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return false;
    const SDL_Rect area = pictureArea(surface->w, surface->h);
    if (area.w <= 0 || area.h <= 0) return false;
    const bool direct = byteChannels(surface->format);
    const Uint32 format = direct ? surface->format->format : Uint32{SDL_PIXELFORMAT_ARGB8888};
    prepareScaling(area.w, area.h);
    if (dacChanged() || surfaceFormat != format) {
        const uint8_t* dac = dacValues();
        for (int i = 0; i < 256; ++i) {
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = dacShown(dac[i * 3 + k]);
            colours[i] = direct ? SDL_MapRGB(surface->format, c[0], c[1], c[2])
                                : 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        }
        surfaceFormat = format;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    uint8_t* corner = base + static_cast<size_t>(area.y) * surface->pitch +
                      static_cast<size_t>(area.x) * surface->format->BytesPerPixel;
    if (direct) {
        drawScaled(corner, surface->pitch);
    } else {
        staging.resize(static_cast<size_t>(area.w) * area.h);
        drawScaled(reinterpret_cast<uint8_t*>(staging.data()), area.w * 4);
        SDL_ConvertPixels(area.w, area.h, SDL_PIXELFORMAT_ARGB8888, staging.data(), area.w * 4,
                          surface->format->format, corner, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // The bars beside or above the picture.
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (area.x > 0) {
        SDL_Rect left{0, 0, area.x, surface->h};
        SDL_Rect right{area.x + area.w, 0, surface->w - area.x - area.w, surface->h};
        SDL_FillRect(surface, &left, black);
        SDL_FillRect(surface, &right, black);
    }
    if (area.y > 0) {
        SDL_Rect top{0, 0, surface->w, area.y};
        SDL_Rect bottom{0, area.y + area.h, surface->w, surface->h - area.y - area.h};
        SDL_FillRect(surface, &top, black);
        SDL_FillRect(surface, &bottom, black);
    }
    SDL_UpdateWindowSurface(window);
    std::memcpy(shownScreen.data(), platform::screenMemory(), kScreenBytes);
    markDacShown();
    return true;
}

bool screenChanged() {
    return std::memcmp(shownScreen.data(), platform::screenMemory(), kScreenBytes) != 0;
}

void forgetPresented() { surfaceFormat = 0; }

}  // namespace sdl
}  // namespace zoe
