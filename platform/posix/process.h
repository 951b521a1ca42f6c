// What a process of ours asks of the system before it does any work.
#pragma once

namespace zoe::posix {

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the process at once, leaving its temporaries behind and saying
// nothing. Ignored, the write fails with EFBIG instead ("File too large"),
// which the programs report and clean up after like any other failed write.
void ignoreFileSizeSignal();

}  // namespace zoe::posix
