/*
 * Draws a five-second clip pixel by pixel and mixes its soundtrack sample by sample, from formulas
 * alone. Pictures and sound follow the same clock: one second of colour bars under a steady tone,
 * then a ball bouncing on a scrolling road to thumps and a tune. The thumps match the pictures
 * only while the 0.8 s step in makeDemo agrees with the bounce period in ballHeight. A separate
 * still of a TV set leaves a black window of the clip's size.
 */
#include "demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zoe::zoemak {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The window that television() leaves, 238 - 78 by 156 - 36, has this size, so the two must change
// together.
constexpr int kWidth = 160, kHeight = 120;

// Later shapes cover earlier ones, so the order of the calls decides the picture. The image is
// borrowed and must outlive the canvas.
struct Canvas {
    RgbImage& image;
    void put(int x, int y, Rgb c) {
        // Shapes may hang over the edge: the part outside is dropped here, so rect and disc need
        // no clipping of their own.
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // x1 and y1 are exclusive, so neighbouring rectangles can share a coordinate without
    // overlapping; an empty or reversed range draws nothing.
    void rect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, c);
    }
    void disc(double cx, double cy, double rx, double ry, Rgb c) {
        // The casts cut toward zero, so the box is widened by a pixel on each side and the test
        // inside decides.
        for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y)
            for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x) {
                // Testing the pixel's centre keeps discs symmetrical: with cx 128 and rx 11 the
                // widest row runs from x = 117 to 138. The radii are divisors and must not be
                // zero.
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1.0) put(x, y, c);
            }
    }
};

RgbImage blank(int width, int height) {
    RgbImage image;
    image.width = static_cast<uint16_t>(width);
    image.height = static_cast<uint16_t>(height);
    image.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    return image;
}

// Colour bars that slide to the left: every row is the row above it.
RgbImage testCard(double t) {
    static const Rgb bars[] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                               {192, 0, 192},   {192, 0, 0},   {0, 0, 192}};
    RgbImage image = blank(kWidth, kHeight);
    Canvas c{image};
    // 48 pixels a second is 3.2 a frame at 15 fps, so the bars move in steps of 3 or 4 whole
    // pixels.
    const int shift = static_cast<int>(t * 48);
    for (int x = 0; x < kWidth; ++x) {
        // Seven bars of 23 make 161 pixels, just over the picture's width; the modulo brings the
        // first bar back as the shift grows.
        const Rgb colour = bars[((x + shift) / 23) % 7];
        for (int y = 0; y < kHeight; ++y) c.put(x, y, colour);
    }
    return image;
}

// Height of the bouncing ball above the ground at time t (seconds into the scene).
double ballHeight(double t) {
    // The sine crosses zero every 0.8 s and its absolute value turns each half wave into a bounce.
    // The decay lowers the peaks: about 52 pixels at 0.4 s, about 43 at 1.2 s.
    return std::fabs(std::sin(kPi * t * 1.25)) * 58.0 * std::exp(-0.25 * t);
}

RgbImage scene(double t, double rest) {
    RgbImage image = blank(kWidth, kHeight);
    Canvas c{image};
    const int ground = 92;
    // Sky in bands of four rows, darker toward the top.
    for (int y = 0; y < ground; ++y) {
        // Bands run from 0 to 22, which keeps the colour sums within a byte: band 22 gives 150,
        // 200, 236.
        const int band = y / 4;
        c.rect(0, y, kWidth, y + 1,
               Rgb{static_cast<uint8_t>(40 + band * 5), static_cast<uint8_t>(90 + band * 5),
                   static_cast<uint8_t>(170 + band * 3)});
    }
    // The sun climbs slowly.
    c.disc(128, 30 - t * 2.0, 11, 11, Rgb{255, 220, 80});
    // A hill and a checkered road that scrolls while the ball rolls.
    c.disc(40, ground + 6, 52, 22, Rgb{60, 140, 60});
    // Holding the travel at `rest` stops the road together with the ball, after 3.2 * 40 = 128
    // pixels, while the sun moves on.
    const double travel = std::min(t, rest);
    const int scroll = static_cast<int>(travel * 40);
    for (int y = ground; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool dark = (((x + scroll) / 10) + ((y - ground) / 7)) % 2 != 0;
            c.put(x, y, dark ? Rgb{70, 60, 50} : Rgb{150, 130, 100});
        }
    // The ball, squashed as it lands, and its shadow.
    const double h = t < rest ? ballHeight(t) : 0.0;
    // The squash sets in at a height of 4 without a jump and reaches 1.24 on the ground, for radii
    // of about 11.2 by 7.3.
    const double squash = h < 4 ? 1.0 + (4 - h) * 0.06 : 1.0;
    // Taking off the flattened radius keeps the ball's lowest point h above the ground, whatever
    // the squash.
    const double bx = 80, by = ground - 9 / squash - h;
    c.disc(bx, ground + 1, 9 * (1.0 - h / 120.0), 2, Rgb{40, 40, 40});
    c.disc(bx, by, 9 * squash, 9 / squash, Rgb{220, 40, 40});
    c.disc(bx - 3, by - 3, 3, 3, Rgb{255, 200, 200});
    return image;
}

// Adds to what `s` already holds, so sounds may overlap. Samples past its end are dropped; the
// vector is not extended.
void tone(std::vector<float>& s, double rate, double start, double seconds, double frequency,
          double level) {
    const size_t a = static_cast<size_t>(start * rate), n = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < n && a + i < s.size(); ++i) {
        const double t = i / rate;
        // The 5 ms ramp lets a note start from silence instead of with a click.
        const double envelope = std::min(1.0, t * 200) * std::exp(-3.0 * t);
        // A soft square: the fundamental and two odd harmonics.
        const double w = 2 * kPi * frequency * t;
        s[a + i] += static_cast<float>(level * envelope *
                                       (std::sin(w) + std::sin(3 * w) / 3 + std::sin(5 * w) / 5));
    }
}

