// zoemak: makes ".ZTR" videos from PNG files, animated GIFs or raw RGB
// frames, with sound, and the "TV" background files.
#include <iostream>

#include "cli.h"
#include "output.h"
#include "platform/posix/terminal.h"
#include "threads.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);  // raw frames arrive in large reads
    zoe::zoemak::sizeWorkerThreads();  // before any parallel loop
    zoe::zoemak::removeTemporariesOnSignals();
    return zoe::zoemak::runCommand(argc, argv, std::cin, std::cout, std::cerr,
                                   zoe::posix::standardErrorIsTerminal());
}
