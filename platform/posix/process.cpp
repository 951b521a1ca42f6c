#include "platform/posix/process.h"

#include <signal.h>

#include <csignal>

namespace zoe::posix {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t noted = 0;

// Only async-signal-safe work: a store and sigaction.
void noteStop(int signal) {
    if (noted == 0) noted = signal;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Which of kStopSignals catchStopSignals() took over.
bool caught[3] = {};

void setStopAction(int index, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    // Restarted, a write under way when the signal comes completes as usual.
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignals[index], &action, nullptr);
}

}  // namespace

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void catchStopSignals() {
    for (int i = 0; i < 3; ++i) {
        struct sigaction before {};
        caught[i] =
            sigaction(kStopSignals[i], nullptr, &before) == 0 && before.sa_handler != SIG_IGN;
        if (caught[i]) setStopAction(i, noteStop);
    }
}

void releaseStopSignals() {
    for (int i = 0; i < 3; ++i)
        if (caught[i]) setStopAction(i, SIG_DFL);
    for (bool& c : caught) c = false;
}

int stopSignal() { return noted; }

void clearStopSignal() { noted = 0; }

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

void endBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

}  // namespace zoe::posix
