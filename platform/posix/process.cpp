#include "platform/posix/process.h"

#include <csignal>

namespace zoe::posix {

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zoe::posix
