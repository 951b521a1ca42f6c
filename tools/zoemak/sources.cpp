/*
 * Turns PNG lists, GIFs, raw RGB24 data, video files and in-memory frames into one forward-only
 * sequence of RGB frames that can be restarted. An opener resets the FrameSource, records its
 * kind, size and frame count, and leaves it at frame 0; readFrame and skipFrame then dispatch on
 * the kind and advance the shared `next` counter up to `frames`. GIF frames are composed on a
 * canvas kept in the source, so each depends on those before it, and rewinding means reopening the
 * file. Pipes and streams are first spooled into a scratch file, which makes them seekable like an
 * ordinary raw file. closeSource releases what is open and restores the defaults, so messages that
 * use the source's fields are built before it is called.
 */
#include "sources.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "inputs.h"
#include "media.h"
#include "output.h"
#include "platform/posix/tool_files.h"

namespace zoe::zoemak {

namespace {

// The pointer refers into `source`, so it holds only while the source lives and is not reset by
// closeSource.
const Rgb* transparentOf(const FrameSource& source) {
    return source.hasTransparent ? &source.transparent : nullptr;
}

// Without a transparent colour the field still gets a defined value, because clearRect reads it
// without looking at hasTransparent.
void setTransparent(FrameSource& source, const Rgb* transparent) {
    source.hasTransparent = transparent != nullptr;
    source.transparent = transparent != nullptr ? *transparent : Rgb{};
}

// --- Raw frames ---------------------------------------------------------------

size_t rawFrameBytes(const FrameSource& source) {
    // Widening the first factor makes the whole product size_t. A 320 x 200 frame takes 192000
    // bytes.
    return static_cast<size_t>(source.width) * source.height * 3;
}

// `frame` is the number of whole frames before the cut, which is also the index, counted from 0,
// of the incomplete one; `got` is how many of its bytes arrived.
std::string rawCutMessage(size_t frame, size_t got, size_t bytes, int width, int height) {
    return "the raw input ends inside frame " + std::to_string(frame) + " (" + std::to_string(got) +
           " of " + std::to_string(bytes) + " bytes); is --raw " + std::to_string(width) + "x" +
           std::to_string(height) + " the size of the frames?";
}

bool startRaw(FrameSource& source, const std::string& name, int width, int height,
              std::string& error) {
    closeSource(source);
    // The size is checked as int, ahead of the casts to uint16_t below, which would wrap silently:
    // a width of 65856 would turn into 320.
    const std::string problem = frameSizeProblem(width, height);
    if (!problem.empty()) {
        error = "--raw: " + problem;
        return false;
    }
    source.kind = SourceKind::Raw;
    source.name = name;
    source.width = static_cast<uint16_t>(width);
    source.height = static_cast<uint16_t>(height);
    return true;
}

// Copies frames into a scratch file as `read(buffer, bytes)` gives them (the
// bytes it read: fewer only at the end), and counts them; stops at the
// first frame past `limit.most`.
template <class Read>
bool spoolRaw(FrameSource& source, Read read, const RawFrameLimit& limit, std::string& error) {
    source.raw = openScratch("the frames of " + source.name, error);
    if (source.raw == nullptr) return false;
    const size_t bytes = rawFrameBytes(source);
    std::vector<char> buffer(bytes);
    for (;;) {
        // One whole frame is asked for at a time, so 0 bytes is a proper end between frames, while
        // a shorter count means the input stopped inside one.
        const size_t got = read(buffer.data(), bytes);
        if (got == 0) break;
        if (got < bytes) {
            error = rawCutMessage(source.frames, got, bytes, source.width, source.height);
            closeSource(source);
            return false;
        }
        // Tested once a further whole frame has arrived but before it is written: with a limit of
        // 2, two frames are accepted and the third is the error. A partial third frame is reported
        // as a cut instead.
        if (source.frames == limit.most) {
            error = "more than " + std::to_string(limit.most) + " frames of " +
                    std::to_string(source.width) + "x" + std::to_string(source.height) + " arrive";
            if (!limit.why.empty()) error += "; " + limit.why;
            closeSource(source);
            return false;
        }
        if (std::fwrite(buffer.data(), 1, bytes, source.raw) != bytes) {
            // The reason is taken from errno before closeSource, whose fclose may overwrite it.
            error = "cannot copy the frames to a scratch file: " + systemReason(errno);
            closeSource(source);
            return false;
        }
        ++source.frames;
    }
    if (source.frames == 0) {
        error = "the raw input holds no frame";
        closeSource(source);
        return false;
    }
    // The scratch file stands at its end after the writes. The seek returns it to frame 0, and C
    // also requires one between writing and reading the same stream.
    return rewindSource(source, error);
}

// --- GIF ----------------------------------------------------------------------

std::string gifError(int code) {
    // GifErrorString returns null for a code it does not know, so the bare number is shown then.
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

// The most pixels one GIF frame may declare. A frame is clipped to the
// canvas (at most 320 x 200), so this only keeps a damaged or hostile file
// from making the reader set aside gigabytes for a frame it never shows.
constexpr long kMaxGifFramePixels = 1L << 22;

std::string damagedGif(GifFileType* gif) {
    return std::string("the GIF data is damaged (") + gifError(gif->Error) + ")";
}

// giflib keeps a description of every frame read so far; only the current
// one is needed.
void forgetGifFrames(GifFileType* gif) {
    // The count goes back to zero along with the freed array, because giflib uses it as the index
    // at which it stores the next description. Dropping the extension blocks as well keeps one
    // frame's delay, transparency and disposal from being applied to the next; pendingControl must
    // therefore run first.
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
    GifFreeExtensions(&gif->ExtensionBlockCount, &gif->ExtensionBlocks);
}

// Reads an extension record into the file's pending extension blocks.
bool readGifExtension(GifFileType* gif) {
    int function = 0;
    GifByteType* data = nullptr;
    if (DGifGetExtension(gif, &function, &data) == GIF_ERROR) return false;
    // giflib hands over a sub-block with its length in the first byte and the content after it,
    // hence data[0] and &data[1].
    if (data != nullptr && GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks,
                                                function, data[0], &data[1]) == GIF_ERROR)
        return false;
    for (;;) {
        if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) return false;
        if (data == nullptr) return true;
        if (GifAddExtensionBlock(&gif->ExtensionBlockCount, &gif->ExtensionBlocks,
                                 CONTINUE_EXT_FUNC_CODE, data[0], &data[1]) == GIF_ERROR)
            return false;
    }
}

// The graphics control of the frame about to be read: the first one among
// the extension blocks since the previous frame.
GraphicsControlBlock pendingControl(const GifFileType* gif) {
    // These defaults serve a frame with no graphics control: no disposal, no transparent index and
    // a zero delay. They also survive a control block of the wrong length, which
    // DGifExtensionToGCB rejects without touching `control`.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    control.DelayTime = 0;
    for (int i = 0; i < gif->ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = gif->ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
            DGifExtensionToGCB(static_cast<size_t>(block.ByteCount), block.Bytes, &control);
            break;
        }
    }
    return control;
}

