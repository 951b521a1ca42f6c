// What a process of ours asks of the system before it does any work.
#pragma once

namespace zoe::posix {

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the process at once, leaving its temporaries behind and saying
// nothing. Ignored, the write fails with EFBIG instead ("File too large"),
// which the programs report and clean up after like any other failed write.
void ignoreFileSizeSignal();

// True when fewer than `wanted` (at most 64) more descriptors can be opened now (the
// limit, ulimit -n, or the system's table is reached). Opens them to find
// out and closes them again.
bool descriptorsShort(int wanted);

}  // namespace zoe::posix
