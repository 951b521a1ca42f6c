// The window that stands for the VGA screen.
//
// Mode 0x13 asks for the window, which opens when the first picture is
// due (so a video that cannot be opened needs none, and no display hides
// why it could not); mode 3 closes it, so that text mode is the terminal
// again. The window starts at 960 x 720, may be resized (the
// picture stays 4:3, black bars around it), and Alt+Enter or F11 toggle
// desktop full screen.
//
// When: the player has one thread and no call that shows a frame, so the
// picture is shown from inside the calls that may wait (the keystroke check,
// the sound driver's queue state, the retrace status), at most once per 70 Hz
// refresh and only when the screen or the colour table changed.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/process.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe {
namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;

constexpr int kStartWidth = 960;
constexpr int kStartHeight = 720;
constexpr int kExitNoWindow = 2;
constexpr int64_t kPumpNs = 4'000'000;

uint8_t videoMode = platform::kTextMode;

struct Window {
    SDL_Window* window = nullptr;
    bool gone = false;  // destroyed by another program
    bool shown = false;
    bool fullScreen = false;
    bool redraw = true;          // the window's contents were lost or resized
    int64_t lastPresented = -1;  // refresh index of the last picture shown
    int64_t lastLooked = -1;     // refresh index of the last screen comparison
    int64_t lastPumped = -kPumpNs;
    std::string title = "ZOETRON - ";
};
Window win;
bool sdlStarted = false;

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

// Descriptors a connection to the display takes at least (its socket, the
// files its libraries read as it opens).
constexpr int kDisplayDescriptors = 8;

// When descriptors run short the connection to the display fails, and SDL
// takes that for a display that does not answer: that is said instead.
[[noreturn]] void noWindow(const char* why) {
    if (posix::descriptorsShort(kDisplayDescriptors)) why = "too many open files";
    std::fprintf(stderr, "zoetron: cannot open a window: %s\n", why);
    std::exit(kExitNoWindow);
}

// SDL's drivers that show nothing: where no display answers, SDL falls back
// to its off-screen one, and the video would play unseen and never end.
// They are taken only when SDL_VIDEODRIVER asks for them.
bool showsNothing(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// A window that another program destroyed is left to the process's end:
// SDL would wait for ever for the display to confirm that it was hidden.
void closeWindow() {
    if (win.window != nullptr && !win.gone) SDL_DestroyWindow(win.window);
    const bool keepVideo = win.window != nullptr && win.gone;
    win.window = nullptr;
    win.gone = false;
    sdl::forgetPresented();
    win.shown = false;
    win.fullScreen = false;
    if (!keepVideo && SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window is made hidden and shown with its first picture, so that a
// video that cannot be opened never flashes an empty window.
void openWindow() {
    if (win.window != nullptr) return;
    sdl::startSdl();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) noWindow(SDL_GetError());
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((chosen == nullptr || chosen[0] == '\0') && showsNothing(SDL_GetCurrentVideoDriver())) {
        const char* display = std::getenv("DISPLAY");
        const std::string why = display == nullptr || display[0] == '\0'
                                    ? std::string("no display (DISPLAY is not set)")
                                    : std::string("the display ") + display + " does not answer";
        noWindow((why + "; SDL_VIDEODRIVER=offscreen plays without one, unseen").c_str());
    }
    win.window = SDL_CreateWindow(
        win.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kStartWidth,
        kStartHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (win.window == nullptr) noWindow(SDL_GetError());
    if (SDL_GetWindowSurface(win.window) == nullptr) noWindow(SDL_GetError());
    SDL_SetWindowMinimumSize(win.window, kScreenWidth, kScreenHeight * 6 / 5);
    sdl::setWindowIcon(win.window);
    sdl::watchWindowSystem();
    win.redraw = true;
    win.lastPresented = -1;
}

void pumpEvents() {
    if (win.window == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT: sdl::requestStop(); break;
            case SDL_KEYDOWN: sdl::keyDown(event.key); break;
            case SDL_TEXTINPUT: sdl::textTyped(event.text.text); break;
            case SDL_SYSWMEVENT:
                switch (sdl::lookAtWindowSystem(*event.syswm.msg, win.window)) {
                    case sdl::WindowSystemEvent::FreshKey: sdl::dropHeldKeyEvents(false); break;
                    case sdl::WindowSystemEvent::HeldKey: sdl::dropHeldKeyEvents(true); break;
                    case sdl::WindowSystemEvent::Destroyed:
                        // As if closed: the player stops as for Esc.
                        win.gone = true;
                        sdl::requestStop();
                        break;
                    case sdl::WindowSystemEvent::Other: break;
                }
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: sdl::requestStop(); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: sdl::forgetReleasedKeys(win.window); break;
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

void present(int64_t refresh) {
    if (!sdl::presentScreen(win.window)) return;
    win.redraw = false;
    win.lastPresented = refresh;
    sdl::logEvent(sdl::LogEvent::Present, 0, sdl::nowNs());
    if (!win.shown) {
        // Only keys pressed from now on count.
        sdl::noteHeldKeys(win.window);
        SDL_ShowWindow(win.window);
        win.shown = true;
    }
}

}  // namespace

namespace sdl {

void startSdl() {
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
    ignoreXErrors();
    quietAlsa();
    quietWayland();
    std::atexit(quitSdl);
}

bool windowOpen() { return win.window != nullptr; }

void toggleFullScreen() {
    if (win.window == nullptr) return;
    win.fullScreen = !win.fullScreen;
    SDL_SetWindowFullscreen(win.window, win.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(win.fullScreen ? SDL_DISABLE : SDL_ENABLE);
    win.redraw = true;
}

void serviceWindow(bool lookNow) {
    takeStopSignal();
    if (win.window == nullptr) {
        if (videoMode != platform::kGraphicsMode) return;
        openWindow();
    }
    const int64_t now = nowNs();
    // Events are looked at every few milliseconds: often enough for keys
    // and the window, without a round trip to the display at every poll.
    if (lookNow || now - win.lastPumped >= kPumpNs) {
        win.lastPumped = now;
        pumpEvents();
    }
    if (win.gone) return;
    const int64_t refresh = refreshIndex(now);
    if (refresh <= win.lastPresented) return;  // one picture per refresh
    bool changed = win.redraw || dacChanged() || !win.shown;
    if (!changed) {
        // Comparing the screen costs little but not nothing: once per
        // refresh, and whenever the caller knows that a frame was just drawn.
        if (!lookNow && refresh == win.lastLooked) return;
        win.lastLooked = refresh;
        changed = screenChanged();
    }
    if (changed) present(refresh);
}

void noteOpenedFile(const char* path) {
    const size_t length = std::strlen(path);
    if (length < 4 || SDL_strcasecmp(path + length - 4, ".ZTR") != 0) return;
    const char* name = std::strrchr(path, '/');
    name = (name == nullptr) ? path : name + 1;
    win.title = std::string("ZOETRON - ") + name;
    if (win.window != nullptr) SDL_SetWindowTitle(win.window, win.title.c_str());
}

}  // namespace sdl

namespace platform {

void setVideoMode(uint8_t mode) {
    sdl::installSignals();
    if (mode == kGraphicsMode) {
        sdl::resetScreen();  // the window opens at the first picture
    } else {
        sdl::resetDacIndex();
        closeWindow();
    }
    videoMode = mode;
}

uint8_t currentVideoMode() { return videoMode; }

}  // namespace platform
}  // namespace zoe
