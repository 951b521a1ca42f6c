// What the SDL platform does with X itself: the handler of failed X
// requests, the keys held down before the window showed its first picture,
// and the window's destruction by another program. Nothing where SDL is
// built without X, or runs on another display system.
#include "platform/sdl/sdl_platform.h"

#if ZOE_SDL_X11
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <array>

namespace zoe {
namespace {

int letPass(Display*, XErrorEvent*) { return 0; }

// X key codes held down since before the first picture, until released.
std::array<bool, 256> held{};

bool x11Of(SDL_Window* window, Display** display, ::Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// The keys down now, as the keyboard reports them whichever window has the
// focus; `keep` leaves only those already noted.
void queryHeld(SDL_Window* window, bool keep) {
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!x11Of(window, &display, &xwindow)) return;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int code = 0; code < 256; ++code) {
        const bool down = (keys[code / 8] >> (code % 8) & 1) != 0;
        held[static_cast<size_t>(code)] = down && (!keep || held[static_cast<size_t>(code)]);
    }
}

}  // namespace

namespace sdl {

void ignoreXErrors() { XSetErrorHandler(letPass); }

void watchWindowSystem() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

void noteHeldKeys(SDL_Window* window) { queryHeld(window, false); }

void forgetReleasedKeys(SDL_Window* window) { queryHeld(window, true); }

WindowSystemEvent lookAtWindowSystem(const SDL_SysWMmsg& message, SDL_Window* window) {
    if (message.subsystem != SDL_SYSWM_X11) return WindowSystemEvent::Other;
    const XEvent& event = message.msg.x11.event;
    switch (event.type) {
        case KeyPress:
            return held[event.xkey.keycode & 0xFF] ? WindowSystemEvent::HeldKey
                                                   : WindowSystemEvent::FreshKey;
        case KeyRelease:
            // SDL asks X not to report the releases of a key's repeats.
            held[event.xkey.keycode & 0xFF] = false;
            return WindowSystemEvent::Other;
        case DestroyNotify: {
            Display* display = nullptr;
            ::Window xwindow = 0;
            const bool ours =
                x11Of(window, &display, &xwindow) && event.xdestroywindow.window == xwindow;
            return ours ? WindowSystemEvent::Destroyed : WindowSystemEvent::Other;
        }
        default: return WindowSystemEvent::Other;
    }
}

}  // namespace sdl
}  // namespace zoe
#else
namespace zoe::sdl {
void ignoreXErrors() {}
void watchWindowSystem() {}
void noteHeldKeys(SDL_Window*) {}
void forgetReleasedKeys(SDL_Window*) {}
WindowSystemEvent lookAtWindowSystem(const SDL_SysWMmsg&, SDL_Window*) {
    return WindowSystemEvent::Other;
}
}  // namespace zoe::sdl
#endif
