// The start of a run: every module-level state of the player at its
// power-on value.
#pragma once

namespace zoe {

// Closes the open video (releasing the stream and every buffer it holds),
// then sets the PlayerState, the VideoState, the SoundState, the
// VideoStream and the ScalerState to their initial values, so that the next run plays exactly as
// the first one of the process would. The platform's own state (screen, DAC,
// keys, heap, files, sound queue) is the platform's to reset. The
// MaskStepTable is the same table whenever it is built, and the scaler's and
// change-mask appliers' chosen paths belong to the process, so both are kept.
void resetRun();

}  // namespace zoe
