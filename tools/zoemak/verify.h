// Plays a written file through the player's own decoding on the headless
// platform and checks every frame it shows and every sound block it queues.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "coding.h"

namespace zoe::zoemak {

// Where the player puts the picture's top-left corner at natural size: in
// the TV window for videos 160 wide or less, else in the middle of the screen.
void naturalCorner(uint16_t width, uint16_t height, int16_t* x, int16_t* y);

// Plays the whole file at zoom 128 and then at `otherZoom`, each pass from its
// first record and once more into its first record, and compares each
// record's picture on the screen (and, zoomed, in the frame buffer) with the
// plan's picture for it, and at zoom 128 each queued sound block with
// `playedSound`. At zoom 128 a video 160 wide or less plays as inside the
// background: its colours fitted into the screen palette and remapped.
// False with a message naming the first difference.
bool verifyVideo(const std::vector<uint8_t>& file, const VideoPlan& plan, const SoundTrack& sound,
                 const std::vector<uint8_t>& playedSound, int16_t otherZoom, std::string& error);

// Gives the picture that record `record` must show (width x height colour
// indices, before any remapping); false with a message when it cannot.
using IntendedPicture =
    std::function<bool(uint32_t record, std::vector<uint8_t>& picture, std::string& error)>;

// Gives the `sound.length` samples the player must queue for a record.
using IntendedSound =
    std::function<bool(uint32_t record, std::vector<uint8_t>& block, std::string& error)>;

// The same for the file at `path` on disk, step by step: each record's
// intended picture and sound are asked for when they are checked, and
// nothing of the steps is kept. `records`: how many the file holds; `sound`
// gives the mode, rate and length.
bool verifyFile(const std::string& path, uint16_t width, uint16_t height, uint32_t records,
                const SoundTrack& sound, int16_t otherZoom, const IntendedPicture& intended,
                const IntendedSound& intendedSound, std::string& error);

}  // namespace zoe::zoemak
