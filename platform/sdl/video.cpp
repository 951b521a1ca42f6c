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

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe {
namespace {

using platform::kScreenBytes;
using platform::kScreenHeight;
using platform::kScreenWidth;

constexpr int kStartWidth = 960;
constexpr int kStartHeight = 720;
constexpr uint8_t kEsc = 27;
constexpr int kExitNoWindow = 2;

uint8_t videoMode = platform::kTextMode;
alignas(64) std::array<uint8_t, kScreenBytes + platform::kScreenPadding> screenBytes{};
std::array<uint8_t, 768> dacRegisters{};
uint8_t dacIndex = 0;
int dacComponent = 0;

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureScale = 0;  // the whole multiple the texture holds
    bool shown = false;
    bool fullScreen = false;
    bool redraw = true;    // the window's contents were lost or resized
    bool dacChanged = true;
    int64_t lastPresented = -1;  // refresh index of the last picture shown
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

void quitSdl() { SDL_Quit(); }

void startSdl() {
    if (sdlStarted) return;
    sdlStarted = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    std::atexit(quitSdl);
}

// The VGA BIOS's default DAC contents for mode 0x13, in 6-bit values.
std::array<uint8_t, 768> defaultPalette() {
    std::array<uint8_t, 768> p{};
    int n = 0;
    auto put = [&](int r, int g, int b) {
        p[n * 3] = static_cast<uint8_t>(r);
        p[n * 3 + 1] = static_cast<uint8_t>(g);
        p[n * 3 + 2] = static_cast<uint8_t>(b);
        ++n;
    };
    // The EGA's 16 colours: 2/3 intensity for each of blue, green and red,
    // 1/3 more on every component for the bright half; 6 is brown.
    for (int c = 0; c < 16; ++c) {
        const int high = (c & 8) ? 21 : 0;
        const int r = ((c & 4) ? 42 : 0) + high;
        const int g = (c == 6) ? 21 : ((c & 2) ? 42 : 0) + high;
        const int b = ((c & 1) ? 42 : 0) + high;
        put(r, g, b);
    }
    static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (const uint8_t v : greys) put(v, v, v);
    // A 24-step hue circle (blue, magenta, red, yellow, green, cyan) in three
    // intensities of three saturations each; each ramp lists the five levels
    // a component steps through.
    static constexpr uint8_t ramps[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (const auto& level : ramps) {
        const int lo = level[0];
        const int hi = level[4];
        for (int k = 0; k <= 4; ++k) put(level[k], lo, hi);
        for (int k = 3; k >= 1; --k) put(hi, lo, level[k]);
        for (int k = 0; k <= 4; ++k) put(hi, level[k], lo);
        for (int k = 3; k >= 1; --k) put(level[k], hi, lo);
        for (int k = 0; k <= 4; ++k) put(lo, hi, level[k]);
        for (int k = 3; k >= 1; --k) put(lo, level[k], hi);
    }
    return p;  // the last 8 registers stay black
}

[[noreturn]] void noWindow(const char* what) {
    std::fprintf(stderr, "zoetron: %s: %s\n", what, SDL_GetError());
    std::exit(kExitNoWindow);
}

void closeWindow() {
    if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
    if (win.renderer != nullptr) SDL_DestroyRenderer(win.renderer);
    if (win.window != nullptr) SDL_DestroyWindow(win.window);
    win.texture = nullptr;
    win.renderer = nullptr;
    win.window = nullptr;
    win.textureScale = 0;
    win.shown = false;
    win.fullScreen = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window is made hidden and shown with its first picture, so that a
// video that cannot be opened never flashes an empty window.
void openWindow() {
    if (win.window != nullptr) return;
    startSdl();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) noWindow("no window can be opened");
    win.window = SDL_CreateWindow(win.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kStartWidth, kStartHeight,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window == nullptr) noWindow("no window can be opened");
    win.renderer = SDL_CreateRenderer(win.window, -1, 0);
    if (win.renderer == nullptr) noWindow("no renderer for the window");
    SDL_SetWindowMinimumSize(win.window, kScreenWidth, kScreenHeight * 6 / 5);
    win.redraw = true;
    win.dacChanged = true;
    win.lastPresented = -1;
}

void toggleFullScreen() {
    if (win.window == nullptr) return;
    win.fullScreen = !win.fullScreen;
    SDL_SetWindowFullscreen(win.window, win.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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

void present(int64_t refresh) {
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(win.renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    const SDL_Rect area = pictureArea(w, h);
    int scale = std::min(area.w / kScreenWidth, area.h / kScreenHeight);
    if (scale < 1) scale = 1;
    if (win.texture == nullptr || win.textureScale != scale) {
        if (win.texture != nullptr) SDL_DestroyTexture(win.texture);
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        kScreenWidth * scale, kScreenHeight * scale);
        if (win.texture == nullptr) return;
        SDL_SetTextureScaleMode(win.texture, SDL_ScaleModeLinear);
        win.textureScale = scale;
    }
    if (win.dacChanged) {
        for (int i = 0; i < 256; ++i) {
            uint32_t c = 0xFF000000u;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = (uint32_t{dacRegisters[i * 3 + k]} * 255 + 31) / 63;
                c |= v << (16 - 8 * k);
            }
            win.colours[i] = c;
        }
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0) return;
    auto* out = static_cast<uint8_t*>(pixels);
    for (int y = 0; y < kScreenHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * scale * pitch);
        const uint8_t* src = screenBytes.data() + y * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x) {
            const uint32_t c = win.colours[src[x]];
            for (int k = 0; k < scale; ++k) row[x * scale + k] = c;
        }
        for (int k = 1; k < scale; ++k) {
            std::memcpy(out + (static_cast<size_t>(y) * scale + k) * pitch, row,
                        sizeof(uint32_t) * kScreenWidth * scale);
        }
    }
    SDL_UnlockTexture(win.texture);
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, &area);
    SDL_RenderPresent(win.renderer);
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

void serviceWindow() {
    if (stopSignal != 0) {
        stopSignal = 0;
        requestStop();
    }
    if (win.window == nullptr) return;
    pumpEvents();
    const int64_t refresh = refreshIndex(nowNs());
    if (refresh <= win.lastPresented) return;
    if (win.redraw || win.dacChanged || !win.shown ||
        std::memcmp(win.shownScreen.data(), screenBytes.data(), kScreenBytes) != 0) {
        present(refresh);
    }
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
        dacRegisters = defaultPalette();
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
    sdl::serviceWindow();
    return !keys.empty();
}

uint8_t readCharacter() {
    sdl::serviceWindow();
    while (keys.empty()) {
        if (win.window != nullptr) {
            SDL_WaitEventTimeout(nullptr, 5);
        } else {
            sdl::sleepUntil(sdl::nowNs() + 5'000'000);
        }
        sdl::serviceWindow();
    }
    const uint8_t code = keys.front();
    keys.pop_front();
    return code;
}

}  // namespace platform
}  // namespace zoe
