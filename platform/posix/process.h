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

}  // namespace zoe::posix
