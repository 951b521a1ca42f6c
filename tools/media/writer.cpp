/*
 * Turns a sequence of equally long slots, each a paletted screen with some sound samples, into a
 * video file. openVideoWriter prepares either giflib or an FFmpeg muxer with its encoders,
 * writeSlot takes the slots in order, and finishVideo flushes what is still waiting and ends the
 * file. Both routes hold a picture back until its length is known, except MKV, where each slot is
 * encoded at once. Times are slot numbers for the FFmpeg outputs and hundredths of a second for
 * GIF, both derived from the running count in written.slots. All the state lives in one
 * VideoWriter, which its deleter can release at any stage.
 */
#include "writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "base/dac.h"
#include "errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zoe::media {

namespace {

// One picture of a GIF, with the colours its indices stand for.
struct GifPicture {
    // Palette indices, one byte a pixel, row after row with no padding.
    std::vector<uint8_t> pixels;
    std::array<uint8_t, kPaletteBytes> colours{};
    int64_t delay = 0;  // in 1/100 s
    // False marks an empty place. The pixel buffer may still hold an older picture then, kept so
    // its memory is used again.
    bool valid = false;
};

}  // namespace

// Either the GIF members or the FFmpeg ones are in use, and a non-null `gif` is what tells them
// apart later. The raw pointers are owned here and start as null, so a writer whose opening
// stopped halfway can still be destroyed.
struct VideoWriter {
    VideoSettings settings;
    WrittenVideo written;
    int outWidth = 0, outHeight = 0;
    std::array<uint8_t, kPaletteBytes> colours{};  // the slot's, through the DAC

    // GIF: the slots since the last cut at a 1/100 s boundary (the screen
    // shown last in them), the cut not yet given on, and the picture held
    // until one that differs comes (identical ones add their delays).
    GifFileType* gif = nullptr;
    std::FILE* gifFile = nullptr;
    int gifWriteError = 0;  // the first failed write's errno
    // Where the last cut ended, counted from the video's start, and so where the next one begins.
    int64_t cutCentiseconds = 0;
    // A picture moves from left to right: pending gathers slots, lastCut waits in case the ending
    // must still change it, held grows while identical pictures arrive, and lastWritten is what a
    // viewer now sees, used to find the changed rectangle.
    GifPicture pending, lastCut, held, lastWritten;
    // The colours of the first picture written. Later pictures with other colours carry a table of
    // their own.
    std::array<uint8_t, kPaletteBytes> globalColours{};

    // The FFmpeg outputs.
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;   // the encoder's picture
    AVFrame* large = nullptr;   // MP4, WebM: the picture with its rows repeated
    AVFrame* smooth = nullptr;  // and that scaled to the 4:3 height, in 4:4:4
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    // Samples in each full audio frame: the encoder's own demand, or 1024 when it states none.
    int audioFrameSize = 0;
    // The samples sent to the encoder so far, which is also the next frame's time, as the audio
    // time base is one sample.
    int64_t audioPts = 0;
    std::vector<uint8_t> resampled;
    std::vector<uint8_t> mean;  // a chroma row of two
    // MP4, WebM, APNG: the picture waiting for its length, known when a
    // different one comes; each encoded picture's length, by its pts.
    std::vector<uint8_t> waitingPixels;
    std::array<uint8_t, kPaletteBytes> waitingColours{};
    // The slot at which the waiting picture began, -1 when none is waiting.
    int64_t waitingStart = -1;
    // Unlike waitingStart this survives the encoding of the picture, because finishFfmpeg needs it
    // afterwards for the APNG's final delay.
    int64_t lastPictureStart = 0;
    // An entry is added before its picture is sent and removed when its packet comes out, so the
    // map holds just the pictures still inside the encoder.
    std::map<int64_t, int64_t> lengths;
};

// Releases a writer in any state, finished or not. It writes no FFmpeg trailer, so only
// finishVideo gives a complete file there.
void VideoWriterDeleter::operator()(VideoWriter* w) const {
    if (!w) return;
    // Closing the GIF still sends bytes through writeGifBytes, which uses gifFile, so this must
    // come before the fclose.
    if (w->gif) {
        int ignored = 0;
        EGifCloseFile(w->gif, &ignored);
    }
    if (w->gifFile) std::fclose(w->gifFile);
    if (w->format) {
        // Freeing the format context does not close its file, so that is done first. After
        // finishFfmpeg the pointer is already null and nothing is closed twice.
        if (w->format->pb) avio_closep(&w->format->pb);
        avformat_free_context(w->format);
    }
    avcodec_free_context(&w->video);
    avcodec_free_context(&w->audio);
    sws_freeContext(w->scaler);
    swr_free(&w->resampler);
    if (w->fifo) av_audio_fifo_free(w->fifo);
    av_frame_free(&w->frame);
    av_frame_free(&w->large);
    av_frame_free(&w->smooth);
    av_frame_free(&w->audioFrame);
    av_packet_free(&w->packet);
    delete w;
}

const char* containerCodecs(Container container, bool sound) {
    switch (container) {
        case Container::Mkv: return sound ? "FFV1 and PCM" : "FFV1";
        case Container::Mp4: return sound ? "H.264 and AAC" : "H.264";
        case Container::Webm: return sound ? "VP9 and Opus" : "VP9";
        case Container::Gif: return "GIF";
        case Container::Apng: return "APNG";
    }
    return "";
}

// MP4 and WebM get the enlarged 4:3 picture, the others the screen's own size with `scale`
// ignored. With 320x200 at scale 4 the result is 1280x960. With 199 rows at scale 2, 398 * 6 / 5
// gives 477, which is rounded up to 478, as 4:2:0 chroma needs an even height.
void outputSize(const VideoSettings& s, int* width, int* height) {
    if (s.container == Container::Mp4 || s.container == Container::Webm) {
        *width = s.width * s.scale;
        // The screen's pixel is 6/5 as tall as it is wide; rounded to even.
        *height = (s.height * s.scale * 6 / 5 + 1) / 2 * 2;
    } else {
        *width = s.width;
        *height = s.height;
    }
}

