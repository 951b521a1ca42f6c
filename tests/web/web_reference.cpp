// The headless player as the page's tests see it: runs the player on the
// headless platform with a sound driver that takes every block at once, in
// a folder, with keys read at given keystroke checks, and writes what it
// left behind, for the tests to set beside what the page did.
//
//   web_reference DIR NAME [TURN:CODE]...
//
// A key TURN:CODE is first seen by the TURN-th keystroke check (counted
// from 1); CODE is a key code as the player counts them (256 + n for an
// extended key). Writes DIR/reference.screen (64000 screen bytes) and
// DIR/reference.dac (768 six-bit values) and prints what the player printed,
// then one line "status N". The video file in DIR is written by the player
// as usual. The last key must stop the player (Esc, Space, P or p).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/player.h"
#include "platform/headless/headless.h"

namespace {

bool writeBytes(const std::string& path, const uint8_t* bytes, size_t count) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(bytes, 1, count, out) == count;
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_reference DIR NAME [TURN:CODE]...\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        std::perror("web_reference: chdir");
        return 1;
    }
    zoe::headless::reset();
    zoe::headless::setSoundDriver(true);
    int previous = 0;
    for (int i = 3; i < argc; ++i) {
        int turn = 0;
        int code = 0;
        if (std::sscanf(argv[i], "%d:%d", &turn, &code) != 2 || turn <= previous || code <= 0 ||
            code > 511) {
            std::fprintf(stderr, "web_reference: bad key '%s'\n", argv[i]);
            return 2;
        }
        zoe::headless::pushKey(static_cast<uint16_t>(code), turn - previous - 1);
        previous = turn;
    }
    const char* args[] = {"zoetron", argv[2], nullptr};
    const int status = zoe::runPlayer(2, args);
    std::printf("status %d\n", status);
    if (!writeBytes("reference.screen", zoe::headless::screen(), 64000) ||
        !writeBytes("reference.dac", zoe::headless::dac(), 768)) {
        std::perror("web_reference: write");
        return 1;
    }
    return 0;
}
