/*
 * Tells whether standard error is a terminal, by asking isatty.
 */
#include "platform/posix/terminal.h"

#include <unistd.h>

namespace zoe::posix {

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace zoe::posix