// Reads the next frame's description and checks its declared size.
bool readGifDescription(GifFileType* gif, size_t index, std::string& error) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        error = damagedGif(gif);
        return false;
    }
    const int w = gif->Image.Width, h = gif->Image.Height;
    // The product is formed as long because two 16-bit GIF dimensions can overflow int. A frame of
    // 2048 x 2048 is exactly the limit and passes; 2049 x 2048 is refused. The check comes before
    // readGifFrame allocates its raster.
    if (w <= 0 || h <= 0 || static_cast<long>(w) * h > kMaxGifFramePixels) {
        error = "frame " + std::to_string(index) + " declares " + std::to_string(w) + " x " +
                std::to_string(h) + " pixels";
        return false;
    }
    return true;
}

// Opening reads the header and screen description, so the canvas size is known and the next record
// is the file's first. rewindSource calls this again, which is why `name` has to stay the path for
// a GIF.
bool openGifFile(FrameSource& source, std::string& error) {
    int code = 0;
    source.gif = DGifOpenFileName(source.name.c_str(), &code);
    if (source.gif == nullptr) {
        error = source.name + ": not a readable GIF file (" + gifError(code) + ")";
        return false;
    }
    return true;
}

// The rectangle is clipped to the canvas, since a GIF frame may overhang it: on a canvas 320 wide,
// left 300 with width 40 clears columns 300 to 319.
void clearRect(FrameSource& source, int left, int top, int w, int h) {
    const Rgb clear = source.transparent;  // black without a transparent colour
    const int width = source.width, height = source.height;
    for (int y = std::max(top, 0); y < std::min(top + h, height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + w, width); ++x) {
            uint8_t* q = &source.canvas[(static_cast<size_t>(y) * width + x) * 3];
            q[0] = clear.r;
            q[1] = clear.g;
            q[2] = clear.b;
        }
}

