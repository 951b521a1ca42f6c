#include "app/player.h"
#include "platform/posix/process.h"

int main(int argc, char** argv) {
    // A file-size limit makes the write-back's write fail with its reason,
    // leaving the file as it was, rather than end the program unannounced.
    zoe::posix::ignoreFileSizeSignal();
    return zoe::runPlayer(argc, argv);
}
