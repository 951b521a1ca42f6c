#include "pacing.h"

#include <algorithm>
#include <cmath>

namespace zoe::zoemak {

namespace {

// Times that land on a record's time within rounding count as at it.
constexpr double kSlack = 1e-6;

// How many records come before `seconds` (their time earlier than it),
// within 0 to `most`.
uint32_t recordsBefore(double start, double recordRate, double seconds, uint32_t most) {
    const double count = std::ceil((seconds - start) * recordRate - kSlack);
    if (!(count > 0)) return 0;
    return count >= most ? most : static_cast<uint32_t>(count);
}

uint32_t limitOf(const Pacer& pacer) {
    return recordsBefore(pacer.start, pacer.recordRate, pacer.end, pacer.mostRecords);
}

}  // namespace

void startPacer(Pacer& pacer, double recordRate, double start, double end, double step,
                uint32_t mostRecords) {
    pacer = Pacer{};
    pacer.recordRate = recordRate > 0 && std::isfinite(recordRate) ? recordRate : 70;
    pacer.start = std::isfinite(start) ? start : 0;
    pacer.end = std::isnan(end) ? 1e300 : end;
    pacer.step = step > 0 && std::isfinite(step) ? step : 0.04;
    pacer.mostRecords = mostRecords;
    pacer.full = limitOf(pacer) == 0;
}

uint32_t paceFrame(Pacer& pacer, double seconds) {
    if (std::isnan(seconds)) seconds = pacer.holding ? pacer.heldTime + pacer.step : pacer.start;
    if (pacer.holding && seconds < pacer.heldTime) seconds = pacer.heldTime;
    if (!pacer.holding) {
        pacer.holding = true;
        pacer.heldTime = seconds;
        return 0;
    }
    const uint32_t limit = limitOf(pacer);
    const uint32_t before = recordsBefore(pacer.start, pacer.recordRate, seconds, limit);
    const uint32_t given = before > pacer.records ? before - pacer.records : 0;
    pacer.records += given;
    pacer.heldTime = seconds;
    pacer.full = pacer.records >= limit;
    return given;
}

uint32_t finishPacing(Pacer& pacer, double endSeconds) {
    if (!pacer.holding) return 0;
    pacer.holding = false;
    if (std::isnan(endSeconds)) endSeconds = pacer.heldTime + pacer.step;
    const uint32_t limit = limitOf(pacer);
    uint32_t upTo = recordsBefore(pacer.start, pacer.recordRate, endSeconds, limit);
    // A video of one frame of no length still shows it (unless it comes
    // before the cut's start).
    if (upTo == 0 && limit > 0 && pacer.heldTime >= pacer.start) upTo = 1;
    const uint32_t given = upTo > pacer.records ? upTo - pacer.records : 0;
    pacer.records += given;
    pacer.full = pacer.records >= limit;
    return given;
}

void startSoundLayer(SoundLayer& layer, double rate, double start, uint64_t most) {
    layer = SoundLayer{};
    layer.rate = rate > 0 && std::isfinite(rate) ? rate : 11025;
    layer.start = std::isfinite(start) ? start : 0;
    layer.most = most;
    // A hundredth of a second: the jitter of timestamps in whole
    // milliseconds and of pieces rounded to whole samples.
    layer.tolerance = static_cast<uint64_t>(std::ceil(layer.rate / 100));
}

Placement placeSound(SoundLayer& layer, double seconds, size_t count) {
    Placement place;
    const uint64_t room = layer.most > layer.laid ? layer.most - layer.laid : 0;
    if (room == 0) {
        place.skip = count;
        return place;
    }
    const double laid = static_cast<double>(layer.laid);
    const double expected = std::isnan(seconds) ? laid : (seconds - layer.start) * layer.rate;
    const double slack = static_cast<double>(layer.tolerance);
    if (expected > laid + slack) {
        const double gap = std::round(expected - laid);
        place.silence = gap >= static_cast<double>(room) ? room : static_cast<uint64_t>(gap);
    } else if (expected < laid - slack) {
        const double overlap = std::round(laid - expected);
        place.skip = overlap >= static_cast<double>(count) ? count : static_cast<size_t>(overlap);
    }
    place.take = static_cast<size_t>(std::min<uint64_t>(count - place.skip, room - place.silence));
    layer.laid += place.silence + place.take;
    return place;
}

Shape fitPicture(int width, int height, double pixelAspect, Fit fit, int boxWidth, int boxHeight) {
    Shape shape;
    width = std::max(width, 1);
    height = std::max(height, 1);
    boxWidth = std::max(boxWidth, 1);
    boxHeight = std::max(boxHeight, 1);
    if (!(pixelAspect > 0) || !std::isfinite(pixelAspect)) pixelAspect = 1;
    shape.width = boxWidth;
    shape.height = boxHeight;
    // Shapes as seen: the source's, and the box's on the screen, whose
    // pixels are 5/6 as wide as they are tall.
    const double seen = width * pixelAspect / height;
    const double box = boxWidth * 5.0 / (6.0 * boxHeight);
    auto clampRound = [](double value, int most) {
        if (!(value >= 1)) return 1;
        return value >= most ? most : static_cast<int>(std::lround(value));
    };
    if (fit == Fit::Contain) {
        if (seen >= box)
            shape.height = clampRound(boxHeight * box / seen, boxHeight);
        else
            shape.width = clampRound(boxWidth * seen / box, boxWidth);
    } else if (fit == Fit::Cover) {
        if (seen > box) {
            const int kept = clampRound(width * box / seen, width);
            shape.cropLeft = (width - kept) / 2 & ~1;
            shape.cropRight = width - kept - shape.cropLeft;
        } else {
            const int kept = clampRound(height * seen / box, height);
            shape.cropTop = (height - kept) / 2 & ~1;
            shape.cropBottom = height - kept - shape.cropTop;
        }
    }
    return shape;
}

}  // namespace zoe::zoemak
