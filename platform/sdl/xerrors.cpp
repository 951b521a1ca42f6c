// The handler of failed X requests.
#include "platform/sdl/sdl_platform.h"

#if ZOE_SDL_X11
#include <X11/Xlib.h>

namespace {
int letPass(Display*, XErrorEvent*) { return 0; }
}  // namespace

void zoe::sdl::ignoreXErrors() { XSetErrorHandler(letPass); }
#else
void zoe::sdl::ignoreXErrors() {}
#endif
