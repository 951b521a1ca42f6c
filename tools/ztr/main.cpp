// ztr: inspect, check and export ".ZTR" videos.
#include <iostream>

#include "cli.h"
#include "platform/posix/process.h"

int main(int argc, char** argv) {
    zoe::posix::ignoreFileSizeSignal();
    const int status = zoe::ztr::runZtr(argc, argv, std::cout, std::cerr);
    // An export stopped by a signal has removed what it wrote: the process
    // now ends by that signal, as it would have uncaught.
    if (const int signal = zoe::posix::stopSignal()) {
        std::cout.flush();
        std::cerr.flush();
        zoe::posix::endBySignal(signal);
    }
    return status;
}
