// The compressor's inputs read a frame at a time: a list of PNG files, an
// animated GIF, raw RGB24 frames from a file or standard input, a video file
// read through the FFmpeg libraries, or frames held in memory (the demo). A source can be read from its first frame again,
// so that the video is never held whole: standard input, which cannot be read
// twice, is copied into a scratch file that no name leads to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "quantize.h"

struct GifFileType;
namespace zoe::media {
struct VideoReader;
}

namespace zoe::zoemak {

enum class SourceKind : uint8_t { Pictures, Gif, Raw, Media, Held };

struct FrameSource {
    SourceKind kind = SourceKind::Held;
    std::string name;  // the input, as messages name it
    uint16_t width = 0, height = 0;
    size_t frames = 0;            // how many frames it holds
    std::vector<double> seconds;  // each frame's duration (GIF); empty: none given
    bool hasTransparent = false;
    Rgb transparent;  // takes PNG pixels with alpha below 128, a GIF's transparent pixels
    size_t next = 0;  // the frame readFrame gives next
    // Pictures: the PNG files in order.
    std::vector<std::string> files;
    // Raw: the file (or the scratch copy of standard input).
    std::FILE* raw = nullptr;
    // Gif: the open file and the canvas the frames are composed on.
    GifFileType* gif = nullptr;
    std::vector<uint8_t> canvas, before;
    // Media: the open file, and which decoded frames (counted from 0) are
    // the source's frames, in order: those some record shows.
    zoe::media::VideoReader* video = nullptr;
    std::vector<uint64_t> shown;
    uint64_t decoded = 0;  // frames decoded since the first
    // Held: frames in memory, owned by the caller.
    const std::vector<RgbImage>* held = nullptr;
};

// Each opener checks the input's size and counts its frames; on failure the
// message names the input and the problem, and nothing stays open.
bool openPictures(FrameSource& source, const std::vector<std::string>& files,
                  const Rgb* transparent, std::string& error);
bool openGif(FrameSource& source, const std::string& path, const Rgb* transparent,
             std::string& error);
// How many raw frames a copy of a pipe or a stream takes at most, and the
// reason said after "more than N frames of WxH arrive" for the first frame
// past them.
struct RawFrameLimit {
    size_t most = SIZE_MAX;
    std::string why;
};

// Raw frames of width x height from a file; a file that cannot seek (a pipe
// or FIFO, opened without waiting for a writer) is copied to a scratch file
// first. A device is refused.
bool openRawFile(FrameSource& source, const std::string& path, int width, int height,
                 const RawFrameLimit& limit, std::string& error);
// Raw frames from a stream, copied to a scratch file as they arrive.
// Copying a pipe or a stream stops once more than `limit.most` frames
// arrive (the error says "more than N frames of WxH arrive", then
// `limit.why`): no video could hold them.
bool openRawStream(FrameSource& source, std::istream& in, const std::string& name, int width,
                   int height, const RawFrameLimit& limit, std::string& error);
void openHeld(FrameSource& source, const std::vector<RgbImage>& frames);
// (A video file is opened by openMediaFile, media.h.)

// The next frame, composed and whole (width x height x 3 bytes).
bool readFrame(FrameSource& source, RgbImage& frame, std::string& error);
// Passes over the next frame, reading only what later frames depend on.
bool skipFrame(FrameSource& source, std::string& error);
// Back to the first frame.
bool rewindSource(FrameSource& source, std::string& error);
void closeSource(FrameSource& source);

}  // namespace zoe::zoemak