namespace {

// Returns false in every case, so a caller can report and leave in one statement. `code` is an
// FFmpeg error code; a system errno has to be wrapped in AVERROR first.
bool fail(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + errorText(code);
    return false;
}

// --- GIF ---------------------------------------------------------------------

// giflib's output, kept in the writer's file with the reason of a failure.
int writeGifBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    // The pointer that openVideoWriter handed to EGifOpen.
    auto* w = static_cast<VideoWriter*>(gif->UserData);
    // After one failure nothing more is written, so the errno kept is that of the first failure
    // and not of a later consequence.
    if (w->gifWriteError != 0) return 0;
    if (std::fwrite(bytes, 1, static_cast<size_t>(count), w->gifFile) == static_cast<size_t>(count))
        return count;
    // The value must not be zero, since zero means that no write has failed; EIO stands in when
    // the system set no errno.
    w->gifWriteError = errno != 0 ? errno : EIO;
    return 0;
}

// giflib's failure; a failed write in the system's words ("file too large").
bool gifFailed(VideoWriter* w, std::string* error) {
    // giflib itself only knows that a write failed, so the stored errno is preferred as the more
    // exact reason.
    if (w->gifWriteError != 0) return fail(error, "cannot write", AVERROR(w->gifWriteError));
    if (error) *error = std::string("cannot write the GIF: ") + GifErrorString(w->gif->Error);
    return false;
}