void startCanvas(FrameSource& source) {
    // Sizing the canvas comes first, as clearRect writes into it by index.
    source.canvas.assign(static_cast<size_t>(source.width) * source.height * 3, 0);
    clearRect(source, 0, 0, source.width, source.height);
}

// Reads and composes the next GIF frame onto the canvas; `frame` (when
// given) receives the canvas as a viewer shows it, before the frame's
// disposal.
bool readGifFrame(FrameSource& source, RgbImage* frame, std::string& error) {
    GifFileType* gif = source.gif;
    const size_t index = source.next;
    auto fail = [&](const std::string& message) {
        error = source.name + ": " + message;
        return false;
    };
    // Extensions met on the way are gathered in `gif` and describe the image that follows. The
    // loop ends at an image description, with the file placed at its pixel data.
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(damagedGif(gif));
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readGifExtension(gif)) return fail(damagedGif(gif));
            continue;
        }
        // Callers stop at the frame count scanGif took, so reaching the terminator here means the
        // file no longer matches that scan.
        if (type == TERMINATE_RECORD_TYPE)
            return fail("the GIF ends before frame " + std::to_string(index));
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        std::string problem;
        if (!readGifDescription(gif, index, problem)) return fail(problem);
        break;
    }
    const GifImageDesc& d = gif->Image;
    // Sized by the frame and not the canvas: every pixel must be decoded to get past the image
    // data, including those that fall outside the canvas.
    std::vector<uint8_t> raster(static_cast<size_t>(d.Width) * d.Height);
    bool linesRead = true;
    // Interlaced lines arrive in pass order, so each is decoded straight into its final row. For a
    // height of 10 the passes fill rows 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9. A short frame
    // may have no row in a pass.
    if (d.Interlace) {
        // Rows come in four passes: every 8th from 0, every 8th from 4,
        // every 4th from 2, every 2nd from 1.
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && linesRead; ++pass)
            for (int y = kStart[pass]; y < d.Height && linesRead; y += kStep[pass])
                linesRead = DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * d.Width,
                                        d.Width) != GIF_ERROR;
    } else {
        // giflib only counts pixels here, so the whole raster can be taken as one long line. The
        // pixel limit keeps this int product from overflowing.
        linesRead = DGifGetLine(gif, raster.data(), d.Width * d.Height) != GIF_ERROR;
    }
    if (!linesRead) return fail(damagedGif(gif));
    const GraphicsControlBlock control = pendingControl(gif);
    // A frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) return fail("frame " + std::to_string(index) + " has no colour table");
    const int width = source.width, height = source.height;
    // The copy must be made before this frame is drawn, as it is what the disposal below restores.
    // Other frames skip its cost.
    if (control.DisposalMode == DISPOSE_PREVIOUS) source.before = source.canvas;
    for (int y = 0; y < d.Height; ++y) {
        const int cy = d.Top + y;
        if (cy < 0 || cy >= height) continue;
        for (int x = 0; x < d.Width; ++x) {
            const int cx = d.Left + x;
            if (cx < 0 || cx >= width) continue;
            const int colour = raster[static_cast<size_t>(y) * d.Width + x];
            // A skipped pixel keeps what earlier frames left on the canvas. "No transparent
            // colour" is -1, which a raster byte never equals. An index past the end of the table
            // is passed over too.
            if (colour == control.TransparentColor || colour >= map->ColorCount) continue;
            uint8_t* q = &source.canvas[(static_cast<size_t>(cy) * width + cx) * 3];
            q[0] = map->Colors[colour].Red;
            q[1] = map->Colors[colour].Green;
            q[2] = map->Colors[colour].Blue;
        }
    }
    // skipFrame passes null: only this copy is saved, because the canvas must still be composed
    // for the frames that follow.
    if (frame != nullptr) {
        frame->width = source.width;
        frame->height = source.height;
        frame->rgb = source.canvas;
    }
    // Disposal prepares the canvas for the next frame, so it follows the copy above. For other
    // modes the picture simply stays.
    if (control.DisposalMode == DISPOSE_BACKGROUND)
        clearRect(source, d.Left, d.Top, d.Width, d.Height);
    else if (control.DisposalMode == DISPOSE_PREVIOUS)
        source.canvas = source.before;
    forgetGifFrames(gif);
    ++source.next;
    return true;
}

