// reader.h, writer.h and errors.h for the programs: each call forwarded to
// the video module, which is loaded when a file is first opened for reading
// or writing, so that a program that opens none loads nothing of FFmpeg.
#include <string>

#include "app/shownname.h"
#include "calls.h"
#include "errors.h"
#include "platform/posix/module.h"
#include "reader.h"
#include "writer.h"

namespace zoe::media {
namespace {

struct Loaded {
    const Calls* calls = nullptr;
    std::string error;  // why it is not loaded
};

Loaded load() {
    Loaded loaded;
    // Never looked for where the program is not known to be (the current
    // folder, say): only beside the program's own folder.
    const std::string folder = posix::programFolder();
    if (folder.empty()) {
        loaded.error = "the video module cannot be loaded: the program's own folder is not known";
        return loaded;
    }
    // The folder's parent ("" for "/" and the folders right under it).
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    const std::string path = parent + "/" + kModuleFolder + "/" + kModuleName;
    const std::string cannot = "the video module " + shownName(path) + " cannot be loaded: ";
    std::string reason;
    void* module = posix::openModule(path, &reason);
    void* entry = module ? posix::moduleSymbol(module, kCallsEntry, &reason) : nullptr;
    if (!entry) {
        // The system's reason names the file again: said once.
        if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
        loaded.error = cannot + shownName(reason);
        return loaded;
    }
    const Calls* calls = reinterpret_cast<ZoeMediaCallsEntry>(entry)();
    if (!calls || calls->version != kCallsVersion) {
        loaded.error = cannot + "it is version " + std::to_string(calls ? calls->version : 0) +
                       ", not " + std::to_string(kCallsVersion);
        return loaded;
    }
    loaded.calls = calls;
    return loaded;
}

// Loaded once, on the first call that needs it (from any thread).
const Loaded& module() {
    static const Loaded loaded = load();
    return loaded;
}

const Calls* calls() { return module().calls; }

}  // namespace

VideoReader* openVideoReader(const std::string& path, VideoFacts& facts, std::string& error) {
    if (!calls()) {
        error = module().error;
        return nullptr;
    }
    return calls()->openVideoReader(path, facts, error);
}

void setFrameShape(VideoReader* reader, int width, int height, int cropLeft, int cropRight,
                   int cropTop, int cropBottom) {
    calls()->setFrameShape(reader, width, height, cropLeft, cropRight, cropTop, cropBottom);
}

int readVideoFrame(VideoReader* reader, double* seconds, double* length, std::vector<uint8_t>* rgb,
                   std::string& error) {
    return calls()->readVideoFrame(reader, seconds, length, rgb, error);
}

uint64_t framesDecoded(const VideoReader* reader) { return calls()->framesDecoded(reader); }

bool rewindVideoReader(VideoReader* reader, std::string& error) {
    return calls()->rewindVideoReader(reader, error);
}

void closeVideoReader(VideoReader* reader) {
    if (reader) calls()->closeVideoReader(reader);
}

SoundReader* openSoundReader(const std::string& path, double rate, std::string& error) {
    if (!calls()) {
        error = module().error;
        return nullptr;
    }
    return calls()->openSoundReader(path, rate, error);
}

int readSoundPiece(SoundReader* reader, double* seconds, std::vector<float>& samples,
                   std::string& error) {
    return calls()->readSoundPiece(reader, seconds, samples, error);
}

void closeSoundReader(SoundReader* reader) {
    if (reader) calls()->closeSoundReader(reader);
}

// Asked only of a file written: the module is loaded by then.
const char* containerCodecs(Container container, bool sound) {
    return calls() ? calls()->containerCodecs(container, sound) : "";
}

void outputSize(const VideoSettings& settings, int* width, int* height) {
    if (calls()) {
        calls()->outputSize(settings, width, height);
    } else {
        *width = *height = 0;
    }
}

void VideoWriterDeleter::operator()(VideoWriter* writer) const {
    if (writer) calls()->closeVideoWriter(writer);
}

VideoWriterPtr openVideoWriter(const std::string& path, const VideoSettings& settings,
                               std::string* error) {
    if (!calls()) {
        *error = module().error;
        return nullptr;
    }
    return VideoWriterPtr(calls()->openVideoWriter(path, settings, error));
}

bool writeSlot(VideoWriter* writer, const uint8_t* pixels, const uint8_t* dac, bool samePicture,
               const uint8_t* samples, size_t count, std::string* error) {
    return calls()->writeSlot(writer, pixels, dac, samePicture, samples, count, error);
}

bool finishVideo(VideoWriter* writer, std::string* error) {
    return calls()->finishVideo(writer, error);
}

WrittenVideo writtenSoFar(const VideoWriter* writer) { return calls()->writtenSoFar(writer); }

std::string errorText(int code) {
    return calls() ? calls()->errorText(code) : "error " + std::to_string(code);
}

}  // namespace zoe::media
