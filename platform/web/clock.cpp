// The refresh clock and the ways of giving the browser the processor.
#include <emscripten.h>

#include <cmath>

#include "platform/web/web_platform.h"

namespace zoe::web {
namespace {

// A message posted to itself comes back as soon as the browser has run what
// was waiting (events, a picture to show), without a timer's clamping.
// The block is JavaScript: the C++ layout would break its arrows.
// clang-format off
EM_ASYNC_JS(void, zoe_js_yield, (), {
    if (!Module.zoeChannel) {
        const channel = new MessageChannel();
        Module.zoeChannel = channel;
        Module.zoeWake = [];
        channel.port1.onmessage = () => {
            const wake = Module.zoeWake.shift();
            if (wake) wake();
        };
    }
    await new Promise((resolve) => {
        Module.zoeWake.push(resolve);
        Module.zoeChannel.port2.postMessage(0);
    });
});
// A timer that a call of Module.zoeEarlyWake ends early (the sound's output
// reporting what it played).
EM_ASYNC_JS(void, zoe_js_wait_or_wake, (double ms), {
    await new Promise((resolve) => {
        const done = () => {
            clearTimeout(timer);
            if (Module.zoeEarlyWake === done) Module.zoeEarlyWake = null;
            resolve();
        };
        const timer = setTimeout(done, ms);
        Module.zoeEarlyWake = done;
    });
});
// clang-format on

uint64_t yields = 0;

}  // namespace

double nowMs() {
    const double ms = emscripten_get_now();
    return ms - pausedMs(ms);
}

int64_t refreshIndex(double ms) { return static_cast<int64_t>(std::floor(ms / kRefreshMs)); }
double refreshStart(int64_t index) { return static_cast<double>(index) * kRefreshMs; }

void yieldToBrowser() {
    ++yields;
    zoe_js_yield();
    holdWhilePaused();
}

uint64_t yieldCount() { return yields; }

void waitUntil(double ms) {
    const double left = ms - nowMs();
    if (left >= 1.0) {
        // A real wait: one timer, which may end a few milliseconds late but
        // never early; the caller looks again when it ends.
        ++yields;
        emscripten_sleep(static_cast<unsigned>(std::ceil(left)));
        holdWhilePaused();
    } else {
        yieldToBrowser();
    }
}

void waitUntilWoken(double ms) {
    const double left = ms - nowMs();
    if (left >= 1.0) {
        ++yields;
        zoe_js_wait_or_wake(std::ceil(left));
        holdWhilePaused();
    } else {
        yieldToBrowser();
    }
}

}  // namespace zoe::web
