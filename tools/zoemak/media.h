// Video files read through the FFmpeg libraries (MP4, MKV, WebM, MOV, AVI,
// ...): the file's facts, the pass that decides which decoded frame each
// record shows, the frames and the sound. When zoemak is built without the
// libraries, each opener fails with the packages to install.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pacing.h"
#include "sources.h"
#include "tools/media/reader.h"

namespace zoe::zoemak {

struct SoundStream;

// Whether zoemak was built with the FFmpeg libraries.
bool mediaBuilt();
// "'NAME' is not a PNG or GIF picture; reading it as a video needs the
// FFmpeg libraries: install ... and build zoemak again".
std::string mediaMissing(const std::string& name);

// The video file's facts, as the reader finds them.
using MediaFacts = media::VideoFacts;

// Opens the file's video (`name` as messages say it); errors name the file.
bool openMediaFile(FrameSource& source, const std::string& path, const std::string& name,
                   MediaFacts& facts, std::string& error);

// What the pass over every frame found.
struct MediaScan {
    std::vector<uint32_t> recordPicture;  // for each record, the index of its source frame
    uint64_t decoded = 0;                 // frames decoded up to the cut
    bool tooLong = false;                 // more records than `mostRecords`
    bool ended = false;                   // every frame was read, none left past the cut
};

// Decodes the frames (unscaled) and paces them with `pacer` (started by the
// caller); the frames some record shows become the source's frames, scaled
// to `shape`. Then back to the first frame. `progress` is told the time of
// the source reached.
bool scanMedia(FrameSource& source, Pacer& pacer, const Shape& shape, MediaScan& scan,
               const std::function<void(double)>& progress, std::string& error);

bool readMediaFrame(FrameSource& source, RgbImage* frame, std::string& error);
bool rewindMedia(FrameSource& source, std::string& error);
void closeMedia(FrameSource& source);

// The first audio stream of `path`, mixed to mono at `rate`, laid from
// `start` seconds of the file, at most `most` samples.
bool openMediaSound(SoundStream& sound, const std::string& path, const std::string& name,
                    uint32_t rate, double start, uint64_t most, std::string& error);
bool takeMediaSamples(SoundStream& sound, float* out, size_t count, size_t* got,
                      std::string& error);
void closeMediaSound(SoundStream& sound);

}  // namespace zoe::zoemak