// The caller owns the map and must free it with GifFreeMapObject. Null means that giflib could not
// make it.
ColorMapObject* makeColourMap(const std::array<uint8_t, kPaletteBytes>& colours) {
    ColorMapObject* map = GifMakeMapObject(kDacRegisters, nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < kDacRegisters; ++i)
        map->Colors[i] = GifColorType{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
    return map;
}

// Writes one picture for `delay` hundredths: the rectangle that changed since
// the picture before when the colours are the same, else the whole picture
// (with a colour table of its own when they are not the global one).
bool writeGifImage(VideoWriter* w, const GifPicture& p, int delay, std::string* error) {
    const int width = w->settings.width, height = w->settings.height;
    // Nothing has been written yet, so the screen descriptor with the global colours and the loop
    // extension go out first; the format wants them before any image.
    if (!w->lastWritten.valid) {
        w->globalColours = p.colours;
        ColorMapObject* map = makeColourMap(p.colours);
        if (!map) return fail(error, "cannot write the GIF", AVERROR(ENOMEM));
        const int put = EGifPutScreenDesc(w->gif, width, height, 8, 0, map);
        // giflib keeps a copy of its own, so the map can be freed whether or not the call
        // succeeded.
        GifFreeMapObject(map);
        if (put != GIF_OK) return gifFailed(w, error);
        // Played in a loop, as the player plays it.
        const uint8_t loop[3] = {1, 0, 0};
        // The three data bytes are the sub-block's number, 1, and a 16-bit loop count, low byte
        // first, where 0 means without end.
        if (EGifPutExtensionLeader(w->gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(w->gif, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(w->gif, 3, loop) != GIF_OK ||
            EGifPutExtensionTrailer(w->gif) != GIF_OK)
            return gifFailed(w, error);
    }
    int left = 0, top = 0, right = width, bottom = height;
    // Equal indices mean equal pixels only under equal colours, so after a palette change the full
    // picture is drawn again.
    if (w->lastWritten.valid && w->lastWritten.colours == p.colours) {
        // Starts as an inside-out rectangle, which the first differing row turns into a real one
        // through min and max.
        left = width, top = height, right = 0, bottom = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* a = p.pixels.data() + static_cast<size_t>(y) * width;
            const uint8_t* b = w->lastWritten.pixels.data() + static_cast<size_t>(y) * width;
            // Skipping equal rows is also what lets the two scans below run without a bounds
            // check: a row that gets there has at least one differing pixel to stop them.
            if (std::memcmp(a, b, width) == 0) continue;
            top = std::min(top, y);
            bottom = y + 1;
            int x0 = 0, x1 = width;
            while (a[x0] == b[x0]) ++x0;
            while (a[x1 - 1] == b[x1 - 1]) --x1;
            // The rectangle covers the differences of all rows. If one row differs at columns 5 to
            // 9 and another at 3 to 6, left becomes 3 and right 10, one past the last changed
            // column.
            left = std::min(left, x0);
            right = std::max(right, x1);
        }
        // Nothing changed, as when a long delay is split over several images. An image cannot be
        // empty, so a single pixel is drawn again to carry the delay.
        if (right <= left) left = 0, top = 0, right = 1, bottom = 1;
    }
    // Disposal 1: the picture stays for the next to draw over.
    const uint8_t control[4] = {1 << 2, static_cast<uint8_t>(delay),
                                static_cast<uint8_t>(delay >> 8), 0};
    // The delay goes low byte first: 300 is stored as 44 and 1, since 1 * 256 + 44 = 300. The last
    // byte is a transparent index, unused because its flag is not set.
    if (EGifPutExtension(w->gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK)
        return gifFailed(w, error);
    ColorMapObject* local = nullptr;
    // Compared with the global table and not with the picture before, so a return to the first
    // colours needs no local table.
    if (p.colours != w->globalColours) {
        local = makeColourMap(p.colours);
        if (!local) return fail(error, "cannot write the GIF", AVERROR(ENOMEM));
    }
    const int put = EGifPutImageDesc(w->gif, left, top, right - left, bottom - top, false, local);
    GifFreeMapObject(local);
    if (put != GIF_OK) return gifFailed(w, error);
    for (int y = top; y < bottom; ++y) {
        // The cast is there because giflib's parameter is not const. Rows are stepped by the full
        // width, though only the changed span is handed over.
        auto* row = const_cast<GifPixelType*>(p.pixels.data() + static_cast<size_t>(y) * width);
        if (EGifPutLine(w->gif, row + left, right - left) != GIF_OK) return gifFailed(w, error);
    }
    // Stored after the whole image has gone out, so the next comparison is made against what the
    // viewer has on screen.
    w->lastWritten.pixels = p.pixels;
    w->lastWritten.colours = p.colours;
    w->lastWritten.valid = true;
    // Counts images in the file, so a delay split in two counts twice.
    ++w->written.pictures;
    return true;
}

// Writes the held picture, if there is one, and empties its place.
bool flushHeld(VideoWriter* w, std::string* error) {
    if (!w->held.valid) return true;
    // A delay holds 16 bits: a longer one is the same picture again.
    for (int64_t left = w->held.delay; left > 0;) {
        // A delay of 100000 becomes two images, of 65535 and 34465 hundredths. The second finds no
        // difference from the first and shrinks to one pixel.
        const int delay = static_cast<int>(std::min<int64_t>(left, 65535));
        if (!writeGifImage(w, w->held, delay, error)) return false;
        left -= delay;
    }
    w->held.valid = false;
    return true;
}

// A picture cut at a 1/100 s boundary, joined to the one held when it shows
// the same.
bool pushGifPicture(VideoWriter* w, const GifPicture& p, std::string* error) {
    // Both indices and colours must match. The same screen for 3 and then 4 hundredths becomes one
    // picture of 7.
    if (w->held.valid && w->held.pixels == p.pixels && w->held.colours == p.colours) {
        w->held.delay += p.delay;
        return true;
    }
    // The older picture has to reach the file before its place is taken, or the order of the
    // pictures would break.
    if (!flushHeld(w, error)) return false;
    w->held = p;
    return true;
}

// Where slot `slot` ends, rounded to 1/100 s: the rounding is never added
// up, so the total stays within 1/200 s of the video's length.
int64_t gifSlotEnd(const VideoSettings& s, int64_t slot) {
    // Adding half the divisor before dividing rounds to the nearest hundredth. With slots of 1/70
    // s, slot 0 ends at 270 / 140 = 1, slot 1 at 470 / 140 = 3, slot 2 at 670 / 140 = 4 and slot 3
    // at 870 / 140 = 6.
    return ((slot + 1) * s.slotNum * 200 + s.slotDen) / (2 * static_cast<int64_t>(s.slotDen));
}

// Adds one slot to the cut being gathered and closes the cut once it is at least 2/100 s long.
bool writeGifSlot(VideoWriter* w, const uint8_t* pixels, std::string* error) {
    const size_t bytes = static_cast<size_t>(w->settings.width) * w->settings.height;
    // Overwrites the slots gathered before it, so a merged cut shows its last screen.
    w->pending.pixels.assign(pixels, pixels + bytes);
    w->pending.colours = w->colours;
    w->pending.valid = true;
    const int64_t end = gifSlotEnd(w->settings, w->written.slots);
    // With slots of 1/70 s, slot 0 ends at 1 and is merged; slot 1 ends at 3 and closes a cut of 3
    // hundredths; slot 2 ends at 4, only 1 later, and is merged with slot 3, which ends at 6.
    if (end - w->cutCentiseconds < 2) return true;  // merged with the slots after it
    w->pending.delay = end - w->cutCentiseconds;
    w->cutCentiseconds = end;
    // The cut before is passed on only now that another full one follows it. Until then finishGif
    // may still have to replace its screen and lengthen it.
    if (w->lastCut.valid && !pushGifPicture(w, w->lastCut, error)) return false;
    // A swap and not a copy: pending takes over the old buffer, which the next slot fills again.
    std::swap(w->lastCut, w->pending);
    w->pending.valid = false;
    return true;
}

// Empties the places in the order the pictures passed through them, then closes the file and
// reports any error that shows only at closing.
bool finishGif(VideoWriter* w, std::string* error) {
    if (w->pending.valid) {
        // The last slots, shorter than 2/100 s together, end the picture
        // before them, which then shows the last screen.
        const int64_t end = gifSlotEnd(w->settings, w->written.slots - 1);
        // With three slots of 1/70 s, the last cut has 3 hundredths and ended at 3, while the
        // video ends at 4. The joined picture lasts 3 + 4 - 3 = 4 and shows the third slot's
        // screen.
        const int64_t delay = (w->lastCut.valid ? w->lastCut.delay : 0) + end - w->cutCentiseconds;
        // At least 1, because a video of one very short slot can round to 0 and flushHeld writes
        // nothing for a delay of 0.
        w->pending.delay = std::max<int64_t>(1, delay);
        w->lastCut = w->pending;
    }
    if (w->lastCut.valid && !pushGifPicture(w, w->lastCut, error)) return false;
    if (!flushHeld(w, error)) return false;
    int code = 0;
    // Sends the GIF's closing bytes through writeGifBytes, so the file must still be open here.
    const int closed = EGifCloseFile(w->gif, &code);
    // Cleared so that the deleter does not close it a second time; the same goes for gifFile
    // below.
    w->gif = nullptr;
    // Bytes still in the stdio buffer may fail to reach the disk only now, for instance when it is
    // full, so the flush and the close are checked too. An earlier error keeps its place.
    if (w->gifWriteError == 0 && std::fflush(w->gifFile) != 0) w->gifWriteError = errno;
    if (std::fclose(w->gifFile) != 0 && w->gifWriteError == 0) w->gifWriteError = errno;
    w->gifFile = nullptr;
    if (w->gifWriteError != 0) return fail(error, "cannot write", AVERROR(w->gifWriteError));
    if (closed != GIF_OK) {
        if (error) *error = std::string("cannot write the GIF: ") + GifErrorString(code);
        return false;
    }
    return true;
}

// --- FFmpeg ------------------------------------------------------------------

bool writePackets(VideoWriter* w, AVCodecContext* codec, AVStream* stream, std::string* error) {
    // Takes packets until the encoder wants more input (EAGAIN) or has been drained to its end
    // (EOF). Both are normal ends here.
    for (;;) {
        const int got = avcodec_receive_packet(codec, w->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return fail(error, "cannot encode", got);
        if (codec == w->video) {
            // An encoder may give packets back later than their pictures went in, and in another
            // order, so the length is looked up by pts. This must come before the rescaling, while
            // the pts is still a slot number; the rescaling then converts the duration as well.
            const auto length = w->lengths.find(w->packet->pts);
            if (length != w->lengths.end()) {
                w->packet->duration = length->second;
                w->lengths.erase(length);
            }
        }
        // The muxer may have changed the stream's time base when it wrote the header, so times are
        // converted from the encoder's units.
        av_packet_rescale_ts(w->packet, codec->time_base, stream->time_base);
        w->packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        const int put = av_interleaved_write_frame(w->format, w->packet);
        if (put < 0) return fail(error, "cannot write", put);
    }
}

bool encode(VideoWriter* w, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
            std::string* error) {
    // A null frame tells the encoder that no more will come, and writePackets then fetches all it
    // still holds. Since the packets are taken out after each frame, the encoder has room for the
    // next one.
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) return fail(error, "cannot encode", sent);
    return writePackets(w, codec, stream, error);
}

// `width` samples each written `N` times.
template <int N>
void repeatSamples(const uint8_t* in, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x)
        for (int r = 0; r < N; ++r) out[x * N + r] = in[x];
}

void repeatSamples(const uint8_t* in, int width, int times, uint8_t* out) {
    // Luma is repeated `scale` times and chroma half as often, so scales of 2, 4 and 8 stay within
    // the fixed cases. Others, such as 6 with its 6 and 3, use the general loop for at least one
    // of the two.
    switch (times) {
        case 1: std::memcpy(out, in, width); return;
        case 2: repeatSamples<2>(in, width, out); return;
        case 4: repeatSamples<4>(in, width, out); return;
        case 8: repeatSamples<8>(in, width, out); return;
        default:
            for (int x = 0; x < width; ++x)
                for (int r = 0; r < times; ++r) out[x * times + r] = in[x];
    }
}

// A 4:4:4 picture `from` with each column repeated `scale` times (even) into
// the 4:2:0 picture `to`: luma repeated, each chroma sample the mean of its
// two rows, repeated scale / 2 times.
void repeatColumns(const AVFrame* from, int scale, AVFrame* to, std::vector<uint8_t>* mean) {
    // `to` must be `scale` times as wide as `from` and equally high. At scale 4, each source
    // column becomes four luma samples and two chroma samples.
    const int width = from->width;
    for (int y = 0; y < to->height; ++y)
        repeatSamples(from->data[0] + static_cast<ptrdiff_t>(y) * from->linesize[0], width, scale,
                      to->data[0] + static_cast<ptrdiff_t>(y) * to->linesize[0]);
    mean->resize(width);
    for (int plane = 1; plane < 3; ++plane) {
        // The height is even, so the lower row of each pair exists.
        for (int y = 0; y < to->height / 2; ++y) {
            const uint8_t* upper =
                from->data[plane] + static_cast<ptrdiff_t>(2 * y) * from->linesize[plane];
            const uint8_t* lower = upper + from->linesize[plane];
            // Rounded up at a half: 100 and 101 give 101.
            for (int x = 0; x < width; ++x)
                (*mean)[x] = static_cast<uint8_t>((upper[x] + lower[x] + 1) / 2);
            repeatSamples(mean->data(), width, scale / 2,
                          to->data[plane] + static_cast<ptrdiff_t>(y) * to->linesize[plane]);
        }
    }
}

// The picture in the encoder's frame: bgr0 or rgb24 as it is, or for MP4
// and WebM its pixels repeated and scaled smoothly to the screen's shape.
bool encodePicture(VideoWriter* w, const uint8_t* pixels,
                   const std::array<uint8_t, kPaletteBytes>& colours, int64_t pts, int64_t length,
                   std::string* error) {
    const int width = w->settings.width, height = w->settings.height;
    // The encoder may still hold a reference to the buffer sent before; in that case the frame
    // gets a new one, so that drawing here cannot alter a picture not yet encoded.
    int made = av_frame_make_writable(w->frame);
    if (made < 0) return fail(error, "cannot encode", made);
    // Each colour packed as one 32-bit value with blue lowest. Red 255, green 128, blue 0 gives
    // 0x00FF8000, which lies in memory as 0, 128, 255, 0 on a little-endian machine, the order
    // BGR0 asks for.
    uint32_t bgr0[kDacRegisters];
    for (int i = 0; i < kDacRegisters; ++i)
        bgr0[i] = colours[3 * i + 2] | colours[3 * i + 1] << 8 | uint32_t{colours[3 * i]} << 16;
    // `large` exists just for MP4 and WebM. Neither it nor `smooth` goes to the encoder, so they
    // can be drawn over without being made writable.
    if (w->large) {
        // The rows repeated, then scaled smoothly to the 4:3 height, the
        // columns still one a pixel: the columns' repeats are identical, so
        // scaling each once and repeating the result gives the same.
        const int scale = w->settings.scale;
        // Looks up the colours for the first row of each group and copies that row for the other
        // scale - 1.
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(
                w->large->data[0] + static_cast<ptrdiff_t>(y) * scale * w->large->linesize[0]);
            const uint8_t* source = pixels + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) line[x] = bgr0[source[x]];
            for (int r = 1; r < scale; ++r)
                std::memcpy(reinterpret_cast<uint8_t*>(line) + r * w->large->linesize[0], line,
                            static_cast<size_t>(width) * 4);
        }
        sws_scale(w->scaler, w->large->data, w->large->linesize, 0, height * scale, w->smooth->data,
                  w->smooth->linesize);
        repeatColumns(w->smooth, scale, w->frame, &w->mean);
    } else if (w->settings.container == Container::Apng) {
        for (int y = 0; y < height; ++y) {
            uint8_t* line = w->frame->data[0] + static_cast<ptrdiff_t>(y) * w->frame->linesize[0];
            for (int x = 0; x < width; ++x)
                std::memcpy(line + 3 * x, colours.data() + 3 * pixels[y * width + x], 3);
        }
    } else {
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(w->frame->data[0] + static_cast<ptrdiff_t>(y) *
                                                                             w->frame->linesize[0]);
            for (int x = 0; x < width; ++x) line[x] = bgr0[pixels[y * width + x]];
        }
    }
    // The time base is one slot, so the slot's number serves as the time.
    w->frame->pts = pts;
    // Has to be stored before the encoding, which may give this picture's packet back at once.
    w->lengths[pts] = length;
    ++w->written.pictures;
    return encode(w, w->video, w->videoStream, w->frame, error);
}

