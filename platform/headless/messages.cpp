// The message boxes, kept in memory in the order shown; each is closed at
// once.
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace zoe {
namespace {

std::vector<headless::ShownMessage> shown;

}  // namespace

namespace platform {

void showMessage(MessageKind kind, const char* title, const char* text) {
    shown.push_back({kind, title != nullptr ? title : "", text != nullptr ? text : ""});
}

}  // namespace platform

namespace headless {

const std::vector<ShownMessage>& shownMessages() { return shown; }

namespace detail {
void resetMessages() { shown.clear(); }
}  // namespace detail

}  // namespace headless
}  // namespace zoe
