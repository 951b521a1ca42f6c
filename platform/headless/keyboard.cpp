// The keyboard: a script of keys that become ready as the keystroke check is
// asked.
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace zoe {
namespace {

struct ScriptedKey {
    uint16_t code;
    int afterChecks;
    std::function<void()> whenRead;
};

std::deque<ScriptedKey> script;  // not yet ready
std::deque<ScriptedKey> ready;   // ready, in order; the front may be half read
bool extendedHalfRead = false;   // the 0 of the front extended key was served
int checkCount = 0;
int checksSinceReady = 0;  // checks since the last key became ready

// Moves every scripted key whose wait is over to the ready keys; true when
// one became ready.
bool promote() {
    bool any = false;
    while (!script.empty() && checksSinceReady >= script.front().afterChecks) {
        ready.push_back(std::move(script.front()));
        script.pop_front();
        checksSinceReady = 0;
        any = true;
    }
    return any;
}

}  // namespace

namespace platform {

bool keystrokeWaiting() {
    ++checkCount;
    // The check at which a key becomes ready is not one of the checks the
    // next key waits for.
    if (!promote()) ++checksSinceReady;
    return !ready.empty();
}

uint8_t readCharacter() {
    promote();
    if (ready.empty()) {
        if (script.empty()) {
            // DOS would wait for a key forever; with nothing left to type the
            // headless keyboard answers Esc so that no run can hang.
            return 27;
        }
        // Waiting for a key lets time pass until the next one comes.
        ready.push_back(std::move(script.front()));
        script.pop_front();
        checksSinceReady = 0;
    }
    const uint16_t code = ready.front().code;
    if (code >= 256 && !extendedHalfRead) {
        extendedHalfRead = true;
        return 0;
    }
    extendedHalfRead = false;
    const std::function<void()> whenRead = std::move(ready.front().whenRead);
    ready.pop_front();
    if (whenRead) whenRead();
    return static_cast<uint8_t>(code >= 256 ? code - 256 : code);
}

}  // namespace platform

namespace headless {

void pushKey(uint16_t code, int afterChecks, std::function<void()> whenRead) {
    script.push_back({code, afterChecks < 0 ? 0 : afterChecks, std::move(whenRead)});
}
int keystrokeChecks() { return checkCount; }
int pendingKeys() { return static_cast<int>(script.size() + ready.size()); }

namespace detail {
void resetKeyboard() {
    script.clear();
    ready.clear();
    extendedHalfRead = false;
    checkCount = 0;
    checksSinceReady = 0;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe
