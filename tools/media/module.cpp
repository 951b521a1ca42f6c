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
    .version = kCallsVersion,
    .openVideoReader = openVideoReader,
    .setFrameShape = setFrameShape,
    .readVideoFrame = readVideoFrame,
    .framesDecoded = framesDecoded,
    .rewindVideoReader = rewindVideoReader,
    .closeVideoReader = closeVideoReader,
    .openSoundReader = openSoundReader,
    .readSoundPiece = readSoundPiece,
    .closeSoundReader = closeSoundReader,
    .containerCodecs = containerCodecs,
    .outputSize = outputSize,
    .openVideoWriter = openWriter,
    .closeVideoWriter = closeWriter,
    .writeSlot = writeSlot,
    .finishVideo = finishVideo,
    .writtenSoFar = writtenSoFar,
    .errorText = errorText,
};

}  // namespace
}  // namespace zoe::media

extern "C" __attribute__((visibility("default"))) const zoe::media::Calls* zoe_media_calls() {
    return &zoe::media::kCalls;
}
