// ztr's record walk over any bytes: `info` and `check` in text and JSON.
// The walk's messages are checked against its records: a record is refused
// exactly when an error names it, and every problem of a record lies inside
// it. The walk (which reads through the read-ahead buffer) is compared with
// the player reading the file from expanded memory: the file opens exactly
// when the walk says it does, and each record the walk read is refused by the
// player's frame step exactly when the walk calls it refused.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "app/run.h"
#include "base/view.h"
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
    std::vector<bool> named(walk.records.size(), false);
    for (const ztr::Problem& p : walk.problems) {
        check(p.offset <= size);
        if (p.frame == ztr::kNoFrame) continue;
        check(p.frame >= 0 && static_cast<size_t>(p.frame) < walk.records.size());
        const ztr::RecordInfo& r = walk.records[static_cast<size_t>(p.frame)];
        check(p.offset >= r.offset && p.offset <= uint64_t{r.offset} + r.size);
        // A refusal is an error; a packed sound block that ends badly is an
        // error the player still plays.
        if (p.refuses) {
            check(!p.warning && !p.message.empty());
            named[static_cast<size_t>(p.frame)] = true;
        }
    }
    for (size_t i = 0; i < walk.records.size(); ++i) check(named[i] == walk.records[i].refused);

    resetRun();
    headless::reset();
    headless::setExpandedMemory(true, static_cast<uint16_t>(size / 16384 + 2));
    headless::addFile("CLIP.ZTR", std::vector<uint8_t>(data, data + size));
    const uint16_t frames = openVideo("CLIP.ZTR");
    check((frames != 0) == walk.opens);
    if (frames != 0) {
        for (size_t i = 0; i < walk.records.size() && i < kMaxCompared; ++i) {
            const int16_t step = stepVideo(0, 0, kNaturalZoom);
            check((step == -2) == walk.records[i].refused);
        }
        closeVideo();
    }
    check(headless::liveBlocks() == 0);
    return 0;
}