void thump(std::vector<float>& s, double rate, double start) {
    const size_t a = static_cast<size_t>(start * rate);
    // The fixed start value gives each thump the same noise, and each run the same demo.
    uint32_t noise = 12345;
    for (size_t i = 0; i < static_cast<size_t>(0.25 * rate) && a + i < s.size(); ++i) {
        const double t = i / rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = ((noise >> 8) & 0xFFFF) / 32768.0 - 1.0;
        // The pitch is the slope of the phase, 90 - 240 * t: it falls from 90 Hz to 30 Hz over the
        // quarter second, while the level decays to about 1%.
        s[a + i] += static_cast<float>(std::exp(-18 * t) *
                                       (0.6 * std::sin(2 * kPi * (90 - 120 * t) * t) + 0.15 * n));
    }
}

// Fifteen named colours and the window's black make up the 16 that DemoClip states for the
// background. Edges are hard, without blended shades, so one more colour here would break that
// count.
RgbImage television() {
    RgbImage image = blank(320, 200);
    Canvas c{image};
    const Rgb wall{40, 48, 88}, stripe{52, 60, 104}, woodDark{92, 52, 24}, wood{140, 84, 40},
        woodLight{176, 116, 60}, bezelDark{40, 40, 44}, bezel{96, 96, 104}, knob{200, 200, 208},
        knobDark{64, 64, 72}, grille{24, 20, 16}, floor{72, 44, 32}, antenna{160, 160, 168},
        shine{244, 244, 240}, led{232, 32, 32}, table{116, 72, 44};
    c.rect(0, 0, 320, 200, wall);
    for (int x = 0; x < 320; x += 16) c.rect(x, 0, x + 6, 200, stripe);
    c.rect(0, 184, 320, 200, floor);
    c.rect(20, 178, 300, 186, table);
    // Antennas.
    for (int i = 0; i < 40; ++i) {
        c.rect(150 - i, 14 - i / 3, 152 - i, 16 - i / 3, antenna);
        c.rect(170 + i, 14 - i / 3, 172 + i, 16 - i / 3, antenna);
    }
    c.disc(161, 17, 10, 5, knobDark);
    // The cabinet, with a lighter top edge.
    c.rect(44, 20, 296, 178, wood);
    c.rect(44, 20, 296, 24, woodLight);
    c.rect(44, 174, 296, 178, woodDark);
    c.rect(44, 20, 48, 178, woodLight);
    c.rect(292, 20, 296, 178, woodDark);
    // The bezel around the picture window at (78, 36) to (238, 156).
    c.rect(68, 28, 248, 164, bezelDark);
    c.rect(72, 31, 244, 161, bezel);
    c.rect(76, 34, 240, 158, bezelDark);
    c.rect(78, 36, 238, 156, Rgb{0, 0, 0});
    // The control panel: two knobs, a light and the speaker grille.
    c.rect(254, 32, 288, 168, woodDark);
    for (int k = 0; k < 2; ++k) {
        c.disc(271, 52 + k * 34, 11, 11, knobDark);
        c.disc(271, 52 + k * 34, 9, 9, knob);
        c.rect(270, 44 + k * 34, 272, 52 + k * 34, knobDark);
    }
    c.disc(271, 116, 3, 3, led);
    for (int y = 128; y < 164; y += 4) c.rect(258, y, 284, y + 2, grille);
    c.disc(90, 44, 4, 2, shine);
    return image;
}

}  // namespace

DemoClip makeDemo() {
    DemoClip demo;
    demo.fps = 15;
    demo.soundRate = 11025;
    const double cardSeconds = 1.0, sceneSeconds = 4.0, rest = 3.2;
    const int frames = static_cast<int>((cardSeconds + sceneSeconds) * demo.fps);
    // Frames 0 to 14 show the card and 15 to 74 the scene, whose own time starts again at 0.
    for (int f = 0; f < frames; ++f) {
        const double t = f / demo.fps;
        demo.frames.push_back(t < cardSeconds ? testCard(t) : scene(t - cardSeconds, rest));
    }

    // The full length has to exist before anything is mixed in.
    demo.sound.assign(static_cast<size_t>((cardSeconds + sceneSeconds) * demo.soundRate), 0.0f);
    // A steady test tone under the colour bars.
    for (size_t i = 0; i < static_cast<size_t>(cardSeconds * demo.soundRate); ++i)
        demo.sound[i] = static_cast<float>(0.3 * std::sin(2 * kPi * 1000.0 * i / demo.soundRate));
    // A thump each time the ball lands (every 0.8 s), a little tune meanwhile.
    for (double landing = 0; landing < rest; landing += 0.8)
        thump(demo.sound, demo.soundRate, cardSeconds + landing);
    static const double tune[] = {523.25, 659.25, 783.99, 659.25, 587.33, 698.46, 880.0,  698.46,
                                  523.25, 659.25, 783.99, 1046.5, 783.99, 659.25, 523.25, 392.0};
    // Sixteen quarter-second notes fill the scene's four seconds; halving the frequencies plays
    // them an octave lower.
    for (int n = 0; n < 16; ++n)
        tone(demo.sound, demo.soundRate, cardSeconds + n * 0.25, 0.25, tune[n] / 2, 0.12);
    tone(demo.sound, demo.soundRate, cardSeconds + rest, 0.8, 1046.5, 0.2);
    // Overlapping sounds can add up past full scale, so the clamp has to follow the last of them.
    for (float& v : demo.sound) v = std::clamp(v, -1.0f, 1.0f);

    demo.background = television();
    return demo;
}

}  // namespace zoe::zoemak