// Counts the frames and takes their delays without decoding their pixels.
bool scanGif(FrameSource& source, std::string& error) {
    // Runs the file to its terminator, so the source has to be rewound before a frame can be read.
    // A break out of the outer loop leads to the "damaged" message at the end.
    GifFileType* gif = source.gif;
    source.seconds.clear();
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == TERMINATE_RECORD_TYPE) {
            if (source.seconds.empty()) {
                error = source.name + ": the GIF holds no frames";
                return false;
            }
            // One delay is stored per image, which keeps `frames` and `seconds` the same length.
            source.frames = source.seconds.size();
            return true;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readGifExtension(gif)) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            std::string problem;
            if (!readGifDescription(gif, source.seconds.size(), problem)) {
                error = source.name + ": " + problem;
                return false;
            }
            int codeSize = 0;
            GifByteType* block = nullptr;
            // The compressed blocks are fetched and dropped until giflib reports the empty one
            // that ends the image, by setting `block` to null.
            if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
            while (block != nullptr)
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) break;
            // The break above leaves only the inner loop. A block that is still set tells a failed
            // read from a normal end.
            if (block != nullptr) break;
            const GraphicsControlBlock control = pendingControl(gif);
            // Delays under 2 hundredths are taken as 10, as browsers do.
            source.seconds.push_back((control.DelayTime < 2 ? 10 : control.DelayTime) / 100.0);
            forgetGifFrames(gif);
        }
    }
    error = source.name + ": " + damagedGif(gif);
    return false;
}

// Does nothing when no GIF is open, and clears the pointer after closing, so repeated calls do not
// close the file twice.
void closeGif(FrameSource& source) {
    if (source.gif == nullptr) return;
    int code = 0;
    DGifCloseFile(source.gif, &code);
    source.gif = nullptr;
}

}  // namespace

bool openPictures(FrameSource& source, const std::vector<std::string>& files,
                  const Rgb* transparent, std::string& error) {
    closeSource(source);
    source.kind = SourceKind::Pictures;
    setTransparent(source, transparent);
    source.files = files;
    source.frames = files.size();
    if (files.empty()) {
        error = "the input holds no frame";
        return false;
    }
    source.name = files[0];
    // The first frame gives the size.
    RgbImage first;
    // Only this picture is decoded at opening. The others are loaded, and their size compared with
    // this one, when readFrame reaches them.
    if (!loadPng(files[0], first, transparent, error)) return false;
    source.width = first.width;
    source.height = first.height;
    return true;
}

bool openGif(FrameSource& source, const std::string& path, const Rgb* transparent,
             std::string& error) {
    closeSource(source);
    source.kind = SourceKind::Gif;
    source.name = path;
    setTransparent(source, transparent);
    if (!openGifFile(source, error)) return false;
    // The canvas size is known once the file is open: refuse a canvas no
    // video can hold before any frame is read.
    const int width = source.gif->SWidth, height = source.gif->SHeight;
    const std::string problem = frameSizeProblem(width, height);
    if (!problem.empty()) {
        error = path + ": " + problem;
        closeSource(source);
        return false;
    }
    source.width = static_cast<uint16_t>(width);
    source.height = static_cast<uint16_t>(height);
    // The order matters: the scan uses up the open file, and the rewind reopens it and builds the
    // canvas from the width and height set just above.
    if (!scanGif(source, error) || !rewindSource(source, error)) {
        closeSource(source);
        return false;
    }
    return true;
}

