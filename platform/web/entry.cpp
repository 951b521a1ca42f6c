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

// The player's exit statuses by name, for the page's words about how a run
// ended: module.exitStatuses, set as the module starts.
namespace {
[[maybe_unused]] const bool exitStatusesExported = [] {
    EM_ASM(
        {
            const statuses = {};
            statuses['normal'] = $0;
            statuses['usage'] = $1;
            statuses['openFailed'] = $2;
            statuses['writeBackFailed'] = $3;
            Module['exitStatuses'] = statuses;
        },
        zoe::kExitNormal, zoe::kExitUsage, zoe::kExitOpenFailed, zoe::kExitWriteBackFailed);
    return true;
}();
}  // namespace
