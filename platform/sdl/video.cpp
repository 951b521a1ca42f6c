// The VGA adapter and the keyboard in a window.
//
// The 320 x 200 screen memory and the DAC live in memory, as the player
// writes them; the window shows them. Mode 0x13 opens the window, mode 3
// closes it, so that text mode is the terminal again.
//
// The picture: the VGA monitor showed the 320 x 200 mode at 4:3, each pixel
// 1.2 times as tall as wide. The screen is first widened by whole multiples
// with no filtering (the largest multiple that fits), then filtered linearly
// up to the 4:3 size, so that edges stay sharp and rows never alternate in
// height. The window starts at 960 x 720, may be resized (the picture stays
// 4:3, black bars around it), and Alt+Enter or F11 toggle desktop full screen.
// A DAC keeps 6 bits per component; the window shows v as v * 255 / 63.
//
// When: the player has one thread and no call that shows a frame, so the
// picture is shown from inside the calls that may wait (the keystroke check,
// the sound driver's queue state, the retrace status), at most once per 70 Hz
// refresh and only when the screen or the colour table changed.
//
// The keyboard: SDL's text and key events become the keystrokes DOS gave:
// characters as their codes, other keys as 0 followed by the code a PC
// keyboard gives. Closing the window, SIGINT and SIGTERM arrive as Esc.
#include <SDL.h>
#include <signal.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/shared/bios_palette.h"

namespace zoe {
namespace {

using platform::kScreenBytes;
using platform::kScreenHeight;
using platform::kScreenWidth;

constexpr int kStartWidth = 960;
constexpr int kStartHeight = 720;
constexpr uint8_t kEsc = 27;
constexpr int kExitNoWindow = 2;
constexpr int64_t kPumpNs = 4'000'000;

uint8_t videoMode = platform::kTextMode;
alignas(64) std::array<uint8_t, kScreenBytes + platform::kScreenPadding> screenBytes{};
std::array<uint8_t, 768> dacRegisters{};
uint8_t dacIndex = 0;
int dacComponent = 0;

struct Window {
    SDL_Window* window = nullptr;
    Uint32 surfaceFormat = 0;  // the pixel format the colours are in
    bool shown = false;
    bool fullScreen = false;
    bool redraw = true;    // the window's contents were lost or resized
    bool dacChanged = true;
    int64_t lastPresented = -1;  // refresh index of the last picture shown
    int64_t lastLooked = -1;     // refresh index of the last screen comparison
    int64_t lastPumped = -kPumpNs;
    std::array<uint8_t, kScreenBytes> shownScreen{};
    std::array<uint32_t, 256> colours{};
    std::string title = "ZOETRON - ";
};
Window win;
bool sdlStarted = false;

std::deque<uint8_t> keys;
volatile std::sig_atomic_t stopSignal = 0;
bool closeRequested = false;

void onStopSignal(int) { stopSignal = 1; }

void installSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program the usual way, should the player
    // not come back to the keyboard.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// At exit. When the program ends in the graphics mode (no window could be
// opened, or the display went away) the display is left alone: its
// connection may be what failed, and the process's end closes it anyway.
// The audio device is always closed, so that its last samples are written.
void quitSdl() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_Quit();
}

}  // namespace

void sdl::startSdl() {
    if (sdlStarted) return;
    sdlStarted = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // The picture is scaled here, to the window's own pixels: handing them
    // to the window needs no 3D renderer (which, without a graphics card,
    // would take more processor time than the whole player).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Before SDL's video starts: SDL passes the X errors it does not expect
    // on to the handler it finds installed.
    sdl::ignoreXErrors();
    std::atexit(quitSdl);
}

