#pragma once
// The video module (libzoetron-media.so, loaded when a video file is first
// read or written) and the programs meet here: the module exports one C
// function, kCallsEntry, which returns its record of calls; the programs'
// zoe_media forwards reader.h, writer.h and errors.h through it.
#include <cstdint>
#include <string>
#include <vector>

#include "reader.h"
#include "writer.h"

namespace zoe::media {

// Changed whenever the record or a call's meaning changes: a module of
// another version is refused.
inline constexpr int kCallsVersion = 1;
inline constexpr const char* kCallsEntry = "zoe_media_calls";
inline constexpr const char* kModuleName = "libzoetron-media.so";
// Where the module is looked for, from the program's folder.
inline constexpr const char* kModuleFolder = "lib/zoetron/modules";

struct Calls {
    int version;
    VideoReader* (*openVideoReader)(const std::string& path, VideoFacts& facts, std::string& error);
    void (*setFrameShape)(VideoReader* reader, int width, int height, int cropLeft, int cropRight,
                          int cropTop, int cropBottom);
    int (*readVideoFrame)(VideoReader* reader, double* seconds, double* length,
                          std::vector<uint8_t>* rgb, std::string& error);
    uint64_t (*framesDecoded)(const VideoReader* reader);
    bool (*rewindVideoReader)(VideoReader* reader, std::string& error);
    void (*closeVideoReader)(VideoReader* reader);
    SoundReader* (*openSoundReader)(const std::string& path, double rate, std::string& error);
    int (*readSoundPiece)(SoundReader* reader, double* seconds, std::vector<float>& samples,
                          std::string& error);
    void (*closeSoundReader)(SoundReader* reader);
    const char* (*containerCodecs)(Container container, bool sound);
    void (*outputSize)(const VideoSettings& settings, int* width, int* height);
    // The writer opened and closed as a plain pointer (writer.h's
    // VideoWriterPtr is made on the programs' side).
    VideoWriter* (*openVideoWriter)(const std::string& path, const VideoSettings& settings,
                                    std::string* error);
    void (*closeVideoWriter)(VideoWriter* writer);
    bool (*writeSlot)(VideoWriter* writer, const uint8_t* pixels, const uint8_t* dac,
                      bool samePicture, const uint8_t* samples, size_t count, std::string* error);
    bool (*finishVideo)(VideoWriter* writer, std::string* error);
    WrittenVideo (*writtenSoFar)(const VideoWriter* writer);
    std::string (*errorText)(int code);
};

}  // namespace zoe::media

extern "C" {
using ZoeMediaCallsEntry = const zoe::media::Calls* (*)();
}
