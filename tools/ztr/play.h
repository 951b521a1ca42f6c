// Plays a video's frame steps with the player's own open, step and close over
// the headless platform, placing the picture as the player does, and hands
// every step's screen, colour table and queued sound to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/view.h"
#include "video/videostate.h"

namespace zoe::ztr {

struct PlayOptions {
    int64_t steps = -1;  // -1: `loops` passes, frameCount steps each
    int64_t loops = 1;
    double seconds = -1;          // >= 0: no more steps than fill this time
    bool oneMore = false;         // one step past those, to show during the last
    int16_t zoom = kNaturalZoom;  // in 128ths, 4 to 512
    std::string background;       // folder holding "TV.BLT" and "TV.PAL", or empty
    // Steps 1 to drawnFrom - 1 are decoded without being drawn and are not
    // handed to the callback (0 or 1: every step is); the screen at step
    // drawnFrom is the one that drawing them would have left.
    int64_t drawnFrom = 0;
    bool sound = true;  // false: played without a sound driver (no blocks)
};

// What one frame step left behind. The pointers are valid during the callback.
// What the step changed is known from the step itself: the screen changes
// only when a record other than "no change" was decoded (a refused or cut
// record draws nothing), the frame buffer also when a pass starts (it is
// refilled) or a record was read at all (a refused key frame may have been
// unpacked into it), the colour table only when the DAC was written.
struct StepView {
    int64_t step = 0;
    int16_t result = 0;      // the frame decoded, or -2
    const uint8_t* screen;   // 64000 bytes
    const uint8_t* dac;      // kPaletteBytes six-bit values
    const uint8_t* picture;  // the frame buffer Picture (width, height, pixels)
    const uint8_t* samples;  // the block queued in this step, or nullptr
    uint32_t sampleCount = 0;
    bool screenChanged = true;   // false: the screen is the previous step's
    bool pictureChanged = true;  // false: the frame buffer is the previous step's
    bool paletteWritten = true;  // false: the DAC is the previous step's
    // The file ended before the step's record: it holds no more records (it
    // was cut, or declares more than it holds). The step read and drew
    // nothing.
    bool pastEnd = false;
};

struct PlayInfo {
    VideoHeader header;
    int16_t cornerX = 0, cornerY = 0;
    bool insideBackground = false;  // 160 wide or less: centred in the "TV" window
    bool backgroundShown = false;   // the background files were found and drawn
    int64_t steps = 0;
    // A key frame refused while drawing was deferred left the screen unknown:
    // the run stopped before step drawnFrom.
    bool screenLost = false;
};

// The sound's rate, samples a second: the header's, or for a header that
// gives none, kRateWhenNone.
constexpr uint32_t kRateWhenNone = 11025;
uint32_t soundRateOf(const VideoHeader& header);
// The time a step lasts: its sound block's (soundLength / soundRate
// seconds), or a 70 Hz refresh for a video without sound.
double stepSeconds(const VideoHeader& header);
// The steps the options ask of a video: the passes, cut by --steps and
// --seconds (without the one more).
int64_t stepsAsked(const PlayOptions& options, const VideoHeader& header);

// Runs the steps; the callback returns false to stop early (an output error).
// Returns false, with a message in `error`, when the player cannot open the
// video; `info` is filled once the video is open.
bool playVideo(const std::string& path, const PlayOptions& options,
               const std::function<bool(const StepView&)>& onStep, PlayInfo* info,
               std::string* error);

}  // namespace zoe::ztr
