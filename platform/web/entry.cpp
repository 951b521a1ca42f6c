// The program's entry in a page: the page calls zoe_play with the video's
// name, as the command line would give it, from the folder that holds the
// video; the call returns the player's exit status once the player ends
// (through Asyncify, as a promise). Its standard output reaches the page.
// Each call is a run of its own: the page plays one video after another in
// one process, so every call starts from the player's power-on state.
#include <emscripten.h>

#include <cstdio>

#include "app/player.h"
#include "app/run.h"
#include "video/videostate.h"

extern "C" {
EMSCRIPTEN_KEEPALIVE int zoe_play(const char* name) {
    const char* argv[] = {"zoetron", name, nullptr};
    zoe::resetRun();
    const int status = zoe::runPlayer(2, argv);
    std::fflush(stdout);
    return status;
}

// Where the open video is, for the page's time played: the frame the next
// step decodes, or -1 when no video is open.
EMSCRIPTEN_KEEPALIVE int zoe_position() {
    return zoe::videoState.isOpen ? zoe::videoState.frameIndex : -1;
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
