#pragma once
// Video files written from the player's pictures and sound: a lossless MKV
// (FFV1 in bgr0, the sound as pcm_u8), an MP4 (H.264 and AAC), a WebM (VP9
// and Opus), a GIF (giflib, one global colour table) and an APNG.
//
// The writer is fed one slot at a time: the picture shown for it (palette
// indices and the 6-bit colour table), and the samples that play during it.
// Every slot lasts the same time, `slotNum / slotDen` seconds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zoe::media {

enum class Container { Mkv, Mp4, Webm, Gif, Apng };

// The output names: a name ending in one of `kWrittenExtensions` (in any
// case) is a file of that container; one ending in `kOtherMediaExtensions`,
// a media or image file of a kind not written, is refused rather than taken
// for a folder. Header-only, so that a build without the libraries words
// its refusals the same way.
struct NamedContainer {
    const char* extension;
    Container container;
};
inline constexpr NamedContainer kWrittenExtensions[] = {
    {".mp4", Container::Mp4}, {".webm", Container::Webm}, {".mkv", Container::Mkv},
    {".gif", Container::Gif}, {".apng", Container::Apng},
};
inline constexpr const char* kOtherMediaExtensions[] = {
    ".avi",  ".mov",  ".m4v",  ".mpg",  ".mpeg", ".ts",  ".m2ts", ".flv",  ".wmv", ".ogv",
    ".ogg",  ".3gp",  ".mxf",  ".vob",  ".y4m",  ".png", ".jpg",  ".jpeg", ".bmp", ".tif",
    ".tiff", ".webp", ".avif", ".heic", ".wav",  ".mp3", ".flac", ".opus", ".m4a", ".aac",
};
// The extensions written, for messages.
inline constexpr const char* kWrittenList = ".mp4, .webm, .mkv, .gif and .apng";

// The name's extension from its last dot after its last slash, in lower
// case; "" when it has none.
inline std::string lowerExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}
inline bool containerForName(const std::string& name, Container* container) {
    const std::string extension = lowerExtension(name);
    for (const NamedContainer& n : kWrittenExtensions) {
        if (extension == n.extension) {
            *container = n.container;
            return true;
        }
    }
    return false;
}
inline bool isOtherMediaName(const std::string& name) {
    const std::string extension = lowerExtension(name);
    for (const char* e : kOtherMediaExtensions)
        if (extension == e) return true;
    return false;
}
// What the container holds, for the summary: "H.264 and AAC".
const char* containerCodecs(Container container, bool sound);

struct VideoSettings {
    Container container = Container::Mkv;
    int width = 320, height = 200;  // the picture's own size
    int scale = 4;                  // MP4 and WebM: each pixel repeated, even
    int slotNum = 1, slotDen = 70;  // a slot lasts slotNum / slotDen seconds
    int sampleRate = 0;             // the sound's rate; 0 for none
};

// The size of the pictures in the file: the picture's own for MKV, GIF and
// APNG; for MP4 and WebM scaled `scale` times, then to the 4:3 screen's
// shape (its height times 6/5), both even.
void outputSize(const VideoSettings& settings, int* width, int* height);

struct VideoWriter;
struct VideoWriterDeleter {
    void operator()(VideoWriter* writer) const;
};
using VideoWriterPtr = std::unique_ptr<VideoWriter, VideoWriterDeleter>;

// Opens the file `path` for writing (it is replaced); nullptr, with the
// reason in `error`, when it cannot be made: a codec the installed libraries
// lack, the file not opening, settings out of range.
VideoWriterPtr openVideoWriter(const std::string& path, const VideoSettings& settings,
                               std::string* error);

// One slot: `pixels` (width x height indices), `dac` (768 six-bit values),
// `samePicture` true when both are the previous slot's, and its `count`
// 8-bit unsigned samples (`sampleRate` a second). False, with the reason,
// when encoding or writing failed.
bool writeSlot(VideoWriter* writer, const uint8_t* pixels, const uint8_t* dac, bool samePicture,
               const uint8_t* samples, size_t count, std::string* error);

// Ends the file: flushes the encoders and writes the trailer.
bool finishVideo(VideoWriter* writer, std::string* error);

// What was written, for the summary.
struct WrittenVideo {
    int64_t slots = 0;
    int64_t pictures = 0;  // pictures in the file (GIF, APNG: after merging)
    int64_t samples = 0;   // samples given
};
WrittenVideo writtenSoFar(const VideoWriter* writer);

}  // namespace zoe::media
