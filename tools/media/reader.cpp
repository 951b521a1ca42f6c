/*
 * Decodes the first video or sound stream of a file, frame by frame, into packed RGB pictures or
 * pieces of mono float sound. Both readers hold a Demuxed, which openDemuxed fills and nextDecoded
 * draws frames from; scaleFrame or the resampler then shapes each one for the caller. A video can
 * be read twice: once for its times alone, then, after setFrameShape and rewindVideoReader, for
 * its pixels. Times are seconds on the file's own clock, NaN where unknown. Reads return 1 for a
 * result, 0 at the end and -1 with a message.
 */
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "errors.h"

namespace zoe::media {

namespace {

// NaN is not equal even to itself, so a time is tested with std::isfinite and not compared with
// this constant.
constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

// The libraries say nothing themselves: every failure reaches the user as
// the program's one line.
void quietLibraries() {
    // A static's initialiser runs once even when several threads open files together, so the level
    // is set a single time for the process.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}

// A count of time base units in seconds: 4500 units of 1/90000 give 0.05. The count becomes a
// double before the multiplication, so a large timestamp cannot overflow.
double secondsOf(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0) return kNoTime;
    return static_cast<double>(value) * base.num / base.den;
}

std::string fixed2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// One open file and the decoder of one of its streams.
struct Demuxed {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Set once the file has no more packets and the decoder is only giving back the frames it
    // still holds.
    bool draining = false;
};

// Each of these calls accepts null, so a file only partly opened is closed the same way. The reset
// at the end makes a second closing harmless and leaves the record ready for another opening.
void closeDemuxed(Demuxed& d) {
    av_frame_free(&d.frame);
    av_packet_free(&d.packet);
    avcodec_free_context(&d.codec);
    avformat_close_input(&d.format);
    d = Demuxed{};
}

const char* kindName(AVMediaType type) { return type == AVMEDIA_TYPE_VIDEO ? "video" : "sound"; }

// The first stream of the type, or -1. Attached pictures are passed over because cover art is
// stored as a video stream: a song with a cover would otherwise count as a video.
int findStream(const AVFormatContext* format, AVMediaType type) {
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == type &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// A video's decoding runs on a few threads of its own (frame and slice
// threads: the frames come out exactly as on one); `timesOnly` skips the
// work that only the pixels need (H.264's loop filter), for a pass that
// reads the frames' times.
constexpr int kDecodingThreads = 4;

// Opens the file and a decoder for its first stream of the type. Whatever was open in `d` is
// closed first, which is how a rewind starts again from the beginning. On failure `error` is set
// and `d` holds nothing open.
bool openDemuxed(Demuxed& d, const std::string& path, AVMediaType type, bool timesOnly,
                 std::string& error) {
    quietLibraries();
    closeDemuxed(d);
    int code = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
    // A failed opening frees the format context and nulls the pointer itself, so there is nothing
    // to close here, unlike in the failures below.
    if (code < 0) {
        error = "not a PNG, GIF or video file zoemak reads (" + errorText(code) + ")";
        return false;
    }
    // Reads a little of the data, since some formats do not give a stream's size, rate or codec
    // details in a header.
    code = avformat_find_stream_info(d.format, nullptr);
    if (code < 0) {
        error = "its streams cannot be read (" + errorText(code) + ")";
        closeDemuxed(d);
        return false;
    }
    d.stream = findStream(d.format, type);
    if (d.stream < 0) {
        error = std::string("no ") + kindName(type) + " stream";
        if (type == AVMEDIA_TYPE_VIDEO && findStream(d.format, AVMEDIA_TYPE_AUDIO) >= 0)
            error += " (the file holds only sound)";
        closeDemuxed(d);
        return false;
    }
    const AVStream* stream = d.format->streams[d.stream];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) {
        const AVCodecParameters* parameters = stream->codecpar;
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, parameters->codec_tag);
        error = std::string("the installed FFmpeg libraries have no decoder for its ") +
                kindName(type) + " (" +
                (parameters->codec_id == AV_CODEC_ID_NONE
                     ? std::string("a codec they do not know, tagged ") + tag
                     : std::string(avcodec_get_name(parameters->codec_id))) +
                ")";
        closeDemuxed(d);
        return false;
    }
    // The three allocations are checked together, as closeDemuxed releases whichever of them
    // succeeded.
    d.codec = avcodec_alloc_context3(decoder);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr ||
        (code = avcodec_parameters_to_context(d.codec, stream->codecpar)) < 0) {
        error = std::string("its ") + kindName(type) + " decoder cannot be set up";
        closeDemuxed(d);
        return false;
    }
    // Tells the decoder the unit of the packets' timestamps, which it cannot know from the codec
    // parameters.
    d.codec->pkt_timebase = stream->time_base;
    if (type == AVMEDIA_TYPE_VIDEO) {
        // Thread settings, the skipped filter and the error flags have to be in place before
        // avcodec_open2, which sets the decoder up from them.
        d.codec->thread_count = kDecodingThreads;
        d.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (timesOnly) d.codec->skip_loop_filter = AVDISCARD_ALL;
    }
    // Damaged data is an error, not a picture patched up from guesses.
    d.codec->err_recognition |= AV_EF_EXPLODE;
    code = avcodec_open2(d.codec, decoder, nullptr);
    if (code < 0) {
        error = std::string("its ") + kindName(type) + " decoder (" + decoder->name +
                ") cannot be opened (" + errorText(code) + ")";
        closeDemuxed(d);
        return false;
    }
    // The demuxer can drop the other streams' packets early. Their descriptions stay, so
    // findStream still sees a sound stream in a file opened for its video.
    for (unsigned i = 0; i < d.format->nb_streams; ++i)
        if (static_cast<int>(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

// The next decoded frame into d.frame: 1, 0 at the end, -1 with the reason.
int nextDecoded(Demuxed& d, std::string& reason) {
    // The decoder is asked for a frame first and fed a packet only when it wants more input,
    // because one packet may yield no frame or several.
    for (;;) {
        int code = avcodec_receive_frame(d.codec, d.frame);
        if (code == 0) {
            // A frame can be delivered although parts of it were not decoded properly, so its
            // flags are checked as well as the return code.
            if ((d.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || d.frame->decode_error_flags != 0) {
                reason = "the decoder found damaged data";
                return -1;
            }
            return 1;
        }
        if (code == AVERROR_EOF) return 0;
        if (code != AVERROR(EAGAIN) || d.draining) {
            reason = errorText(code);
            return code == AVERROR(EAGAIN) ? 0 : -1;
        }
        code = av_read_frame(d.format, d.packet);
        if (code == AVERROR_EOF) {
            // The null packet tells the decoder that no more input follows. It then hands out the
            // frames it kept back for reordering or threading, and answers AVERROR_EOF after the
            // last; without it those final frames would be lost.
            d.draining = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (code < 0) {
            reason = errorText(code);
            return -1;
        }
        // Discarding is only a request to the demuxer, so a packet of another stream may still
        // arrive and must not reach this decoder.
        if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
            continue;
        }
        if ((d.packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
            av_packet_unref(d.packet);
            reason = "the file's data is damaged";
            return -1;
        }
        code = avcodec_send_packet(d.codec, d.packet);
        // The decoder keeps its own reference to the data, so the packet is released at once,
        // whether or not it was accepted.
        av_packet_unref(d.packet);
        if (code < 0 && code != AVERROR(EAGAIN)) {
            reason = errorText(code);
            return -1;
        }
    }
}

}  // namespace

struct VideoReader {
    std::string path;
    Demuxed demuxed;
    // As found at opening. The crops are measured against this declared size, and origin is
    // subtracted from the times shown in messages.
    VideoFacts facts;
    // The size of the pictures handed out: the declared size until setFrameShape gives another.
    int width = 0, height = 0;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    SwsContext* scaler = nullptr;
    uint64_t decoded = 0;
    // The latest known frame time, on the file's clock, to say in a message how far the reading
    // got.
    double lastTime = kNoTime;
    // Scratch space for frames with alpha, kept between frames to save allocating it each time.
    std::vector<uint8_t> rgba;
    bool shaped = false;  // setFrameShape was called: the pixels are wanted
};

// Opens the video for a pass over its times and fills `facts` from what the file declares. Null
// means failure, with the reason in `error`; otherwise the caller owns the reader and ends it with
// closeVideoReader. Facts the file does not give keep the defaults of VideoFacts.
VideoReader* openVideoReader(const std::string& path, VideoFacts& facts, std::string& error) {
    auto* reader = new VideoReader;
    reader->path = path;
    if (!openDemuxed(reader->demuxed, path, AVMEDIA_TYPE_VIDEO, true, error)) {
        delete reader;
        return nullptr;
    }
    AVFormatContext* format = reader->demuxed.format;
    AVStream* stream = format->streams[reader->demuxed.stream];
    facts = VideoFacts{};
    facts.width = stream->codecpar->width;
    facts.height = stream->codecpar->height;
    const AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
    if (aspect.num > 0 && aspect.den > 0) facts.pixelAspect = av_q2d(aspect);
    // The average rate is preferred; the library's estimated base rate stands in when there is no
    // usable average.
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                ? stream->avg_frame_rate
                                : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) facts.frameRate = av_q2d(rate);
    // The container's times count in AV_TIME_BASE units, which are microseconds: a start of
    // 1400000 gives an origin of 1.4 s.
    if (format->start_time != AV_NOPTS_VALUE)
        facts.origin = static_cast<double>(format->start_time) / AV_TIME_BASE;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        facts.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    facts.hasSound = findStream(format, AVMEDIA_TYPE_AUDIO) >= 0;
    facts.frames = stream->nb_frames > 0 ? stream->nb_frames : 0;
    facts.codec = avcodec_get_name(stream->codecpar->codec_id);
    // A stream can be recognised without its dimensions being known. Later code divides by the
    // declared size and allocates from it, so such a file is refused here.
    if (facts.width <= 0 || facts.height <= 0) {
        error = "not a PNG, GIF or video file zoemak reads (its video stream, " + facts.codec +
                ", declares no picture size)";
        closeVideoReader(reader);
        return nullptr;
    }
    reader->facts = facts;
    reader->width = facts.width;
    reader->height = facts.height;
    return reader;
}

// Stores the output size and the crop, the crop in pixels of the declared size. It does not touch
// the open decoder, which still skips the loop filter; the next rewindVideoReader opens one that
// does the full work, so rewind between this call and reading pixels.
void setFrameShape(VideoReader* reader, int width, int height, int cropLeft, int cropRight,
                   int cropTop, int cropBottom) {
    reader->width = width;
    reader->height = height;
    reader->cropLeft = cropLeft;
    reader->cropRight = cropRight;
    reader->cropTop = cropTop;
    reader->cropBottom = cropBottom;
    reader->shaped = true;
}

namespace {

// The crop of a frame whose size differs from the first's, in proportion.
int scaledCrop(int crop, int size, int declared) {
    if (declared <= 0 || size == declared) return crop;
    // A crop of 140 declared for 1080 lines becomes 140 * 720 / 1080 = 93 in a frame of 720. The
    // product is taken in 64 bits, where two ints cannot overflow it.
    return static_cast<int>(static_cast<int64_t>(crop) * size / declared);
}

// Crops the frame, scales it to the reader's size and leaves it in `rgb` as three bytes a pixel,
// with no padding between rows. The frame itself is altered by the crop, so this can be done only
// once for each.
bool scaleFrame(VideoReader* reader, AVFrame* frame, std::vector<uint8_t>& rgb,
                std::string& error) {
    const VideoFacts& facts = reader->facts;
    frame->crop_left = static_cast<size_t>(scaledCrop(reader->cropLeft, frame->width, facts.width));
    frame->crop_right =
        static_cast<size_t>(scaledCrop(reader->cropRight, frame->width, facts.width));
    frame->crop_top = static_cast<size_t>(scaledCrop(reader->cropTop, frame->height, facts.height));
    frame->crop_bottom =
        static_cast<size_t>(scaledCrop(reader->cropBottom, frame->height, facts.height));
    // Cropping moves the data pointers and reduces the frame's width and height, so the scaler
    // below sees only what is left. The flag asks for the exact crop even where that breaks the
    // pointers' alignment. If the crop does not fit the frame, the whole frame is used.
    if (av_frame_apply_cropping(frame, AV_FRAME_CROP_UNALIGNED) < 0) {
        frame->crop_left = frame->crop_right = frame->crop_top = frame->crop_bottom = 0;
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    const bool alpha = described != nullptr && (described->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // The scaler is kept while the frame's size and format stay the same and is replaced when they
    // change, so a video that switches size midway still gives pictures of one size.
    reader->scaler = sws_getCachedContext(
        reader->scaler, frame->width, frame->height, format, reader->width, reader->height,
        alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
    if (reader->scaler == nullptr) {
        error = std::string("its frames (") + (described ? described->name : "an unknown format") +
                ", " + std::to_string(frame->width) + " x " + std::to_string(frame->height) +
                ") cannot be scaled";
        return false;
    }
    const size_t pixels = static_cast<size_t>(reader->width) * reader->height;
    rgb.resize(pixels * 3);
    // Frames with alpha go through the scratch buffer; the others are scaled straight into the
    // caller's. The resize comes before data() because it may move the buffer.
    uint8_t* target = alpha ? (reader->rgba.resize(pixels * 4), reader->rgba.data()) : rgb.data();
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {reader->width * (alpha ? 4 : 3), 0, 0, 0};
    if (sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height, planes,
                  strides) != reader->height) {
        error = "its frames cannot be scaled";
        return false;
    }
    if (alpha) {
        // Laid over black, as zoemak lays a PNG's translucent pixels.
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned a = reader->rgba[i * 4 + 3];
            // Adding 127 rounds to the nearest: 200 at alpha 128 is (25600 + 127) / 255 = 100. At
            // alpha 255 a colour is unchanged, and at 0 it becomes black.
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = static_cast<uint8_t>((reader->rgba[i * 4 + c] * a + 127) / 255);
        }
    }
    return true;
}

}  // namespace

// With a null `rgb` only the times are read and no scaling is done. Either time may come back as
// NaN when the file does not give it. At the end, 0 is returned and the outputs are left as they
// were.
int readVideoFrame(VideoReader* reader, double* seconds, double* length, std::vector<uint8_t>* rgb,
                   std::string& error) {
    Demuxed& d = reader->demuxed;
    std::string reason;
    const int got = nextDecoded(d, reason);
    if (got < 0) {
        error = "the video is damaged after " + std::to_string(reader->decoded) + " frames";
        if (std::isfinite(reader->lastTime))
            error += " (" + fixed2(reader->lastTime - reader->facts.origin) + " s)";
        error += ": " + reason;
        return -1;
    }
    if (got == 0) return 0;
    const AVRational base = d.format->streams[d.stream]->time_base;
    *seconds = secondsOf(d.frame->best_effort_timestamp, base);
    *length = d.frame->pkt_duration > 0 ? secondsOf(d.frame->pkt_duration, base) : kNoTime;
    // Counted before scaling, so a frame that decodes but cannot be scaled is included.
    ++reader->decoded;
    if (std::isfinite(*seconds)) reader->lastTime = *seconds;
    const bool ok = rgb == nullptr || scaleFrame(reader, d.frame, *rgb, error);
    // Comes after scaling, which reads the frame's data, and runs whether or not that succeeded.
    av_frame_unref(d.frame);
    return ok ? 1 : -1;
}

uint64_t framesDecoded(const VideoReader* reader) { return reader->decoded; }

// Starts again by reopening the file instead of seeking, so the second pass decodes from the same
// first packet. The shape, facts and scaler are kept. After a failure nothing is open, and the
// reader can only be closed or rewound again.
bool rewindVideoReader(VideoReader* reader, std::string& error) {
    reader->decoded = 0;
    reader->lastTime = kNoTime;
    if (openDemuxed(reader->demuxed, reader->path, AVMEDIA_TYPE_VIDEO, !reader->shaped, error))
        return true;
    error = "it cannot be read again: " + error;
    return false;
}

void closeVideoReader(VideoReader* reader) {
    if (reader == nullptr) return;
    closeDemuxed(reader->demuxed);
    sws_freeContext(reader->scaler);
    delete reader;
}

struct SoundReader {
    Demuxed demuxed;
    int rate = 0;
    SwrContext* resampler = nullptr;
    // What the present resampler was made for, compared with each frame to see whether it still
    // fits.
    int inRate = 0, inFormat = -1;
    AVChannelLayout inLayout{};
    // Set once the resampler's last samples have been asked for; from then on each read returns 0.
    bool flushed = false;
    double lastTime = kNoTime;
};

SoundReader* openSoundReader(const std::string& path, double rate, std::string& error) {
    auto* reader = new SoundReader;
    // The resampler takes whole rates, so a rate of 22254.5 becomes 22255.
    reader->rate = static_cast<int>(std::lround(rate));
    if (!openDemuxed(reader->demuxed, path, AVMEDIA_TYPE_AUDIO, false, error)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

namespace {

// A resampler for the frame's rate, layout and format, made afresh when
// they change.
bool resamplerFor(SoundReader* reader, const AVFrame* frame, std::string& error) {
    // The null test matters after a failed set-up, when the recorded rate, format and layout no
    // longer describe a live resampler.
    if (reader->resampler != nullptr && frame->sample_rate == reader->inRate &&
        frame->format == reader->inFormat &&
        av_channel_layout_compare(&frame->ch_layout, &reader->inLayout) == 0)
        return true;
    swr_free(&reader->resampler);
    av_channel_layout_uninit(&reader->inLayout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &frame->ch_layout);
    // The output is one channel of floats at the reader's rate, whatever the input, so several
    // channels are mixed down here.
    int code = swr_alloc_set_opts2(&reader->resampler, &mono, AV_SAMPLE_FMT_FLT, reader->rate,
                                   &layout, static_cast<AVSampleFormat>(frame->format),
                                   frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (code >= 0) code = swr_init(reader->resampler);
    if (code < 0) {
        swr_free(&reader->resampler);
        error = "its sound (" + std::to_string(frame->sample_rate) + " Hz, " +
                std::to_string(frame->ch_layout.nb_channels) + " channels) cannot be resampled (" +
                errorText(code) + ")";
        return false;
    }
    reader->inRate = frame->sample_rate;
    reader->inFormat = frame->format;
    // A deep copy, since the frame's own layout goes when the frame is released.
    av_channel_layout_copy(&reader->inLayout, &frame->ch_layout);
    return true;
}

}  // namespace

// Replaces the contents of `samples` with the next piece, whose length varies from call to call. A
// time of NaN means that the piece has no time of its own, as with the last one, flushed out of
// the resampler.
int readSoundPiece(SoundReader* reader, double* seconds, std::vector<float>& samples,
                   std::string& error) {
    Demuxed& d = reader->demuxed;
    for (;;) {
        std::string reason;
        const int got = reader->flushed ? 0 : nextDecoded(d, reason);
        if (got < 0) {
            error = "the sound is damaged";
            if (std::isfinite(reader->lastTime))
                error += " after " + fixed2(reader->lastTime) + " s";
            error += ": " + reason;
            return -1;
        }
        if (got == 0) {
            // Without a resampler no usable frame ever came, so there is nothing to flush.
            if (reader->flushed || reader->resampler == nullptr) return 0;
            reader->flushed = true;
            samples.resize(
                static_cast<size_t>(std::max(0, swr_get_out_samples(reader->resampler, 0))));
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data())};
            // Null input makes the resampler give up the samples it was holding for its filter;
            // without this the end of the sound would be cut off.
            const int made =
                swr_convert(reader->resampler, out, static_cast<int>(samples.size()), nullptr, 0);
            samples.resize(static_cast<size_t>(std::max(made, 0)));
            *seconds = kNoTime;
            if (samples.empty()) return 0;
            return 1;
        }
        AVFrame* frame = d.frame;
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 ||
            frame->ch_layout.nb_channels <= 0) {
            av_frame_unref(frame);
            continue;
        }
        if (!resamplerFor(reader, frame, error)) {
            av_frame_unref(frame);
            return -1;
        }
        const double time =
            secondsOf(frame->best_effort_timestamp, d.format->streams[d.stream]->time_base);
        // Samples still held from earlier frames come out ahead of this frame's, so the piece
        // begins earlier than the frame. With 480 held at 48000 Hz and a frame at 2.00 s, it
        // starts at 1.99 s. This must be asked before swr_convert, which changes what is held.
        const double delay =
            static_cast<double>(swr_get_delay(reader->resampler, reader->rate)) / reader->rate;
        // An upper limit on what the conversion can produce; the vector is cut to the true count
        // afterwards.
        const int room = swr_get_out_samples(reader->resampler, frame->nb_samples);
        samples.resize(static_cast<size_t>(std::max(room, 0)));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples.data())};
        const int made =
            swr_convert(reader->resampler, out, room,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (made < 0) {
            error = "its sound cannot be resampled (" + errorText(made) + ")";
            return -1;
        }
        if (std::isfinite(time)) reader->lastTime = time;
        samples.resize(static_cast<size_t>(made));
        // The resampler may keep all of a short frame to itself. Returning an empty piece would
        // tell the caller nothing, so the next frame is read.
        if (made == 0) continue;
        *seconds = std::isfinite(time) ? time - delay : kNoTime;
        return 1;
    }
}

void closeSoundReader(SoundReader* reader) {
    if (reader == nullptr) return;
    closeDemuxed(reader->demuxed);
    swr_free(&reader->resampler);
    av_channel_layout_uninit(&reader->inLayout);
    delete reader;
}

}  // namespace zoe::media