bool openRawFile(FrameSource& source, const std::string& path, int width, int height,
                 const RawFrameLimit& limit, std::string& error) {
    if (!startRaw(source, path, width, height, error)) return false;
    // The kind is found before anything is opened, because a plain fopen on a FIFO would block
    // until a writer appears.
    const zoe::posix::FileKind kind = zoe::posix::fileKind(path);
    if (kind == zoe::posix::FileKind::Device || kind == zoe::posix::FileKind::Folder) {
        error = "'" + path + "' is " +
                (kind == zoe::posix::FileKind::Device ? "a device" : "a folder") +
                ", not a file of raw frames";
        return false;
    }
    // Cleared so that the message below cannot report a reason left by an earlier call.
    errno = 0;
    std::FILE* file = kind == zoe::posix::FileKind::Stream ? zoe::posix::openStream(path)
                                                           : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + systemReason(errno);
        return false;
    }
    const size_t bytes = rawFrameBytes(source);
    // A successful seek leaves the file at its end, where ftell gives its size. A file that
    // refuses to seek is treated like a pipe. `limit` applies only to this copying path.
    if (kind == zoe::posix::FileKind::Stream || std::fseek(file, 0, SEEK_END) != 0) {
        // A pipe: copied as it arrives.
        auto read = [file](char* buffer, size_t count) {
            size_t got = 0;
            // Short reads are joined until the frame is full or nothing more comes, because
            // spoolRaw takes a short count as the end of the input.
            while (got < count) {
                const size_t n = std::fread(buffer + got, 1, count - got, file);
                if (n == 0) break;
                got += n;
            }
            return got;
        };
        const bool spooled = spoolRaw(source, read, limit, error);
        // The scratch copy is the source's file here, so the original is closed whether or not the
        // copying worked.
        std::fclose(file);
        if (!spooled) error = path + ": " + error;
        return spooled;
    }
    const long size = std::ftell(file);
    // From here the source owns the file, and closeSource closes it on the failures below.
    source.raw = file;
    if (size <= 0) {
        error = path + ": the raw input holds no frame";
        closeSource(source);
        return false;
    }
    // With frames of 192000 bytes, a file of 400000 bytes holds 2 whole frames and 16000 bytes
    // over, and is refused as ending inside frame 2.
    source.frames = static_cast<size_t>(size) / bytes;
    if (static_cast<size_t>(size) % bytes != 0) {
        error =
            path + ": " +
            rawCutMessage(source.frames, static_cast<size_t>(size) % bytes, bytes, width, height);
        closeSource(source);
        return false;
    }
    return rewindSource(source, error);
}

bool openRawStream(FrameSource& source, std::istream& in, const std::string& name, int width,
                   int height, const RawFrameLimit& limit, std::string& error) {
    if (!startRaw(source, name, width, height, error)) return false;
    auto read = [&in](char* buffer, size_t count) {
        in.read(buffer, static_cast<std::streamsize>(count));
        // gcount gives the bytes actually read, also when the stream ends early; at the very end
        // it is 0, which stops the copying.
        return static_cast<size_t>(in.gcount());
    };
    return spoolRaw(source, read, limit, error);
}

void openHeld(FrameSource& source, const std::vector<RgbImage>& frames) {
    closeSource(source);
    source.kind = SourceKind::Held;
    source.name = "the frames";
    // Only the address is kept, so the caller's vector must outlive the source. An empty vector
    // leaves the size at 0 x 0, and readFrame then refuses the first frame.
    source.held = &frames;
    source.frames = frames.size();
    if (!frames.empty()) {
        source.width = frames[0].width;
        source.height = frames[0].height;
    }
}