namespace {

[[noreturn]] void noWindow(const char* what) {
    std::fprintf(stderr, "zoetron: %s: %s\n", what, SDL_GetError());
    std::exit(kExitNoWindow);
}

void closeWindow() {
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    win.window = nullptr;
    win.surfaceFormat = 0;
    win.shown = false;
    win.fullScreen = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window is made hidden and shown with its first picture, so that a
// video that cannot be opened never flashes an empty window.
void openWindow() {
    if (win.window != nullptr) return;
    sdl::startSdl();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) noWindow("no window can be opened");
    win.window = SDL_CreateWindow(win.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kStartWidth, kStartHeight,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window == nullptr) noWindow("no window can be opened");
    if (SDL_GetWindowSurface(win.window) == nullptr) noWindow("no pixels for the window");
    SDL_SetWindowMinimumSize(win.window, kScreenWidth, kScreenHeight * 6 / 5);
    win.redraw = true;
    win.dacChanged = true;
    win.lastPresented = -1;
}

void toggleFullScreen() {
    if (win.window == nullptr) return;
    win.fullScreen = !win.fullScreen;
    SDL_SetWindowFullscreen(win.window, win.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(win.fullScreen ? SDL_DISABLE : SDL_ENABLE);
    win.redraw = true;
}

void pushKey(uint8_t code) { keys.push_back(code); }
void pushExtended(uint8_t code) {
    keys.push_back(0);
    keys.push_back(code);
}

// Keys that give no text: their DOS codes, or 0 followed by the PC
// keyboard's code for the extended ones.
void onKeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0) {
        if (key.repeat == 0) toggleFullScreen();
        return;
    }
    if (sym == SDLK_F11) {
        if (key.repeat == 0) toggleFullScreen();
        return;
    }
    switch (sym) {
        case SDLK_ESCAPE: pushKey(kEsc); return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: pushKey(13); return;
        case SDLK_BACKSPACE: pushKey(8); return;
        case SDLK_TAB: pushKey(9); return;
        case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5:
        case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10:
            pushExtended(static_cast<uint8_t>(59 + (sym - SDLK_F1)));
            return;
        case SDLK_F12: pushExtended(134); return;
        case SDLK_HOME: pushExtended(71); return;
        case SDLK_UP: pushExtended(72); return;
        case SDLK_PAGEUP: pushExtended(73); return;
        case SDLK_LEFT: pushExtended(75); return;
        case SDLK_RIGHT: pushExtended(77); return;
        case SDLK_END: pushExtended(79); return;
        case SDLK_DOWN: pushExtended(80); return;
        case SDLK_PAGEDOWN: pushExtended(81); return;
        case SDLK_INSERT: pushExtended(82); return;
        case SDLK_DELETE: pushExtended(83); return;
        default: break;
    }
    // Ctrl with a letter gives the control character, as DOS did; it makes
    // no text event.
    if ((mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0 && sym >= SDLK_a && sym <= SDLK_z) {
        pushKey(static_cast<uint8_t>(sym - SDLK_a + 1));
    }
}

void onText(const char* text) {
    // Characters of the ASCII range; others have no code the player knows.
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F) pushKey(byte);
    }
}

void requestStop() {
    if (closeRequested) return;
    closeRequested = true;
    pushKey(kEsc);
}

