// The page has no message boxes: its status line already says why a video
// did not play.
#include "platform/platform.h"

namespace zoe::platform {

void showMessage(MessageKind, const char*, const char*) {}

}  // namespace zoe::platform
