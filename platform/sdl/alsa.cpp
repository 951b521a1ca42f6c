// ALSA's own error lines. SDL tries the ALSA library when no sound server
// answers, and where there is no sound card the library prints a dozen
// lines of its configuration's failures on standard error before SDL
// reports that no device opened; the player says so itself, in one line,
// with SDL's reason. Nothing where SDL is built without ALSA at hand.
#include "platform/sdl/sdl_platform.h"

#if ZOE_SDL_ALSA
#include <alsa/asoundlib.h>

namespace {
void quiet(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void zoe::sdl::quietAlsa() { snd_lib_error_set_handler(quiet); }
#else
void zoe::sdl::quietAlsa() {}
#endif
