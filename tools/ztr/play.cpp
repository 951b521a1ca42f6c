#include "play.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/player.h"
#include "app/run.h"
#include "display/picture.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "stream/videostream.h"
#include "video/record.h"

namespace zoe::ztr {

namespace {

// The block queued during a step, copied as it is queued: the driver keeps
// none, so a long run holds one block at a time.
struct LastBlock {
    std::vector<uint8_t> samples;
    bool queued = false;
};

void keepBlock(const headless::QueuedSound& block, void* context) {
    auto* last = static_cast<LastBlock*>(context);
    last->samples.assign(block.samples, block.samples + (block.samples ? block.sampleCount : 0));
    last->queued = true;
}

}  // namespace

uint32_t soundRateOf(const VideoHeader& header) {
    return header.soundRate != 0 ? header.soundRate : kRateWhenNone;
}

double stepSeconds(const VideoHeader& header) {
    if (hasSound(header.soundMode) && header.soundLength > 0)
        return static_cast<double>(header.soundLength) / soundRateOf(header);
    return 1.0 / 70;
}

int64_t stepsAsked(const PlayOptions& options, const VideoHeader& header) {
    const int64_t frames = std::max<int64_t>(header.frameCount, 0);
    int64_t steps =
        options.steps >= 0 ? options.steps : frames * std::max<int64_t>(options.loops, 0);
    if (options.seconds >= 0) {
        // The steps that fit in the time (a step that ends on it fits).
        const double fit = std::floor(options.seconds / stepSeconds(header) + 1e-9);
        if (fit < static_cast<double>(steps)) steps = static_cast<int64_t>(fit);
    }
    return steps;
}

bool playVideo(const std::string& path, const PlayOptions& options,
               const std::function<bool(const StepView&)>& onStep, PlayInfo* info,
               std::string* error) {
    // A fresh machine: text mode, nothing open, a sound driver that takes
    // every block at once (its queue-state call never answers 2).
    resetRun();
    headless::reset();
    headless::setSoundDriver(options.sound);
    headless::setQueueStateFallback(0);
    LastBlock last;
    headless::setSoundSink(keepBlock, &last);

    // The player's run, in its order: graphics mode, open, size, placement.
    setGraphicsMode();
    const uint16_t frames = openVideo(path.c_str());
    if (frames == 0) {
        setTextMode();
        headless::setSoundSink(nullptr, nullptr);
        if (error) *error = "the player cannot open it (see ztr check)";
        return false;
    }
    PlayInfo local;
    PlayInfo& out = info ? *info : local;
    out.header = videoState.header;
    videoSize(&playerState.videoWidth, &playerState.videoHeight);
    playerState.zoom = options.zoom;
    placementCenter(playerState.videoWidth, &playerState.centerX, &playerState.centerY);
    if (insideBackground(playerState.videoWidth)) {
        // Inside the "TV" window; without a background folder this is the
        // player's run with the background files missing.
        out.insideBackground = true;
        buildReservation();
        if (!options.background.empty()) {
            const std::string name = options.background + "/TV";
            out.backgroundShown =
                showBackground(name.c_str(), playerState.backgroundX, playerState.backgroundY) != 0;
        }
        fitPalette(playerState.reservation);
    }
    placePicture();
    out.cornerX = playerState.cornerX;
    out.cornerY = playerState.cornerY;

    const int64_t steps = stepsAsked(options, videoState.header);
    out.steps = steps;
    bool ok = true;
    for (int64_t step = 0; step < steps + (options.oneMore ? 1 : 0) && ok; ++step) {
        if (step == 1 && options.drawnFrom > 1) deferDrawing();
        if (step < options.drawnFrom && step > 0) {
            stepVideo(playerState.cornerX, playerState.cornerY, playerState.zoom);
            continue;
        }
        // The first step shown after those passed over: the callback has
        // not seen what they changed.
        const bool resumed = step == options.drawnFrom && step > 1;
        if (resumed && !resumeDrawing(playerState.cornerX, playerState.cornerY, playerState.zoom)) {
            out.screenLost = true;
            break;
        }
        const bool passStarts = videoState.frameIndex == 0;
        const int paletteWrites = headless::paletteWrites();
        last.queued = false;
        StepView view{};
        view.step = step;
        view.result = stepVideo(playerState.cornerX, playerState.cornerY, playerState.zoom);
        // What the step read, as its frame step describes it.
        const RecordRead& read = videoState.lastRecord;
        const bool noChange = read.pictureRead && read.kind == RecordKind::NoChange;
        view.pastEnd = read.cut && read.start >= videoStream.fileSize;
        if (step == 0) capturePalette();
        view.screen = headless::screen();
        view.dac = headless::dac();
        view.picture = videoState.frameBuffer;
        if (last.queued) {
            view.samples = last.samples.data();
            view.sampleCount = static_cast<uint32_t>(last.samples.size());
        }
        view.screenChanged = step == 0 || resumed || (view.result >= 0 && !noChange);
        view.pictureChanged = step == 0 || resumed || passStarts || !noChange;
        view.paletteWritten = step == 0 || resumed || headless::paletteWrites() != paletteWrites;
        ok = onStep(view);
    }
    closeVideo();
    setTextMode();
    headless::setSoundSink(nullptr, nullptr);
    return ok;
}

}  // namespace zoe::ztr