void pumpEvents() {
    if (win.window == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT: requestStop(); break;
            case SDL_KEYDOWN: onKeyDown(event.key); break;
            case SDL_TEXTINPUT: onText(event.text.text); break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: requestStop(); break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED: win.redraw = true; break;
                    default: break;
                }
                break;
            default: break;
        }
    }
}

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
    const uint32_t even = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const uint32_t odd = ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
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
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)), 8);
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
        const uint8_t* src = screenBytes.data() + y * kScreenWidth;
        uint32_t* line = scaled.lines.data() + static_cast<size_t>(y) * w;
        if (scaled.wholeColumns > 0) {
            // Each screen pixel becomes that many window pixels exactly.
            const int k = scaled.wholeColumns;
            for (int x = 0; x < kScreenWidth; ++x) {
                const uint32_t c = win.colours[src[x]];
                for (int j = 0; j < k; ++j) *line++ = c;
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const Tap& t = scaled.columns[static_cast<size_t>(x)];
            line[x] = blend(win.colours[src[t.a]], win.colours[src[t.b]], t.weight);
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

void present(int64_t refresh) {
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
    const SDL_Rect area = pictureArea(surface->w, surface->h);
    if (area.w <= 0 || area.h <= 0) return;
    const bool direct = byteChannels(surface->format);
    const Uint32 format = direct ? surface->format->format : Uint32{SDL_PIXELFORMAT_ARGB8888};
    prepareScaling(area.w, area.h);
    if (win.dacChanged || win.surfaceFormat != format) {
        for (int i = 0; i < 256; ++i) {
            uint8_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((dacRegisters[i * 3 + k] * 255 + 31) / 63);
            win.colours[i] = direct ? SDL_MapRGB(surface->format, c[0], c[1], c[2])
                                    : 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        }
        win.surfaceFormat = format;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    uint8_t* corner = base + static_cast<size_t>(area.y) * surface->pitch + static_cast<size_t>(area.x) * surface->format->BytesPerPixel;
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
    SDL_UpdateWindowSurface(win.window);
    std::memcpy(win.shownScreen.data(), screenBytes.data(), kScreenBytes);
    win.dacChanged = false;
    win.redraw = false;
    win.lastPresented = refresh;
    sdl::logEvent(sdl::LogEvent::Present, 0, sdl::nowNs());
    if (!win.shown) {
        SDL_ShowWindow(win.window);
        win.shown = true;
    }
}

}  // namespace

namespace sdl {

void serviceWindow(bool lookNow) {
    if (stopSignal != 0) {
        stopSignal = 0;
        requestStop();
    }
    if (win.window == nullptr) return;
    const int64_t now = nowNs();
    // Events are looked at every few milliseconds: often enough for keys
    // and the window, without a round trip to the display at every poll.
    if (lookNow || now - win.lastPumped >= kPumpNs) {
        win.lastPumped = now;
        pumpEvents();
    }
    const int64_t refresh = refreshIndex(now);
    if (refresh <= win.lastPresented) return;  // one picture per refresh
    bool changed = win.redraw || win.dacChanged || !win.shown;
    if (!changed) {
        // Comparing the screen costs little but not nothing: once per
        // refresh, and whenever the caller knows that a frame was just drawn.
        if (!lookNow && refresh == win.lastLooked) return;
        win.lastLooked = refresh;
        changed = std::memcmp(win.shownScreen.data(), screenBytes.data(), kScreenBytes) != 0;
    }
    if (changed) present(refresh);
}

void noteOpenedFile(const char* path) {
    const size_t length = std::strlen(path);
    if (length < 4 || std::strcmp(path + length - 4, ".ZTR") != 0) return;
    const char* name = std::strrchr(path, '/');
    name = (name == nullptr) ? path : name + 1;
    win.title = std::string("ZOETRON - ") + name;
    if (win.window != nullptr) SDL_SetWindowTitle(win.window, win.title.c_str());
}

}  // namespace sdl

namespace platform {

void setVideoMode(uint8_t mode) {
    installSignals();
    dacIndex = 0;
    dacComponent = 0;
    if (mode == kGraphicsMode) {
        openWindow();
        std::memset(screenBytes.data(), 0, kScreenBytes);
        dacRegisters = shared::biosDefaultPalette();
        win.dacChanged = true;
    } else {
        closeWindow();
    }
    videoMode = mode;
}

uint8_t currentVideoMode() { return videoMode; }

void readDacBlock(uint16_t first, uint16_t count, uint8_t* dest) {
    if (dest == nullptr) return;
    for (uint32_t r = first; r < 256u && r < uint32_t{first} + count; ++r) {
        std::memcpy(dest + (r - first) * 3, dacRegisters.data() + r * 3, 3);
    }
}

bool retraceActive() {
    sdl::serviceWindow();
    const int64_t now = sdl::nowNs();
    const int64_t phase = now % sdl::kRefreshNs;
    if (phase < sdl::kRetraceNs) return true;
    // Between retraces: give the processor away until the next retrace
    // begins, or for 1 ms, whichever comes first.
    const int64_t next = now - phase + sdl::kRefreshNs;
    sdl::sleepUntil(std::min(next, now + 1'000'000));
    return false;
}

void dacWriteIndex(uint8_t index) {
    dacIndex = index;
    dacComponent = 0;
}

void dacWriteData(uint8_t value) {
    dacRegisters[dacIndex * 3 + dacComponent] = value & 0x3F;
    win.dacChanged = true;
    if (++dacComponent == 3) {
        dacComponent = 0;
        dacIndex = static_cast<uint8_t>(dacIndex + 1);
    }
}

uint8_t* screenMemory() { return screenBytes.data(); }

bool keystrokeWaiting() {
    // A video without sound is paced by the window: each turn of the play
    // loop waits for the next refresh while no sound plays or waits.
    if (videoMode == kGraphicsMode && sdl::soundIdle()) {
        sdl::sleepUntil(sdl::refreshStart(sdl::refreshIndex(sdl::nowNs()) + 1));
    }
    sdl::serviceWindow(true);  // a frame was drawn since the last turn
    return !keys.empty();
}

uint8_t readCharacter() {
    sdl::serviceWindow(true);
    while (keys.empty()) {
        if (win.window != nullptr) {
            SDL_WaitEventTimeout(nullptr, 5);
        } else {
            sdl::sleepUntil(sdl::nowNs() + 5'000'000);
        }
        sdl::serviceWindow(true);
    }
    const uint8_t code = keys.front();
    keys.pop_front();
    return code;
}

}  // namespace platform
}  // namespace zoe
