// The page's pause: while it lasts, the player is held inside the call that
// gave the browser the processor, and the page's clock, by which the refresh
// and a silent sound's blocks are timed, stands still, so that the player
// resumes at the step, the refresh and the sound where it stopped. The
// page suspends its AudioContext meanwhile; the blocks held by the sound's
// output are kept, however long the pause.
#include <emscripten.h>

#include "platform/web/web_platform.h"

namespace zoe::web {
namespace {

// The block is JavaScript: the C++ layout would break its arrows.
// clang-format off
EM_ASYNC_JS(void, zoe_js_hold, (), {
    await new Promise((resolve) => {
        Module.zoeResumeWaiters = Module.zoeResumeWaiters || [];
        Module.zoeResumeWaiters.push(resolve);
    });
});
// clang-format on

}  // namespace

bool paused = false;
double pausedSince = 0;  // the browser's clock when the pause began
double pausedTotal = 0;  // ms of every pause that has ended

double pausedMs(double browserMs) { return pausedTotal + (paused ? browserMs - pausedSince : 0); }

void holdWhilePaused() {
    while (paused) zoe_js_hold();
}

}  // namespace zoe::web

extern "C" {
// Pauses the player (1) or lets it go on (0).
EMSCRIPTEN_KEEPALIVE void zoe_pause(int on) {
    using namespace zoe::web;
    const double now = emscripten_get_now();
    if (on != 0 && !paused) {
        paused = true;
        pausedSince = now;
    } else if (on == 0 && paused) {
        pausedTotal += now - pausedSince;
        paused = false;
        EM_ASM({
            const waiters = Module.zoeResumeWaiters || [];
            Module.zoeResumeWaiters = [];
            for (const resolve of waiters) resolve();
        });
    }
}
}