// The waiting picture, now that its length is known.
bool encodeWaiting(VideoWriter* w, std::string* error) {
    // Nothing waits before the first slot, nor at any time for MKV, which does not use this place.
    if (w->waitingStart < 0) return true;
    const int64_t start = w->waitingStart;
    w->waitingStart = -1;
    // written.slots is here the slot at which the next picture starts or, at the end, the number
    // of all slots. A picture that began at slot 5 and gives way at slot 9 gets a length of 4.
    return encodePicture(w, w->waitingPixels.data(), w->waitingColours, start,
                         w->written.slots - start, error);
}

// Sends the queued samples in frames of the encoder's size. Unless `last` is set, a rest too short
// for a frame stays queued for the next call.
bool encodeAudioFrames(VideoWriter* w, bool last, std::string* error) {
    for (;;) {
        const int available = av_audio_fifo_size(w->fifo);
        if (available == 0 || (!last && available < w->audioFrameSize)) return true;
        const int take = std::min(available, w->audioFrameSize);
        int made = av_frame_make_writable(w->audioFrame);
        if (made < 0) return fail(error, "cannot encode the sound", made);
        // With frames of 1024 and 1500 samples queued at the end, the first frame takes 1024 and
        // 476 remain. An encoder with one of these capabilities gets a frame of 476; for another
        // the frame is filled up with 548 samples of silence.
        const bool smallLast = (w->audio->codec->capabilities &
                                (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
        w->audioFrame->nb_samples = smallLast ? take : w->audioFrameSize;
        if (take < w->audioFrame->nb_samples)
            av_samples_set_silence(w->audioFrame->data, take, w->audioFrame->nb_samples - take, 1,
                                   w->audio->sample_fmt);
        av_audio_fifo_read(w->fifo, reinterpret_cast<void**>(w->audioFrame->data), take);
        w->audioFrame->pts = w->audioPts;
        // Advances by what was sent, added silence included, so the frames' times follow each
        // other without a gap.
        w->audioPts += w->audioFrame->nb_samples;
        if (!encode(w, w->audio, w->audioStream, w->audioFrame, error)) return false;
    }
}

// Queues unsigned 8-bit mono samples, resampled when the encoder needs another rate or format, and
// encodes the frames that are now full. Null samples with a count of 0 draw out what the resampler
// still holds.
bool addSamples(VideoWriter* w, const uint8_t* samples, size_t count, std::string* error) {
    // A file without sound accepts the samples and drops them, so the caller need not tell the
    // cases apart.
    if (!w->audio) return true;
    const uint8_t* given = samples;
    int n = static_cast<int>(count);
    if (w->resampler) {
        // An upper bound that includes what the resampler has buffered, so the output always fits.
        const int room = swr_get_out_samples(w->resampler, n);
        if (room < 0) return fail(error, "cannot resample the sound", room);
        const int bytes =
            av_samples_get_buffer_size(nullptr, 1, std::max(room, 1), w->audio->sample_fmt, 1);
        w->resampled.resize(static_cast<size_t>(bytes));
        uint8_t* out = w->resampled.data();
        n = swr_convert(w->resampler, &out, room, count ? &samples : nullptr,
                        static_cast<int>(count));
        if (n < 0) return fail(error, "cannot resample the sound", n);
        // `out` still points at the buffer's start. Without a resampler `given` stays the caller's
        // own samples.
        given = out;
    }
    // The resampler may keep a short input entirely to itself and return 0 samples.
    if (n > 0) {
        // Mono needs a single plane, whether the sample format is planar or interleaved.
        void* planes[1] = {const_cast<uint8_t*>(given)};
        const int put = av_audio_fifo_write(w->fifo, planes, n);
        if (put < 0) return fail(error, "cannot encode the sound", put);
    }
    return encodeAudioFrames(w, false, error);
}

// FFmpeg's names for the muxer and the encoders, with the codec names shown to the user. A null
// `audio` means that the container is written without sound.
struct Codecs {
    const char* format;
    const char* video;
    const char* videoWords;
    const char* audio;
    const char* audioWords;
};

Codecs codecsFor(Container c) {
    switch (c) {
        case Container::Mkv: return {"matroska", "ffv1", "FFV1", "pcm_u8", "PCM"};
        case Container::Mp4: return {"mp4", "libx264", "H.264", "aac", "AAC"};
        case Container::Webm: return {"webm", "libvpx-vp9", "VP9", "libopus", "Opus"};
        case Container::Apng: return {"apng", "apng", "APNG", nullptr, nullptr};
        // GIF gets all nulls; openVideoWriter sends it to giflib before this is asked.
        case Container::Gif: break;
    }
    return {};
}

std::string missingEncoder(const char* name, const char* words, Container c) {
    const char* extension = "";
    // Goes through the whole table, so if a container has several extensions the last one is
    // named.
    for (const NamedContainer& n : kWrittenExtensions)
        if (n.container == c) extension = n.extension;
    return std::string("the installed FFmpeg libraries have no ") + name + " encoder (" + words +
           ", for " + extension + ")";
}

// Opens the encoder, adds its stream and allocates the pictures for drawing. The settings must be
// made before avcodec_open2, and the stream's parameters copied after it, as opening can fill in
// header data.
bool openVideoEncoder(VideoWriter* w, const Codecs& codecs, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codecs.video);
    if (!codec) {
        *error = missingEncoder(codecs.video, codecs.videoWords, w->settings.container);
        return false;
    }
    const VideoSettings& s = w->settings;
    w->video = avcodec_alloc_context3(codec);
    if (!w->video) return fail(error, "cannot start the encoder", AVERROR(ENOMEM));
    AVCodecContext* v = w->video;
    v->width = w->outWidth;
    v->height = w->outHeight;
    // One tick is one slot, in lowest terms, so picture times and lengths are plain slot counts.
    av_reduce(&v->time_base.num, &v->time_base.den, s.slotNum, s.slotDen, INT32_MAX);
    v->framerate = av_inv_q(v->time_base);
    // MP4 and WebM hold square pixels; the MKV the screen's own, 5/6 as
    // wide as tall, which players show at 4:3.
    v->sample_aspect_ratio = s.container == Container::Mkv ? AVRational{5, 6} : AVRational{1, 1};
    // Some containers keep the codec's headers once in the file's header and not in the packets;
    // the encoder has to know this before it opens.
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    switch (s.container) {
        case Container::Mkv:
            v->pix_fmt = AV_PIX_FMT_BGR0;
            // Makes each picture a key frame, so any of them can be decoded without the ones
            // before it.
            v->gop_size = 1;
            // The per-slice checksums switched on next exist only from version 3 of the FFV1
            // format.
            av_dict_set(&options, "level", "3", 0);
            av_dict_set(&options, "slicecrc", "1", 0);
            break;
        case Container::Apng: v->pix_fmt = AV_PIX_FMT_RGB24; break;
        case Container::Mp4:
        case Container::Webm:
            v->pix_fmt = AV_PIX_FMT_YUV420P;
            v->color_range = AVCOL_RANGE_MPEG;
            v->colorspace = AVCOL_SPC_BT709;
            v->color_primaries = AVCOL_PRI_BT709;
            v->color_trc = AVCOL_TRC_BT709;
            // Eight threads: the encoders' own choice (x264: one and a
            // half a core) starts many more, whose buffers cost more time
            // to set up than they save on pictures of this size.
            v->thread_count = 8;
            if (s.container == Container::Mp4) {
                // CRF 18: x264's own mark for "visually lossless" (some
                // 38 to 44 dB at the middle of each screen pixel). The
                // preset "veryfast" loses 1 dB of that against "fast" in
                // half the time, which keeps the export quicker than PNG
                // files and ffmpeg's defaults.
                av_dict_set(&options, "crf", "18", 0);
                av_dict_set(&options, "preset", "veryfast", 0);
            } else {
                // For libvpx, a bit rate of zero together with a CRF selects constant quality;
                // otherwise the rate would act as a limit.
                v->bit_rate = 0;
                av_dict_set(&options, "crf", "24", 0);
                av_dict_set(&options, "deadline", "good", 0);
                av_dict_set(&options, "cpu-used", "5", 0);
                av_dict_set(&options, "row-mt", "1", 0);
            }
            break;
        case Container::Gif: break;
    }
    const int opened = avcodec_open2(v, codec, &options);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed on success
    // and on failure alike.
    av_dict_free(&options);
    if (opened < 0)
        return fail(error, std::string("cannot start the ") + codecs.video + " encoder", opened);
    w->videoStream = avformat_new_stream(w->format, nullptr);
    if (!w->videoStream) return fail(error, "cannot start the file", AVERROR(ENOMEM));
    const int copied = avcodec_parameters_from_context(w->videoStream->codecpar, v);
    if (copied < 0) return fail(error, "cannot start the file", copied);
    // Only a proposal to the muxer, which may choose another one; writePackets converts between
    // the two.
    w->videoStream->time_base = v->time_base;
    w->videoStream->sample_aspect_ratio = v->sample_aspect_ratio;

    w->frame = av_frame_alloc();
    if (!w->frame) return fail(error, "cannot start the encoder", AVERROR(ENOMEM));
    w->frame->format = v->pix_fmt;
    w->frame->width = v->width;
    w->frame->height = v->height;
    int got = av_frame_get_buffer(w->frame, 0);
    if (got < 0) return fail(error, "cannot start the encoder", got);
    if (s.container == Container::Mp4 || s.container == Container::Webm) {
        w->large = av_frame_alloc();
        if (!w->large) return fail(error, "cannot start the scaler", AVERROR(ENOMEM));
        w->large->format = AV_PIX_FMT_BGR0;
        // Only the rows are repeated here. For 320x200 at scale 4 this picture is 320x800,
        // `smooth` is 320x960, and repeatColumns brings the width to 1280.
        w->large->width = s.width;
        w->large->height = s.height * s.scale;
        got = av_frame_get_buffer(w->large, 0);
        if (got < 0) return fail(error, "cannot start the scaler", got);
        w->smooth = av_frame_alloc();
        if (!w->smooth) return fail(error, "cannot start the scaler", AVERROR(ENOMEM));
        // Chroma is kept at full size until repeatColumns averages its rows.
        w->smooth->format = AV_PIX_FMT_YUV444P;
        w->smooth->width = s.width;
        w->smooth->height = v->height;
        got = av_frame_get_buffer(w->smooth, 0);
        if (got < 0) return fail(error, "cannot start the scaler", got);
        w->scaler =
            sws_getContext(w->large->width, w->large->height, AV_PIX_FMT_BGR0, s.width, v->height,
                           AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!w->scaler) return fail(error, "cannot start the scaler", AVERROR(EINVAL));
        // Full-range RGB to limited-range BT.709, as the stream says.
        sws_setColorspaceDetails(w->scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool openAudioEncoder(VideoWriter* w, const Codecs& codecs, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codecs.audio);
    if (!codec) {
        *error = missingEncoder(codecs.audio, codecs.audioWords, w->settings.container);
        return false;
    }
    w->audio = avcodec_alloc_context3(codec);
    if (!w->audio) return fail(error, "cannot start the sound encoder", AVERROR(ENOMEM));
    AVCodecContext* a = w->audio;
    // MKV stores the samples as given, 8-bit PCM at the video's own rate. The other containers get
    // 48000 Hz floating point and need the resampler made below.
    const bool exact = w->settings.container == Container::Mkv;
    a->sample_rate = exact ? w->settings.sampleRate : 48000;
    // FFmpeg's AAC encoder takes planar floats, while libopus takes interleaved ones.
    a->sample_fmt = exact                                     ? AV_SAMPLE_FMT_U8
                    : w->settings.container == Container::Mp4 ? AV_SAMPLE_FMT_FLTP
                                                              : AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&a->ch_layout, 1);
    a->time_base = AVRational{1, a->sample_rate};
    if (!exact) a->bit_rate = 96000;
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(a, codec, nullptr);
    if (opened < 0)
        return fail(error, std::string("cannot start the ") + codecs.audio + " encoder", opened);
    w->audioStream = avformat_new_stream(w->format, nullptr);
    if (!w->audioStream) return fail(error, "cannot start the file", AVERROR(ENOMEM));
    const int copied = avcodec_parameters_from_context(w->audioStream->codecpar, a);
    if (copied < 0) return fail(error, "cannot start the file", copied);
    w->audioStream->time_base = a->time_base;
    // PCM has no fixed frame size and reports 0.
    w->audioFrameSize = a->frame_size > 0 ? a->frame_size : 1024;
    // The size is only a start; the queue grows when more is written to it.
    w->fifo = av_audio_fifo_alloc(a->sample_fmt, 1, w->audioFrameSize * 2);
    w->audioFrame = av_frame_alloc();
    if (!w->fifo || !w->audioFrame) return fail(error, "cannot start the sound", AVERROR(ENOMEM));
    w->audioFrame->format = a->sample_fmt;
    w->audioFrame->sample_rate = a->sample_rate;
    w->audioFrame->nb_samples = w->audioFrameSize;
    av_channel_layout_copy(&w->audioFrame->ch_layout, &a->ch_layout);
    const int got = av_frame_get_buffer(w->audioFrame, 0);
    if (got < 0) return fail(error, "cannot start the sound", got);
    if (!exact) {
        // Resampled once, from the video's rate to the encoder's.
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        const int made =
            swr_alloc_set_opts2(&w->resampler, &a->ch_layout, a->sample_fmt, a->sample_rate, &mono,
                                AV_SAMPLE_FMT_U8, w->settings.sampleRate, 0, nullptr);
        if (made < 0) return fail(error, "cannot start the resampler", made);
        const int ready = swr_init(w->resampler);
        if (ready < 0) return fail(error, "cannot start the resampler", ready);
    }
    return true;
}

// The format context comes first because the encoders look at its flags, and both streams must
// exist before the header is written. The file is opened after the encoders, so a missing encoder
// leaves an existing file at that path untouched.
bool openFfmpeg(VideoWriter* w, const std::string& path, std::string* error) {
    const Codecs codecs = codecsFor(w->settings.container);
    int made = avformat_alloc_output_context2(&w->format, nullptr, codecs.format, path.c_str());
    if (made < 0 || !w->format) return fail(error, "cannot start the file", made);
    if (!openVideoEncoder(w, codecs, error)) return false;
    // A sample rate of 0 asks for a silent file. A container without an audio codec is silent
    // whatever the rate.
    if (w->settings.sampleRate > 0 && codecs.audio && !openAudioEncoder(w, codecs, error))
        return false;
    w->packet = av_packet_alloc();
    if (!w->packet) return fail(error, "cannot start the file", AVERROR(ENOMEM));
    made = avio_open(&w->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (made < 0) return fail(error, "cannot open it", made);
    AVDictionary* options = nullptr;
    // Moves the index to the front of the file when it is finished, so playback can start before
    // the whole file has arrived.
    if (w->settings.container == Container::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    // Zero plays means an endless loop.
    if (w->settings.container == Container::Apng) av_dict_set(&options, "plays", "0", 0);
    made = avformat_write_header(w->format, &options);
    av_dict_free(&options);
    if (made < 0) return fail(error, "cannot write the header", made);
    w->headerWritten = true;
    return true;
}

// Empties each stage before the one after it: the waiting picture, the resampler, the sample
// queue, the two encoders and at last the muxer. Ending an encoder before its source is empty
// would lose the rest.
bool finishFfmpeg(VideoWriter* w, std::string* error) {
    if (!encodeWaiting(w, error)) return false;
    if (w->audio) {
        // Must come before the final encodeAudioFrames, as it can still add samples to the queue.
        if (w->resampler && !addSamples(w, nullptr, 0, error)) return false;
        if (!encodeAudioFrames(w, true, error)) return false;
        if (!encode(w, w->audio, w->audioStream, nullptr, error)) return false;
    }
    if (!encode(w, w->video, w->videoStream, nullptr, error)) return false;
    if (w->settings.container == Container::Apng && w->written.slots > 0) {
        // The last picture's delay, which no picture after it gives.
        const int64_t last = w->written.slots - w->lastPictureStart;
        AVRational delay{};
        // APNG stores a delay as two 16-bit numbers, hence the limit of 65535. A last picture of 7
        // slots at 1/70 s becomes 1/10.
        av_reduce(&delay.num, &delay.den, last * w->settings.slotNum, w->settings.slotDen, 65535);
        // Set before the trailer, because the muxer writes the last picture only then.
        av_opt_set_q(w->format->priv_data, "final_delay", delay, 0);
    }
    const int ended = av_write_trailer(w->format);
    if (ended < 0) return fail(error, "cannot write the end of the file", ended);
    // Buffered bytes may fail to be written only at closing, so the result is checked. The pointer
    // becomes null, and the deleter leaves it alone.
    const int closed = avio_closep(&w->format->pb);
    if (closed < 0) return fail(error, "cannot write", closed);
    return true;
}

}  // namespace

// Returns null with a reason in `error`, which must not be null here. The silenced log level
// applies to the whole process and not just to this writer.
VideoWriterPtr openVideoWriter(const std::string& path, const VideoSettings& settings,
                               std::string* error) {
    // The libraries' own notes would break the one-line messages: their
    // failures come back as codes, said in ours.
    av_log_set_level(AV_LOG_QUIET);
    // Owned from the start, so each early return below also closes and frees whatever was opened
    // until then.
    VideoWriterPtr w(new VideoWriter);
    w->settings = settings;
    // The scale must be even because chroma columns are repeated scale / 2 times. The upper bounds
    // keep the size calculations well within an int, and the pace must be positive as it is used
    // as a divisor.
    if (settings.width < 1 || settings.height < 1 || settings.width > 4096 ||
        settings.height > 4096 || settings.slotNum < 1 || settings.slotDen < 1 ||
        settings.sampleRate < 0 || settings.scale < 2 || settings.scale % 2 != 0 ||
        settings.scale > 16) {
        *error = "the picture's size, scale or pace is out of range";
        return nullptr;
    }
    outputSize(settings, &w->outWidth, &w->outHeight);
    if (settings.container == Container::Gif) {
        w->gifFile = std::fopen(path.c_str(), "wb");
        if (!w->gifFile) {
            fail(error, "cannot open it", AVERROR(errno));
            return nullptr;
        }
        int code = 0;
        // giflib keeps the raw pointer for writeGifBytes. Moving the owning pointer is harmless,
        // since the writer itself stays at its address.
        w->gif = EGifOpen(w.get(), writeGifBytes, &code);
        if (!w->gif) {
            *error = std::string("cannot start the GIF: ") + GifErrorString(code);
            return nullptr;
        }
        return w;
    }
    if (!openFfmpeg(w.get(), path, error)) return nullptr;
    return w;
}

// Takes one slot, to be called in order of time. With samePicture the caller vouches that pixels
// and dac equal the slot before; outside GIF and MKV the pixels are then not looked at.
bool writeSlot(VideoWriter* w, const uint8_t* pixels, const uint8_t* dac, bool samePicture,
               const uint8_t* samples, size_t count, std::string* error) {
    // The first slot counts as a new picture whatever the caller says, as there are no colours or
    // waiting picture yet.
    const bool first = w->written.slots == 0;
    if (first || !samePicture)
        for (int i = 0; i < kPaletteBytes; ++i) w->colours[i] = dacShown(dac[i]);
    bool ok = true;
    if (w->gif) {
        // GIF gets repeated slots too, because its cuts depend on time; pushGifPicture joins the
        // equal ones.
        ok = writeGifSlot(w, pixels, error);
    } else if (w->settings.container == Container::Mkv) {
        // Every slot is a picture of its own.
        ok = encodePicture(w, pixels, w->colours, w->written.slots, 1, error);
    } else if (first || !samePicture) {
        // A picture lasts until a different one comes.
        ok = encodeWaiting(w, error);
        // The pixels are copied because they are encoded in a later call, when the caller's buffer
        // may hold another screen.
        const size_t bytes = static_cast<size_t>(w->settings.width) * w->settings.height;
        w->waitingPixels.assign(pixels, pixels + bytes);
        w->waitingColours = w->colours;
        w->waitingStart = w->written.slots;
        w->lastPictureStart = w->written.slots;
    }
    // Raised only after the picture has been handled, since the code above uses the count as this
    // slot's number.
    ++w->written.slots;
    if (ok && count > 0) {
        // Counts the samples given, even when the file has no sound stream to hold them.
        w->written.samples += static_cast<int64_t>(count);
        ok = addSamples(w, samples, count, error);
    }
    return ok;
}

// To be called once, after the last slot. Errors in pictures or sound still held back come out
// here, so a file is complete only if this returns true.
bool finishVideo(VideoWriter* w, std::string* error) {
    if (w->gif) return finishGif(w, error);
    return finishFfmpeg(w, error);
}

WrittenVideo writtenSoFar(const VideoWriter* w) { return w->written; }

}  // namespace zoe::media
