#include "play.h"

#include "app/player.h"
#include "app/run.h"
#include "display/screen.h"
#include "platform/headless/headless.h"

namespace zoe::ztr {

void widenPalette(const uint8_t* dac, uint8_t* palette768) {
    for (int i = 0; i < 768; ++i) {
        const uint8_t v = dac[i] & 63;
        palette768[i] = static_cast<uint8_t>(v * 4 + (v & 3));
    }
}

bool playVideo(const std::string& path, const PlayOptions& options,
               const std::function<bool(const StepView&)>& onStep, PlayInfo* info,
               std::string* error) {
    // A fresh machine: text mode, nothing open, a sound driver that takes
    // every block at once (its queue-state call never answers 2).
    resetRun();
    headless::reset();
    headless::setSoundDriver(true);
    headless::setQueueStateFallback(0);

    // The player's run, in its order: graphics mode, open, size, placement.
    setGraphicsMode();
    const uint16_t frames = openVideo(path.c_str());
    if (frames == 0) {
        setTextMode();
        if (error) *error = "the player cannot open it (see ztr check)";
        return false;
    }
    PlayInfo local;
    PlayInfo& out = info ? *info : local;
    out.header = videoState.header;
    videoSize(&playerState.videoWidth, &playerState.videoHeight);
    playerState.zoom = options.zoom;
    if (playerState.videoWidth > 160) {
        playerState.centerX = 160;
        playerState.centerY = 100;
    } else {
        // Inside the "TV" window; without a background folder this is the
        // player's run with the background files missing.
        out.insideBackground = true;
        playerState.centerX = playerState.windowCenterX;
        playerState.centerY = playerState.windowCenterY;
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

    const int64_t steps = options.steps < 0 ? frames : options.steps;
    out.steps = steps;
    bool ok = true;
    for (int64_t step = 0; step < steps && ok; ++step) {
        const size_t queuedBefore = headless::queuedBlocks().size();
        StepView view{};
        view.step = step;
        view.result = stepVideo(playerState.cornerX, playerState.cornerY, playerState.zoom);
        if (step == 0) capturePalette();
        view.screen = headless::screen();
        view.dac = headless::dac();
        view.picture = videoState.frameBuffer;
        const auto& queued = headless::queuedBlocks();
        if (queued.size() > queuedBefore) {
            view.samples = queued.back().samples.data();
            view.sampleCount = static_cast<uint32_t>(queued.back().samples.size());
        }
        ok = onStep(view);
    }
    closeVideo();
    setTextMode();
    return ok;
}

}  // namespace zoe::ztr
