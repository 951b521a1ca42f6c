/*
 * Runs each subsystem's own reset, since their state sits in file-local variables that only they
 * can reach.
 */
#include "platform/headless/headless.h"
#include "platform/headless/internal.h"

namespace zoe::headless {

void reset() {
    detail::resetVideo();
    detail::resetKeyboard();
    detail::resetExpandedMemory();
    detail::resetSound();
    detail::resetHeap();
    detail::resetFiles();
    detail::resetMessages();
}

}  // namespace zoe::headless
