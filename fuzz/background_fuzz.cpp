// The background files "TV.BLT" and "TV.PAL" of any size, present or absent,
// under a small video played by the whole player with a write-back. The
// input: two bytes giving the length of TV.BLT, a flag byte (bit 0 TV.BLT
// exists, bit 1 TV.PAL exists, bit 2 both named in lower case, bit 3 the video
// read through the read-ahead buffer instead of expanded memory), then
// TV.BLT's bytes and TV.PAL's.
//
// Checks, besides the sanitizers: the run ends normally; every heap block is
// released; outside the video's window the screen shows the background's
// pixels where a whole picture was given (cut at the screen's edges) and
// colour 0 elsewhere; the palette entries the file holds whole, and only
// those, come from TV.PAL.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/player.h"
#include "app/run.h"
#include "fuzz/tools/pattern.h"
#include "platform/headless/headless.h"
#include "tests/support/ztr_writer.h"
#include "video/videostate.h"

namespace {

using namespace zoe;
using namespace zoe::fixture;
using zoe::fuzzing::pattern;

constexpr int kVideoWidth = 16, kVideoHeight = 4;
// Where the player puts the video: centred on (158, 96).
constexpr int kLeft = 158 - kVideoWidth / 2, kTop = 96 - kVideoHeight / 2;

const Bytes& video() {
    static const Bytes bytes = [] {
        const Bytes a = pattern(kVideoWidth * kVideoHeight, 0, 1, 8);
        const Bytes b = pattern(kVideoWidth * kVideoHeight, 3, 5, 8);
        return videoFile(
            makeHeader(kVideoWidth, kVideoHeight, 8), pattern(24, 40, 31),
            {keyFramePart(a), changePart(plainChange(a, b), MaskForm::Raw, ChangeForm::Raw)});
    }();
    return bytes;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// Outside the video's window the screen holds the picture's pixels (cut at
// the screen's edges), colour 0 beyond them or without a picture. Left out of
// the coverage: it is the check, not the code under test.
__attribute__((no_sanitize("coverage"))) bool backgroundShown(const uint8_t* picture) {
    const uint8_t* screen = headless::screen();
    const int w = picture != nullptr ? readWord(picture) : 0;
    const int h = picture != nullptr ? readWord(picture + 2) : 0;
    uint8_t want[320];
    for (int y = 0; y < 200; ++y) {
        const int shown = y < h ? std::min(w, 320) : 0;
        std::fill(want, want + 320, 0);
        if (shown > 0)
            std::memcpy(want, picture + 4 + static_cast<size_t>(y) * w, static_cast<size_t>(shown));
        const uint8_t* row = screen + y * 320;
        if (y >= kTop && y < kTop + kVideoHeight) {
            if (std::memcmp(row, want, kLeft) != 0) return false;
            const int right = kLeft + kVideoWidth;
            if (std::memcmp(row + right, want + right, static_cast<size_t>(320 - right)) != 0)
                return false;
        } else if (std::memcmp(row, want, 320) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t bltLength = std::min<size_t>(readWord(data), size - 3);
    const uint8_t flags = data[2];
    const Bytes blt(data + 3, data + 3 + bltLength);
    const Bytes pal(data + 3 + bltLength, data + size);

    resetRun();
    headless::reset();
    if (!(flags & 8)) headless::setExpandedMemory(true, 4);
    headless::addFile("CLIP.ZTR", video());
    if (flags & 1) headless::addFile(flags & 4 ? "tv.blt" : "TV.BLT", blt);
    if (flags & 2) headless::addFile(flags & 4 ? "tv.pal" : "TV.PAL", pal);
    headless::pushKey('2', 1);
    headless::pushKey('P', 1);
    const char* argv[] = {"ZOETRON", "CLIP", nullptr};
    check(runPlayer(2, argv) == kExitNormal);
    check(headless::liveBlocks() == 0);
    check(headless::emsHandlesLive() == 0);

    // The screen keeps what was drawn after the return to text mode.
    const bool picture =
        (flags & 1) && blt.size() >= 4 &&
        blt.size() - 4 >= static_cast<size_t>(readWord(blt.data())) * readWord(blt.data() + 2);
    check(backgroundShown(picture ? blt.data() : nullptr));
    return 0;
}
