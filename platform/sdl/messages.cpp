// The message box: SDL's own, with no parent window (the window is closed
// by the time the player says why it stopped). Where no display answers,
// SDL shows none and the message stays on standard error alone.
#include <SDL.h>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace zoe::platform {

void showMessage(MessageKind kind, const char* title, const char* text) {
    sdl::startSdl();
    const Uint32 flags =
        kind == MessageKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, title, text, nullptr);
}

}  // namespace zoe::platform
