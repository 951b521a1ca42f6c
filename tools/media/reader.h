#pragma once
// Reading a video file through the FFmpeg libraries: its facts, its decoded
// frames scaled to RGB24 one at a time with their times, and its sound mixed
// to mono and resampled. Nothing here decides which frame or sample a record
// takes; the reader only hands them over in the order decoded. Every error is
// said in words naming what failed and why; the libraries themselves print
// nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoe::media {

struct VideoFacts {
    int width = 0, height = 0;  // of the first frame, as the stream declares it
    double pixelAspect = 1;     // a pixel's width over its height
    double frameRate = 0;       // the stream's average frame rate (0: not known)
    double origin = 0;          // the file's start time, in seconds
    double duration = 0;        // of the file, in seconds (0: not known)
    int64_t frames = 0;         // the frames the file declares (0: not known)
    bool hasSound = false;      // the file holds an audio stream
    std::string codec;          // the video codec's name
};

struct VideoReader;
struct SoundReader;

// Opens the file's first video stream (an attached cover picture is not
// one). Errors: "not a PNG, GIF or video file zoemak reads (the library's
// reason)",
// "no video stream (...)", "the installed FFmpeg libraries have no decoder
// for its video (CODEC)".
VideoReader* openVideoReader(const std::string& path, VideoFacts& facts, std::string& error);
// The size the frames are scaled to, after dropping the given columns and
// rows of the source on each side; from the next rewind on. Until it is
// called, the frames are decoded for their times only (their pixels are not
// asked for, and decoding skips what only they need).
void setFrameShape(VideoReader* reader, int width, int height, int cropLeft, int cropRight,
                   int cropTop, int cropBottom);
// The next frame in the order shown: 1 with its time and its length in
// seconds (each not a number when the file gives none) and, when `rgb` is given, its pixels
// scaled (width x height x 3 bytes, pixels with alpha laid over black);
// 0 at the end; -1 on an error, with `error` saying what failed ("the video
// is damaged after N frames: REASON").
int readVideoFrame(VideoReader* reader, double* seconds, double* length, std::vector<uint8_t>* rgb,
                   std::string& error);
// How many frames have been decoded since the file was opened or rewound.
uint64_t framesDecoded(const VideoReader* reader);
// Back to the first frame (the file opened again).
bool rewindVideoReader(VideoReader* reader, std::string& error);
void closeVideoReader(VideoReader* reader);

// The file's first audio stream, mixed to mono and resampled to `rate`.
// Null with `error` when the file cannot be read or holds no sound.
SoundReader* openSoundReader(const std::string& path, double rate, std::string& error);
// The next piece of sound, in the order decoded: 1 with its samples (-1 to
// 1) and the time of its first sample in seconds of the file (not a number
// for the resampler's last samples, which follow the piece before); 0 at the
// end; -1 on an error ("the sound is damaged: REASON").
int readSoundPiece(SoundReader* reader, double* seconds, std::vector<float>& samples,
                   std::string& error);
void closeSoundReader(SoundReader* reader);

}  // namespace zoe::media
