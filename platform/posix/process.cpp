#include "platform/posix/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zoe::posix {

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {
constexpr int kMostWanted = 64;
}  // namespace

bool descriptorsShort(int wanted) {
    int opened[kMostWanted];
    int count = 0;
    bool shortOfThem = false;
    while (count < wanted && count < kMostWanted) {
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            shortOfThem = errno == EMFILE || errno == ENFILE;
            break;
        }
        opened[count++] = fd;
    }
    for (int i = 0; i < count; ++i) ::close(opened[i]);
    return shortOfThem;
}

}  // namespace zoe::posix
