// Whether the process's standard error is a terminal, for the tools' progress
// lines (shown only to a person watching).
#pragma once

namespace zoe::posix {

bool standardErrorIsTerminal();

}  // namespace zoe::posix