// For held, PNG and GIF frames `next` advances only once the frame is complete; the raw case does
// the same after a full read. On failure `frame` may already be partly changed.
bool readFrame(FrameSource& source, RgbImage& frame, std::string& error) {
    if (source.next >= source.frames) {
        error = source.name + ": no frame " + std::to_string(source.next);
        return false;
    }
    switch (source.kind) {
        case SourceKind::Held: frame = (*source.held)[source.next++]; return true;
        case SourceKind::Pictures: {
            const std::string& name = source.files[source.next];
            if (!loadPng(name, frame, transparentOf(source), error)) return false;
            if (frame.width != source.width || frame.height != source.height) {
                error = name + ": the frame is " + std::to_string(frame.width) + " x " +
                        std::to_string(frame.height) + ", the first was " +
                        std::to_string(source.width) + " x " + std::to_string(source.height) +
                        "; all frames must have one size";
                return false;
            }
            ++source.next;
            return true;
        }
        case SourceKind::Raw: {
            const size_t bytes = rawFrameBytes(source);
            frame.width = source.width;
            frame.height = source.height;
            frame.rgb.resize(bytes);
            // fread does not set errno at an end of file, so a stale value would otherwise appear
            // in the message.
            errno = 0;
            if (std::fread(frame.rgb.data(), 1, bytes, source.raw) != bytes) {
                error =
                    source.name + ": the frames cannot be read again (" + systemReason(errno) + ")";
                return false;
            }
            ++source.next;
            return true;
        }
        // readGifFrame advances `next` itself, unlike the raw and PNG cases above.
        case SourceKind::Gif: return readGifFrame(source, &frame, error);
        case SourceKind::Media: return readMediaFrame(source, &frame, error);
    }
    return false;
}

bool skipFrame(FrameSource& source, std::string& error) {
    if (source.next >= source.frames) {
        error = source.name + ": no frame " + std::to_string(source.next);
        return false;
    }
    switch (source.kind) {
        case SourceKind::Held:
        // Nothing is opened for a skipped PNG, so a wrong size or damaged file shows only when
        // that picture is read.
        case SourceKind::Pictures: ++source.next; return true;
        case SourceKind::Raw:
            // Moves one frame on from the current position, which stays in step with `next`
            // because reads and skips both cover exactly one frame.
            if (std::fseek(source.raw, static_cast<long>(rawFrameBytes(source)), SEEK_CUR) != 0) {
                error =
                    source.name + ": the frames cannot be read again (" + systemReason(errno) + ")";
                return false;
            }
            ++source.next;
            return true;
        // A GIF frame has to be decoded even when skipped, since later ones are drawn over it.
        case SourceKind::Gif: return readGifFrame(source, nullptr, error);
        case SourceKind::Media: return readMediaFrame(source, nullptr, error);
    }
    return false;
}

bool rewindSource(FrameSource& source, std::string& error) {
    source.next = 0;
    switch (source.kind) {
        case SourceKind::Held:
        case SourceKind::Pictures: return true;
        case SourceKind::Raw:
            if (source.raw != nullptr && std::fseek(source.raw, 0, SEEK_SET) == 0) return true;
            error = source.name + ": the frames cannot be read again (" + systemReason(errno) + ")";
            return false;
        case SourceKind::Media: return rewindMedia(source, error);
        case SourceKind::Gif:
            // giflib reads only forwards, so going back means closing and reopening. Closing comes
            // first because openGifFile overwrites the pointer, and the canvas is cleared so that
            // nothing of the previous pass shows in frame 0.
            closeGif(source);
            if (!openGifFile(source, error)) return false;
            startCanvas(source);
            return true;
    }
    return false;
}

// The handles are released before the assignment, which would otherwise lose their pointers. Held
// frames belong to the caller and are merely forgotten. Openers call this first, so `source` must
// already be initialised, if only to its defaults.
void closeSource(FrameSource& source) {
    if (source.raw != nullptr) std::fclose(source.raw);
    source.raw = nullptr;
    closeGif(source);
    closeMedia(source);
    source = FrameSource{};
}

}  // namespace zoe::zoemak
