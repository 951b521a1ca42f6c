// The Wayland client library's own log lines. SDL tries Wayland while it
// looks for a display, and without one the library says so on standard
// error (where XDG_RUNTIME_DIR is not set, say) before SDL goes on to its
// next driver; the player says itself, in one line, when no window opens.
// Nothing where SDL is built without Wayland at hand.
#include "platform/sdl/sdl_platform.h"

#if ZOE_SDL_WAYLAND
#include <wayland-client-core.h>

#include <cstdarg>

namespace {
void quiet(const char*, va_list) {}
}  // namespace

void zoe::sdl::quietWayland() { wl_log_set_handler_client(quiet); }
#else
void zoe::sdl::quietWayland() {}
#endif
