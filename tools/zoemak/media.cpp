#include "media.h"

#include <algorithm>
#include <cmath>

#include "sound.h"

namespace zoe::zoemak {

std::string mediaMissing(const std::string& name) {
    return "'" + name +
           "' is not a PNG or GIF picture; reading it as a video needs the FFmpeg libraries: "
           "install libavformat-dev libavcodec-dev libavutil-dev libswscale-dev "
           "libswresample-dev and build zoemak again";
}

#if ZOE_HAVE_MEDIA

bool mediaBuilt() { return true; }

bool openMediaFile(FrameSource& source, const std::string& path, const std::string& name,
                   MediaFacts& facts, std::string& error) {
    closeSource(source);
    media::VideoReader* video = media::openVideoReader(path, facts, error);
    if (video == nullptr) {
        error = name + ": " + error;
        return false;
    }
    source.kind = SourceKind::Media;
    source.name = name;
    source.video = video;
    return true;
}

bool scanMedia(FrameSource& source, Pacer& pacer, const Shape& shape, MediaScan& scan,
               const std::function<void(double)>& progress, std::string& error) {
    scan = MediaScan{};
    source.shown.clear();
    double seconds = 0, length = 0, lastTime = NAN;
    uint64_t index = 0;
    // The records `paceFrame` gives go to the frame held: the one before
    // the frame just decoded.
    auto give = [&](uint32_t records) {
        if (records == 0) return;
        const uint64_t held = index - 1;
        if (source.shown.empty() || source.shown.back() != held) source.shown.push_back(held);
        scan.recordPicture.insert(scan.recordPicture.end(), records,
                                  static_cast<uint32_t>(source.shown.size() - 1));
    };
    for (;;) {
        const int got = media::readVideoFrame(source.video, &seconds, &length, nullptr, error);
        if (got < 0) {
            error = source.name + ": " + error;
            return false;
        }
        if (got == 0) {
            scan.ended = true;
            break;
        }
        give(paceFrame(pacer, seconds));
        ++index;
        lastTime = pacer.heldTime;
        if (progress) progress(lastTime - pacer.start);
        if (pacer.full) break;
    }
    scan.decoded = index;
    // The last frame lasts one frame of the stream's average rate: the
    // length containers give it varies (some stretch it to the sound's end).
    if (index > 0 && !pacer.full) give(finishPacing(pacer, lastTime + pacer.step));
    scan.tooLong = pacer.records >= pacer.mostRecords;
    source.frames = source.shown.size();
    source.width = static_cast<uint16_t>(shape.width);
    source.height = static_cast<uint16_t>(shape.height);
    media::setFrameShape(source.video, shape.width, shape.height, shape.cropLeft, shape.cropRight,
                         shape.cropTop, shape.cropBottom);
    return rewindMedia(source, error);
}

bool readMediaFrame(FrameSource& source, RgbImage* frame, std::string& error) {
    const uint64_t wanted = source.shown[source.next];
    std::vector<uint8_t> rgb;
    double seconds = 0, length = 0;
    while (source.decoded <= wanted) {
        const bool keep = frame != nullptr && source.decoded == wanted;
        const int got =
            media::readVideoFrame(source.video, &seconds, &length, keep ? &rgb : nullptr, error);
        if (got <= 0) {
            error = source.name + ": " +
                    (got < 0 ? error
                             : "the video ends after " + std::to_string(source.decoded) +
                                   " frames, where it first gave more: it does not read alike "
                                   "twice");
            return false;
        }
        ++source.decoded;
    }
    if (frame != nullptr) {
        frame->width = source.width;
        frame->height = source.height;
        frame->rgb = std::move(rgb);
    }
    ++source.next;
    return true;
}

bool rewindMedia(FrameSource& source, std::string& error) {
    source.next = 0;
    source.decoded = 0;
    if (media::rewindVideoReader(source.video, error)) return true;
    error = source.name + ": " + error;
    return false;
}

void closeMedia(FrameSource& source) {
    media::closeVideoReader(source.video);
    source.video = nullptr;
}

bool openMediaSound(SoundStream& sound, const std::string& path, const std::string& name,
                    uint32_t rate, double start, uint64_t most, std::string& error) {
    closeSound(sound);
    sound.media = media::openSoundReader(path, rate, error);
    if (sound.media == nullptr) {
        error = name + ": " + error;
        return false;
    }
    sound.name = name;
    startSoundLayer(sound.layer, rate, start, most);
    return true;
}

bool takeMediaSamples(SoundStream& sound, float* out, size_t count, size_t* got,
                      std::string& error) {
    *got = 0;
    while (*got < count) {
        if (sound.silence > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(sound.silence, count - *got));
            std::fill(out + *got, out + *got + n, 0.0f);
            *got += n;
            sound.silence -= n;
            continue;
        }
        if (sound.pieceAt < sound.pieceEnd) {
            const size_t n = std::min(sound.pieceEnd - sound.pieceAt, count - *got);
            std::copy(sound.piece.begin() + static_cast<long>(sound.pieceAt),
                      sound.piece.begin() + static_cast<long>(sound.pieceAt + n), out + *got);
            *got += n;
            sound.pieceAt += n;
            continue;
        }
        if (sound.ended || sound.layer.laid >= sound.layer.most) return true;
        double seconds = 0;
        const int read = media::readSoundPiece(sound.media, &seconds, sound.piece, error);
        if (read < 0) {
            error = sound.name + ": " + error;
            return false;
        }
        if (read == 0) {
            sound.ended = true;
            continue;
        }
        const Placement place = placeSound(sound.layer, seconds, sound.piece.size());
        sound.silence = place.silence;
        sound.pieceAt = place.skip;
        sound.pieceEnd = place.skip + place.take;
    }
    return true;
}

void closeMediaSound(SoundStream& sound) {
    media::closeSoundReader(sound.media);
    sound.media = nullptr;
}

#else

// Without the libraries no source or sound of this kind is ever opened.
bool mediaBuilt() { return false; }

bool openMediaFile(FrameSource&, const std::string&, const std::string& name, MediaFacts&,
                   std::string& error) {
    error = mediaMissing(name);
    return false;
}
bool scanMedia(FrameSource&, Pacer&, const Shape&, MediaScan&, const std::function<void(double)>&,
               std::string& error) {
    error = "video files are not read by this build";
    return false;
}
bool readMediaFrame(FrameSource&, RgbImage*, std::string& error) {
    error = "video files are not read by this build";
    return false;
}
bool rewindMedia(FrameSource&, std::string& error) {
    error = "video files are not read by this build";
    return false;
}
void closeMedia(FrameSource&) {}
bool openMediaSound(SoundStream&, const std::string&, const std::string& name, uint32_t, double,
                    uint64_t, std::string& error) {
    error = mediaMissing(name);
    return false;
}
bool takeMediaSamples(SoundStream&, float*, size_t, size_t*, std::string& error) {
    error = "video files are not read by this build";
    return false;
}
void closeMediaSound(SoundStream&) {}

#endif

}  // namespace zoe::zoemak
