// zoemak: makes ".ZTR" videos from PNG files, animated GIFs or raw RGB
// frames, with sound, and the "TV" background files.
#include <iostream>
#include <new>

#include "app/shownname.h"
#include "cli.h"
#include "job.h"
#include "output.h"
#include "platform/posix/process.h"
#include "platform/posix/terminal.h"
#include "threads.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);  // raw frames arrive in large reads
    zoe::zoemak::sizeWorkerThreads();  // before any parallel loop
    zoe::posix::ignoreFileSizeSignal();
    zoe::zoemak::removeTemporariesOnSignals();
    try {
        return zoe::zoemak::runCommand(argc, argv, std::cin, std::cout, std::cerr,
                                       zoe::posix::standardErrorIsTerminal());
    } catch (const std::bad_alloc&) {
        // What the run held is given back as the program ends; the files it
        // was writing are removed now.
        zoe::zoemak::removeTemporaries();
        std::cerr << "zoemak: out of memory while " << zoe::zoemak::currentActivity() << "\n";
        return zoe::zoemak::kExitFailed;
    }
}
