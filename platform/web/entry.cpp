// The program's entry in a page: the page calls zoe_play with the video's
// name, as the command line would give it, from the folder that holds the
// video; the call returns the player's exit status once the player ends
// (through Asyncify, as a promise). Its standard output reaches the page.
#include <emscripten.h>

#include <cstdio>

#include "app/player.h"

extern "C" {
EMSCRIPTEN_KEEPALIVE int zoe_play(const char* name) {
    const char* argv[] = {"zoetron", name, nullptr};
    const int status = zoe::runPlayer(2, argv);
    std::fflush(stdout);
    return status;
}
}
