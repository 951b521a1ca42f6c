// What a process of ours asks of the system before it does any work.
#pragma once

#include <cstddef>

namespace zoe::posix {

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the process at once, leaving its temporaries behind and saying
// nothing. Ignored, the write fails with EFBIG instead ("File too large"),
// which the programs report and clean up after like any other failed write.
void ignoreFileSizeSignal();

// The bytes of address space the process may still map under its limit
// (ulimit -v): the limit less what it maps now; SIZE_MAX with no limit.
size_t addressSpaceLeft();

// The stack a thread reserves when it is started without a size of its own
// (the C library's default, from the stack limit, ulimit -s).
size_t defaultThreadStack();

// While a program writes files it must not leave half made, SIGINT, SIGTERM
// and SIGHUP are only noted: the handler stores the signal and restores the
// default action (so that a second one ends the process at once), and the
// program looks at stopSignal() between its steps, removes what it wrote and
// then ends by the signal with endBySignal().
// A signal the process was started with ignored (nohup, a background job)
// stays ignored.
void catchStopSignals();
// The default actions back; a signal already noted stays noted.
void releaseStopSignals();
// The first stop signal noted since catchStopSignals(), or 0.
int stopSignal();
// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* stopSignalName(int signal);
// Ends the process by `signal` with its default action, as if it had never
// been caught; returns only if the signal does not end the process.
void endBySignal(int signal);

// True when fewer than `wanted` (at most 64) more descriptors can be opened now (the
// limit, ulimit -n, or the system's table is reached). Opens them to find
// out and closes them again.
bool descriptorsShort(int wanted);

// Standard error led to /dev/null, for a library call that would print its
// own lines there (libx264 says so when memory runs out as it starts); the
// descriptor saved, or -1 when it stays as it is. unmuteStandardError puts
// it back.
int muteStandardError();
void unmuteStandardError(int saved);

}  // namespace zoe::posix
