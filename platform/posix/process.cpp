/*
 * Sets and probes process-wide state: signal actions, memory limits, free descriptors and standard
 * error. Stop signals follow one path: catchStopSignals installs a handler that records the first
 * signal in a flag, the program polls that flag, and endBySignal finishes the process by the
 * signal it is given. The caught array ties catching to releasing, so that only signals taken over
 * are given back.
 */
#include "platform/posix/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace zoe::posix {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Written by the handler and read by ordinary code, hence volatile sig_atomic_t; 0 means none yet,
// and nothing here sets it back.
volatile std::sig_atomic_t noted = 0;

// The default action back for `signal` (async-signal-safe: sigaction).
void restoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe work: a store and sigaction.
void noteStop(int signal) {
    // The first signal wins: SIGINT followed by SIGTERM leaves SIGINT noted.
    if (noted == 0) noted = signal;
    restoreDefault(signal);
}

// Which of kStopSignals catchStopSignals() took over.
bool caught[kStopSignalCount] = {};

void setStopAction(int index, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Blocks all the stop signals while the handler runs, so that one cannot cut in between
    // another's test and store of noted.
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    // Restarted, a write under way when the signal comes completes as usual.
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignals[index], &action, nullptr);
}

}  // namespace

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

// What the process maps now, from /proc/self/statm (its first figure, in
// pages); 0 where that cannot be read.
size_t mappedNow() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return read && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : 0;
}

}  // namespace

size_t addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    const size_t mapped = mappedNow();
    // The comparison keeps the unsigned subtraction from wrapping. With a limit of 100 MiB and 30
    // MiB mapped, 70 MiB is left.
    return limit.rlim_cur > mapped ? static_cast<size_t>(limit.rlim_cur - mapped) : 0;
}

size_t defaultThreadStack() {
    size_t size = 0;
#ifdef __GLIBC__
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        if (pthread_attr_getstacksize(&attr, &size) != 0) size = 0;
        pthread_attr_destroy(&attr);
    }
#endif
    if (size != 0) return size;
    // Elsewhere: the stack limit, as the C libraries take it, or 2 MiB when
    // it is unlimited.
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return size_t(2) << 20;
    return static_cast<size_t>(limit.rlim_cur);
}

void catchStopSignals() {
    for (int i = 0; i < kStopSignalCount; ++i) {
        struct sigaction before {};
        // The null action only reads the current one; a signal whose query fails counts as not
        // caught and is left alone.
        caught[i] =
            sigaction(kStopSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
        if (caught[i]) setStopAction(i, noteStop);
    }
}

void releaseStopSignals() {
    for (int i = 0; i < kStopSignalCount; ++i)
        if (caught[i]) setStopAction(i, SIG_DFL);
    for (bool& c : caught) c = false;
}

int stopSignal() { return noted; }

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

void endBySignal(int signal) {
    // The order matters: the default action must be back before unblocking, which may already
    // deliver a pending signal, and a signal still blocked would only stay pending after raise.
    restoreDefault(signal);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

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
            // Only these two errors mean that descriptors ran out; another failure ends the probe
            // with false.
            shortOfThem = errno == EMFILE || errno == ENFILE;
            break;
        }
        opened[count++] = fd;
    }
    for (int i = 0; i < count; ++i) ::close(opened[i]);
    return shortOfThem;
}

int muteStandardError() {
    // The copy takes the lowest free descriptor from 3 up, so it never lands on a standard one
    // that happens to be closed.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return -1;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
        if (nowhere >= 0) ::close(nowhere);
        ::close(saved);
        return -1;
    }
    ::close(nowhere);
    return saved;
}

void unmuteStandardError(int saved) {
    if (saved < 0) return;
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

}  // namespace zoe::posix
