// The state of the one open video and its frame step.
//
// Everything after the header (video/format.h) trusts it, so the open refuses
// a header whose sizes would not fit the buffers (or the 320 x 200 screen) and
// holds nothing afterwards.
#include "video/videostate.h"

#include <cstdio>
#include <cstring>

#include "display/screen.h"
#include "platform/platform.h"
#include "sound/driver.h"
#include "sound/soundstate.h"
#include "stream/files.h"
#include "stream/videostream.h"
#include "video/changemask.h"

namespace zoe {

VideoState videoState;

namespace {

// `size` leaves out the spare bytes, which the unpacker's wide stores may write when the declared
// length fills the room. The result is null when the allocation fails, so each caller checks it.
uint8_t* allocatePadded(uint32_t size) {
    return static_cast<uint8_t*>(platform::allocateBlock(size + kBufferPadding));
}

// Taking the pointer by reference lets it be nulled here, so releasing twice, or after an open
// that stopped halfway, is harmless.
void releaseBuffer(uint8_t*& buffer) {
    if (buffer != nullptr) {
        platform::releaseBlock(buffer);
        buffer = nullptr;
    }
}

// Releases the stream and every buffer the video and its sound hold.
void releaseAll() {
    // The header, `playedFile` and the failure text are not touched, so they can still be read
    // after a close or a failed open.
    VideoState& v = videoState;
    closeStream();
    releaseBuffer(v.frameBuffer);
    releaseBuffer(v.changeBuffer);
    releaseBuffer(v.packedChangeBuffer);
    releaseBuffer(v.maskBuffer);
    releaseBuffer(v.packedMaskBuffer);
    releaseBuffer(soundState.playBuffers[0]);
    releaseBuffer(soundState.playBuffers[1]);
    releaseBuffer(soundState.packedBlock);
    v.isOpen = false;
}

// Every failed open ends here after the stream is open or refused; the 0 is openVideo's own
// failure value, so callers return it directly. Any text for `openProblem` is written beforehand.
uint16_t failOpen(OpenFailure failure) {
    releaseAll();
    videoState.openFailure = failure;
    return 0;
}

// A file too short for what it must hold: `what` ends the sentence "file is
// N bytes, shorter than its ...".
uint16_t failShort(const char* what) {
    // The size is formatted before failOpen closes the stream it belongs to.
    std::snprintf(videoState.openProblem, kProblemBytes, "file is %lu bytes, shorter than its %s",
                  static_cast<unsigned long>(videoStream.fileSize), what);
    return failOpen(OpenFailure::Content);
}

}  // namespace

uint16_t openVideo(const char* path) {
    VideoState& v = videoState;
    // The old buffers must go first, or the allocations below would overwrite their pointers and
    // leak them.
    if (v.isOpen) closeVideo();
    v.isOpen = false;
    v.drawing = true;
    v.screenBehind = false;
    v.screenLost = false;
    v.colorMapOn = false;
    v.openFailure = OpenFailure::None;
    v.openProblem[0] = '\0';
    // Cleared before anything can fail, so a failed open leaves `opened` false instead of
    // describing the previous video.
    v.playedFile = PlayedFile{};
    soundState.driverPresent = detectSoundDriver();

    if (!openStream(path)) {
        // Running out of memory is reported by its own code, with `openProblem` left empty.
        if (videoStream.openError == platform::kErrorNotEnoughMemory)
            return failOpen(OpenFailure::Memory);
        std::snprintf(v.openProblem, kProblemBytes, "%s", fileErrorReason(videoStream.openError));
        return failOpen(OpenFailure::File);
    }

    uint8_t headBytes[kHeaderBytes];
    if (!readStream(headBytes, kHeaderBytes) || !parseHeader(headBytes, kHeaderBytes, &v.header))
        return failShort("24-byte header");
    // This must pass before the allocations and size sums below, which use the header's fields
    // unchecked.
    const HeaderProblem problem = findHeaderProblem(v.header);
    if (problem.found) {
        std::snprintf(v.openProblem, kProblemBytes, "%s", problem.reason);
        return failOpen(OpenFailure::Content);
    }
    const VideoHeader& h = v.header;

    // The sound's buffers are the sound's (sound/soundstate.h), allocated
    // here with the video's own; the buffer index goes on from the last video.
    SoundState& sound = soundState;
    sound.mode = h.soundMode;
    sound.samplesPerFrame = h.soundLength;
    sound.rate = h.soundRate;
    if (hasSound(h.soundMode)) {
        // The loop variable is a reference to the pointer, so each buffer is held by `soundState`
        // at once and failOpen can release the first if the second fails.
        for (uint8_t*& buffer : sound.playBuffers) {
            buffer = allocatePadded(h.soundLength);
            if (buffer == nullptr) return failOpen(OpenFailure::Memory);
            // Fresh play buffers hold silence, not whatever the heap left there.
            std::memset(buffer, 0x80, h.soundLength);
        }
        if (isPacked(h.soundMode)) {
            sound.packedBlock = allocatePadded(2u * h.soundLength);
            if (sound.packedBlock == nullptr) return failOpen(OpenFailure::Memory);
        }
    }
    sound.packedBlockLength = 0;

    // Entries past `colorCount` stay 0: with 16 colours, 48 bytes are read and the rest keep this
    // fill.
    std::memset(v.videoPalette, 0, sizeof v.videoPalette);
    if (!readStream(v.videoPalette, static_cast<uint16_t>(h.colorCount * kPaletteEntryBytes))) {
        char what[64];
        std::snprintf(what, sizeof what, "header and %d-colour palette (%lu bytes)", h.colorCount,
                      static_cast<unsigned long>(
                          kHeaderBytes + kPaletteEntryBytes * static_cast<uint32_t>(h.colorCount)));
        return failShort(what);
    }
    // The palette is only marked here; the next stepVideo hands it to the screen.
    v.palettePending = true;

    // A 320 x 200 video gives 320 * 200 + 12 = 64012 bytes, and a mask of (64012 + 7) / 8 + 2 =
    // 8004, so both fit 16 bits.
    v.frameSize = frameBufferSize(static_cast<uint16_t>(h.width), static_cast<uint16_t>(h.height));
    v.maskSize = maskBufferSize(v.frameSize);
    v.frameBuffer = allocatePadded(v.frameSize);
    if (v.frameBuffer == nullptr) return failOpen(OpenFailure::Memory);
    v.changeBuffer = allocatePadded(v.frameSize);
    if (v.changeBuffer == nullptr) return failOpen(OpenFailure::Memory);
    v.packedChangeBuffer = allocatePadded(v.frameSize);
    if (v.packedChangeBuffer == nullptr) return failOpen(OpenFailure::Memory);
    v.maskBuffer = allocatePadded(v.maskSize);
    if (v.maskBuffer == nullptr) return failOpen(OpenFailure::Memory);
    v.packedMaskBuffer = allocatePadded(v.maskSize);
    if (v.packedMaskBuffer == nullptr) return failOpen(OpenFailure::Memory);

    // Recorded only once every read and allocation has succeeded.
    v.playedFile.opened = true;
    v.playedFile.identityKnown = videoStream.identityKnown;
    v.playedFile.identity = videoStream.identity;
    std::memcpy(v.playedFile.header, headBytes, kHeaderBytes);
    std::memcpy(v.playedFile.palette, v.videoPalette, sizeof v.playedFile.palette);
    // The stream now stands just past the palette, where each pass over the frames starts again.
    v.firstRecordOffset = streamPosition();
    v.isOpen = true;
    v.frameIndex = 0;
    buildMaskSteps();
    return static_cast<uint16_t>(h.frameCount);
}

int16_t stepVideo(int16_t x, int16_t y, int16_t zoom) {
    VideoState& v = videoState;
    if (v.palettePending) {
        // A fitted palette replaces all 256 entries; the video's own sets only its first
        // `colorCount`.
        if (v.colorMapOn) {
            setPalette(v.fittedPalette, 0, 256);
        } else {
            setPalette(v.videoPalette, 0, v.header.colorCount);
        }
        v.palettePending = false;
    }
    if (!v.isOpen) return -1;

    const VideoHeader& h = v.header;
    // Index 0 marks the start of a pass: the first step after the open, after a rewind, or after
    // the last frame wrapped round.
    if (v.frameIndex == 0) {
        // This must precede the fill, which destroys the picture a deferred screen may still be
        // waiting for.
        catchUpScreen(x, y, zoom);
        fillPicture(v.frameBuffer, static_cast<uint16_t>(h.width), static_cast<uint16_t>(h.height),
                    h.transparentColor != 0 ? 255 : 0);
        seekStream(v.firstRecordOffset);
    }

    const bool decoded = decodeFrame(x, y, zoom);
    // Called even when the record was refused.
    playFrameSound();

    // The index advances whether or not the frame decoded, so a refused record does not hold the
    // count back. With 10 frames, the step at index 9 returns 9 and leaves 0 for the next.
    const uint16_t index = v.frameIndex;
    v.frameIndex = static_cast<uint16_t>(v.frameIndex + 1);
    if (v.frameIndex >= static_cast<uint16_t>(h.frameCount)) v.frameIndex = 0;
    return decoded ? static_cast<int16_t>(index) : -2;
}

bool videoSize(int16_t* width, int16_t* height) {
    // Without an open video, neither output is written.
    if (!videoState.isOpen) return false;
    *width = videoState.header.width;
    *height = videoState.header.height;
    return true;
}

// Moves nothing in the stream itself; the next step sees index 0 and does the seek and the refill.
void rewindVideo() { videoState.frameIndex = 0; }

void deferDrawing() { videoState.drawing = false; }

bool resumeDrawing(int16_t x, int16_t y, int16_t zoom) {
    VideoState& v = videoState;
    catchUpScreen(x, y, zoom);
    v.drawing = true;
    // The loss is read and then cleared, so it is reported once and the next deferral starts
    // afresh.
    const bool kept = !v.screenLost;
    v.screenLost = false;
    return kept;
}

void closeVideo() { releaseAll(); }

}  // namespace zoe
