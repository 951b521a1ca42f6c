// The zoemak command line: options into a Job, usage errors and --help.
#pragma once

#include <istream>
#include <ostream>

namespace zoe::zoemak {

// Runs the command: results on `out`, messages on `err`, raw frames from
// `rawInput`. Returns the exit status (see job.h); a usage error is one line
// "zoemak: ..." and status 2, --help and --version go to `out` with status 0.
int runCommand(int argc, const char* const* argv, std::istream& rawInput, std::ostream& out,
               std::ostream& err, bool progress);

}  // namespace zoe::zoemak
