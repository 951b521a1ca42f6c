// ztr's record walk over any bytes: `info` and `check` in text and JSON. The
// walk is compared with the player: the file opens exactly when the walk says
// it does, and each record the walk read whole is refused by the player's
// frame step exactly when the walk calls it refused.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/run.h"
#include "cli.h"
#include "platform/headless/headless.h"
#include "video/videostate.h"
#include "walk.h"

namespace {

constexpr size_t kMaxCompared = 48;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zoe;
    const ztr::Walk walk = ztr::walkVideo(data, size);
    check(walk.endOffset <= size);
    std::ostringstream out;
    ztr::printInfo("CLIP.ZTR", walk, false, out);
    ztr::printInfo("CLIP.ZTR", walk, true, out);
    ztr::printCheck("CLIP.ZTR", walk, false, out);
    ztr::printCheck("CLIP.ZTR", walk, true, out);
    for (const ztr::Problem& p : walk.problems) check(p.offset <= size);

    resetRun();
    headless::reset();
    headless::setExpandedMemory(true, static_cast<uint16_t>(size / 16384 + 2));
    headless::addFile("CLIP.ZTR", std::vector<uint8_t>(data, data + size));
    const uint16_t frames = openVideo("CLIP.ZTR");
    check((frames != 0) == walk.opens);
    if (frames != 0) {
        for (size_t i = 0; i < walk.records.size() && i < kMaxCompared; ++i) {
            const int16_t step = stepVideo(0, 0, 128);
            check((step == -2) == walk.records[i].refused);
        }
        closeVideo();
    }
    check(headless::liveBlocks() == 0);
    return 0;
}
