// The ".ZTR" header, the state of the one open video and its frame step.
//
// A video file is a 24-byte header, `colorCount` palette entries of three
// bytes, then `frameCount` frame records back to back. Everything after the
// header trusts it, so the open refuses a header whose sizes would not fit the
// buffers (or the 320 x 200 screen) and holds nothing afterwards.
#include "video/videostate.h"

#include <cstdio>
#include <cstring>

#include "display/picture.h"
#include "display/screen.h"
#include "platform/platform.h"
#include "sound/driver.h"
#include "stream/files.h"
#include "stream/videostream.h"
#include "video/changemask.h"

namespace zoe {

VideoState videoState;

VideoHeader parseHeader(const uint8_t* bytes) {
    VideoHeader header;
    std::memcpy(header.reserved1, bytes, sizeof header.reserved1);
    header.soundMode = bytes[9];
    header.soundRate = readWord(bytes + 10);
    header.soundLength = readWord(bytes + 12);
    header.reserved2 = bytes[14];
    header.transparentColor = bytes[15];
    header.frameCount = static_cast<int16_t>(readWord(bytes + 16));
    header.width = static_cast<int16_t>(readWord(bytes + 18));
    header.height = static_cast<int16_t>(readWord(bytes + 20));
    header.colorCount = static_cast<int16_t>(readWord(bytes + 22));
    return header;
}

void formatHeader(const VideoHeader& header, uint8_t* bytes) {
    std::memcpy(bytes, header.reserved1, sizeof header.reserved1);
    bytes[9] = header.soundMode;
    writeWord(bytes + 10, header.soundRate);
    writeWord(bytes + 12, header.soundLength);
    bytes[14] = header.reserved2;
    bytes[15] = header.transparentColor;
    writeWord(bytes + 16, static_cast<uint16_t>(header.frameCount));
    writeWord(bytes + 18, static_cast<uint16_t>(header.width));
    writeWord(bytes + 20, static_cast<uint16_t>(header.height));
    writeWord(bytes + 22, static_cast<uint16_t>(header.colorCount));
}

bool findHeaderProblem(const VideoHeader& header, char* text, size_t room) {
    auto problem = [text, room](const char* format, auto... values) {
        if (room > 0) std::snprintf(text, room, format, values...);
        return true;
    };
    // At natural size the picture goes on the screen whole, and the buffer
    // sizes are 16-bit: 320 x 200 + 12 = 64012 is the largest frame buffer.
    if (header.width < 1) return problem("width %d is less than 1", header.width);
    if (header.width > 320) return problem("width %d is more than 320", header.width);
    if (header.height < 1) return problem("height %d is less than 1", header.height);
    if (header.height > 200) return problem("height %d is more than 200", header.height);
    // A change mask covers at least one byte of eight pixels.
    if (static_cast<int32_t>(header.width) * header.height < 8) {
        return problem("a %d x %d picture has fewer than 8 pixels", header.width, header.height);
    }
    if (header.colorCount < 0) return problem("colour count %d is less than 0", header.colorCount);
    if (header.colorCount > 256) return problem("colour count %d is more than 256", header.colorCount);
    if (header.frameCount < 1) return problem("frame count %d is less than 1", header.frameCount);
    if (header.soundMode != 0) {
        // The play buffers are sized as signed 16-bit values, the packed
        // buffer at twice the length.
        const bool packed = header.soundMode == 2;
        const unsigned most = packed ? 16383 : 32767;
        if (header.soundLength < 1) return problem("samples per frame 0 is less than 1");
        if (header.soundLength > most) {
            return problem("samples per frame %u is more than %u for %s sound", unsigned{header.soundLength}, most,
                           packed ? "packed" : "raw");
        }
    }
    return false;
}

bool headerWithinLimits(const VideoHeader& header) { return !findHeaderProblem(header, nullptr, 0); }

namespace {

uint8_t* allocatePadded(uint32_t size) {
    return static_cast<uint8_t*>(platform::allocateBlock(size + kBufferPadding));
}

void releaseBuffer(uint8_t*& buffer) {
    if (buffer != nullptr) {
        platform::releaseBlock(buffer);
        buffer = nullptr;
    }
}

// Releases the stream and every buffer the state holds.
void releaseAll() {
    VideoState& v = videoState;
    closeStream();
    releaseBuffer(v.frameBuffer);
    releaseBuffer(v.changeBuffer);
    releaseBuffer(v.packedChangeBuffer);
    releaseBuffer(v.maskBuffer);
    releaseBuffer(v.packedMaskBuffer);
    releaseBuffer(v.soundBuffers[0]);
    releaseBuffer(v.soundBuffers[1]);
    releaseBuffer(v.packedSound);
    v.isOpen = false;
}

uint16_t failOpen(OpenFailure failure) {
    releaseAll();
    videoState.openFailure = failure;
    return 0;
}

// A file too short for what it must hold: `what` ends the sentence "file is
// N bytes, shorter than its ...".
uint16_t failShort(const char* what) {
    std::snprintf(videoState.openProblem, kProblemBytes, "file is %lu bytes, shorter than its %s",
                  static_cast<unsigned long>(videoStream.fileSize), what);
    return failOpen(OpenFailure::Content);
}

}  // namespace

uint16_t openVideo(const char* path) {
    VideoState& v = videoState;
    if (v.isOpen) closeVideo();
    v.isOpen = false;
    v.colorMapOn = false;
    v.openFailure = OpenFailure::None;
    v.openProblem[0] = '\0';
    v.playedFile = PlayedFile{};
    v.soundDriverPresent = detectSoundDriver();

    if (!openStream(path)) {
        if (videoStream.openError == platform::kErrorNotEnoughMemory) return failOpen(OpenFailure::Memory);
        std::snprintf(v.openProblem, kProblemBytes, "%s", fileErrorReason(videoStream.openError));
        return failOpen(OpenFailure::File);
    }

    uint8_t headBytes[kHeaderBytes];
    if (!readStream(headBytes, kHeaderBytes)) return failShort("24-byte header");
    v.header = parseHeader(headBytes);
    if (findHeaderProblem(v.header, v.openProblem, kProblemBytes)) return failOpen(OpenFailure::Content);
    const VideoHeader& h = v.header;

    if (h.soundMode != 0) {
        v.soundBuffers[0] = allocatePadded(h.soundLength);
        if (v.soundBuffers[0] == nullptr) return failOpen(OpenFailure::Memory);
        v.soundBuffers[1] = allocatePadded(h.soundLength);
        if (v.soundBuffers[1] == nullptr) return failOpen(OpenFailure::Memory);
        // Fresh play buffers hold silence, not whatever the heap left there.
        std::memset(v.soundBuffers[0], 0x80, h.soundLength);
        std::memset(v.soundBuffers[1], 0x80, h.soundLength);
        if (h.soundMode == 2) {
            v.packedSound = allocatePadded(2u * h.soundLength);
            if (v.packedSound == nullptr) return failOpen(OpenFailure::Memory);
        }
    }
    v.packedSoundLength = 0;

    std::memset(v.videoPalette, 0, sizeof v.videoPalette);
    if (!readStream(v.videoPalette, static_cast<uint16_t>(h.colorCount * 3))) {
        char what[64];
        std::snprintf(what, sizeof what, "header and %d-colour palette (%lu bytes)", h.colorCount,
                      static_cast<unsigned long>(kHeaderBytes + 3u * static_cast<uint32_t>(h.colorCount)));
        return failShort(what);
    }
    v.palettePending = true;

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

    v.playedFile.opened = true;
    v.playedFile.identityKnown = videoStream.identityKnown;
    v.playedFile.identity = videoStream.identity;
    std::memcpy(v.playedFile.header, headBytes, kHeaderBytes);
    v.firstRecordOffset = streamPosition();
    v.isOpen = true;
    v.frameIndex = 0;
    buildMaskSteps();
    return static_cast<uint16_t>(h.frameCount);
}

int16_t stepVideo(int16_t x, int16_t y, int16_t zoom) {
    VideoState& v = videoState;
    if (v.palettePending) {
        if (v.colorMapOn) {
            setPalette(v.fittedPalette, 0, 256);
        } else {
            setPalette(v.videoPalette, 0, v.header.colorCount);
        }
        v.palettePending = false;
    }
    if (!v.isOpen) return -1;

    const VideoHeader& h = v.header;
    if (v.frameIndex == 0) {
        fillPicture(v.frameBuffer, static_cast<uint16_t>(h.width), static_cast<uint16_t>(h.height),
                    h.transparentColor != 0 ? 255 : 0);
        seekStream(v.firstRecordOffset);
    }

    const bool decoded = decodeFrame(x, y, zoom);
    playFrameSound();

    const uint16_t index = v.frameIndex;
    v.frameIndex = static_cast<uint16_t>(v.frameIndex + 1);
    if (v.frameIndex >= static_cast<uint16_t>(h.frameCount)) v.frameIndex = 0;
    return decoded ? static_cast<int16_t>(index) : -2;
}

bool videoSize(int16_t* width, int16_t* height) {
    if (!videoState.isOpen) return false;
    *width = videoState.header.width;
    *height = videoState.header.height;
    return true;
}

void rewindVideo() { videoState.frameIndex = 0; }

void closeVideo() { releaseAll(); }

}  // namespace zoe
