// The compressor's glue between a video file's decoder and its encoder, on
// made-up streams: the bytes are a script of frames (sizes that change,
// times that jump, repeat, run backwards or are missing) and pieces of
// sound (empty, huge, at absurd times), paced and laid as zoemak does.
//
// Checks: the records given never exceed the limit or the cut, and every
// record goes to one frame; no sound is laid past `most`, and each
// placement stays inside its piece; every fitted picture lies within its
// box and every crop within its source.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pacing.h"

namespace {

constexpr double kRates[4] = {70, 25, 11025.0 / 368, 0.5};
constexpr double kTimes[8] = {0, 1e300, -1e300, NAN, INFINITY, -INFINITY, 1e-9, 4e4};

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(next() | next() << 8); }
    // A time: mostly small steps, sometimes one of the absurd ones.
    double time(double last) {
        const uint8_t kind = next();
        if (kind < 200) return last + (static_cast<int>(kind) - 40) / 100.0;
        return kTimes[kind & 7];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zoe::zoemak;
    Bytes in{data, size};
    const uint8_t setup = in.next();
    const double rate = kRates[setup & 3];
    const double start = (setup >> 2 & 3) * 0.5;
    const double cut = setup & 0x10 ? start + in.word() / 100.0 : NAN;
    const uint32_t most = 1 + in.word() % 40000;

    Pacer pacer;
    startPacer(pacer, rate, start, cut, 1.0 / (1 + in.next()), most);
    SoundLayer layer;
    const uint64_t soundMost = static_cast<uint64_t>(in.word()) * 37;
    startSoundLayer(layer, 11025, start, soundMost);
    uint64_t records = 0;
    double last = 0;
    int frames = 0;
    while (in.at < in.size && frames < 5000) {
        const uint8_t what = in.next();
        if (what & 1) {
            // A frame of a size of its own, fitted as its stream's first.
            const int width = 1 + in.word() % 8192, height = 1 + in.word() % 8192;
            const double aspect = (1 + in.next()) / 64.0;
            const Fit fit = static_cast<Fit>(((what >> 1) & 3) % 3);
            const int boxWidth = 1 + in.next() % 320, boxHeight = 1 + in.next() % 200;
            const Shape shape = fitPicture(width, height, aspect, fit, boxWidth, boxHeight);
            if (shape.width < 1 || shape.width > boxWidth || shape.height < 1 ||
                shape.height > boxHeight || shape.cropLeft < 0 || shape.cropRight < 0 ||
                shape.cropTop < 0 || shape.cropBottom < 0 ||
                shape.cropLeft + shape.cropRight >= width ||
                shape.cropTop + shape.cropBottom >= height)
                std::abort();
            last = in.time(last);
            records += paceFrame(pacer, last);
            ++frames;
        } else {
            // A piece of sound: empty, short or huge.
            const size_t count = what & 2 ? static_cast<size_t>(in.word()) << (in.next() & 15) : 0;
            const uint64_t before = layer.laid;
            const Placement place = placeSound(layer, in.time(last), count);
            if (place.skip > count || place.take > count - place.skip ||
                layer.laid != before + place.silence + place.take || layer.laid > soundMost)
                std::abort();
        }
        if (records > most || pacer.records != records) std::abort();
    }
    records += finishPacing(pacer, in.time(last));
    // A video whose last frame is at or after the start shows something.
    const bool shows = frames > 0 && std::isnan(cut) && !pacer.full && pacer.heldTime >= start;
    if (records > most || (shows && records == 0)) std::abort();
    if (!std::isnan(cut) && records > std::ceil((cut - start) * rate) + 1) std::abort();
    return 0;
}
