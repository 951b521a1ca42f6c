/*
 * Returns the player to its starting state, closing the video before the assignments overwrite
 * what closeVideo needs to release.
 */
#include "app/run.h"

#include "app/player.h"
#include "display/scaler.h"
#include "sound/soundstate.h"
#include "stream/videostream.h"
#include "video/videostate.h"

namespace zoe {

void resetRun() {
    closeVideo();
    videoState = VideoState{};
    soundState = SoundState{};
    videoStream = VideoStream{};
    scaler = ScalerState{};
    playerState = PlayerState{};
}

}  // namespace zoe
