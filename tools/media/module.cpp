// The video module's one exported function: the record of its calls, over
// reader.cpp, writer.cpp and errors.cpp (built into the module alone, with
// every other symbol hidden).
#include "calls.h"
#include "errors.h"

namespace zoe::media {
namespace {

VideoWriter* openWriter(const std::string& path, const VideoSettings& settings,
                        std::string* error) {
    return openVideoWriter(path, settings, error).release();
}

void closeWriter(VideoWriter* writer) { VideoWriterDeleter{}(writer); }

constexpr Calls kCalls = {
    kCallsVersion,     openVideoReader,  setFrameShape,   readVideoFrame, framesDecoded,
    rewindVideoReader, closeVideoReader, openSoundReader, readSoundPiece, closeSoundReader,
    containerCodecs,   outputSize,       openWriter,      closeWriter,    writeSlot,
    finishVideo,       writtenSoFar,     errorText,
};

}  // namespace
}  // namespace zoe::media

extern "C" __attribute__((visibility("default"))) const zoe::media::Calls* zoe_media_calls() {
    return &zoe::media::kCalls;
}
