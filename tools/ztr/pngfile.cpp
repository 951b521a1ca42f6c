/*
 * Converts between raw pixels and PNG through libpng. The two encoders choose a PngKind and share
 * encodePng, which collects the PNG in a vector; writeIndexedPng then hands those bytes to
 * writeWholeOutput. readIndexedPng goes the other way and takes just the plain layout that the
 * indexed encoder produces. In both directions an error inside libpng jumps back to the setjmp of
 * the running function, which frees libpng's structures and returns false with the message.
 */
#include "pngfile.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "outfile.h"

namespace zoe::ztr {

namespace {

// Lets File close its stream on each return path of the reader.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through longjmp; the handlers below keep its message.
void onPngError(png_structp png, png_const_charp message) {
    // The string is the one given when the structure was created.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    // libpng requires that an error handler does not return, so control goes to the caller's
    // setjmp.
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

// Stands in for a file write: libpng calls it with each finished piece, and the pieces are added
// in order to the vector set by png_set_write_fn.
void appendPngBytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + count);
}
void flushPngBytes(png_structp) {}

// How one kind of picture is laid out and packed: indexed with its
// palette, or RGB.
struct PngKind {
    int colourType;
    // Must agree with the colour type, 1 for indexed and 3 for RGB, because the distance between
    // rows is worked out from it.
    uint32_t bytesPerPixel;
    const uint8_t* palette768;  // indexed only
    int compressionLevel;
    int filters;  // libpng's filter mask, or -1 for its own choice
};

// Pixels are rows from the top with no padding between them. On failure the vector may hold the
// part encoded so far, so callers must go by the result and not by its size.
bool encodePng(const uint8_t* pixels, uint32_t width, uint32_t height, const PngKind& kind,
               std::vector<uint8_t>* out, std::string* error) {
    std::string message;
    out->clear();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, onPngError, onPngWarning);
    png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
    if (!pngInfo) {
        png_destroy_write_struct(&png, nullptr);
        if (error) *error = "out of memory for a PNG";
        return false;
    }
    // Zero on the first pass; an error in a libpng call below comes back here with 1. It has to
    // stand before those calls, and the message is declared above it so that it is still there to
    // read.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pngInfo);
        if (error) *error = "cannot encode a PNG: " + message;
        return false;
    }
    png_set_write_fn(png, out, appendPngBytes, flushPngBytes);
    png_set_compression_level(png, kind.compressionLevel);
    if (kind.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, kind.filters);
    png_set_IHDR(png, pngInfo, width, height, 8, kind.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind.palette768) {
        png_color colours[256];
        const uint8_t* p = kind.palette768;
        // Three bytes an entry, 768 for 256 colours: entry 5 comes from bytes 15, 16 and 17. The
        // values are taken as full 8-bit ones, with no scaling.
        for (int i = 0; i < 256; ++i) colours[i] = png_color{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        png_set_PLTE(png, pngInfo, colours, 256);
    }
    png_write_info(png, pngInfo);
    // Widened before multiplying so that row offsets are not held to 32 bits. An RGB picture 320
    // wide has rows of 960 bytes, and row 2 starts at byte 1920.
    const size_t rowBytes = static_cast<size_t>(width) * kind.bytesPerPixel;
    for (uint32_t row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(pixels + row * rowBytes));
    png_write_end(png, pngInfo);
    png_destroy_write_struct(&png, &pngInfo);
    return true;
}

}  // namespace

bool encodeIndexedPng(const uint8_t* pixels, uint32_t width, uint32_t height,
                      const uint8_t* palette768, std::vector<uint8_t>* out, std::string* error) {
    // zlib's fastest level: two and a half times as fast as its default for
    // some 15% more bytes, for pictures that are mostly a step on the way to
    // another format.
    return encodePng(pixels, width, height, PngKind{PNG_COLOR_TYPE_PALETTE, 1, palette768, 1, -1},
                     out, error);
}

bool encodeRgbPng(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>* out,
                  std::string* error) {
    // Each row against the one above, at zlib's level 3: a third faster than
    // libpng's defaults (every filter tried, level 6) for some 10% more bytes.
    return encodePng(pixels, width, height,
                     PngKind{PNG_COLOR_TYPE_RGB, 3, nullptr, 3, PNG_FILTER_UP}, out, error);
}

bool writeIndexedPng(const std::string& path, const uint8_t* pixels, uint32_t width,
                     uint32_t height, const uint8_t* palette768, std::string* error) {
    // Encoded in full before any file is made, so an encoding error leaves a file already at that
    // path as it was.
    std::vector<uint8_t> png;
    return encodeIndexedPng(pixels, width, height, palette768, &png, error) &&
           writeWholeOutput(path, png.data(), png.size(), error);
}

bool readIndexedPng(const std::string& path, IndexedImage* image, std::string* error) {
    std::string message;
    // Opened before the setjmp, so the stream outlives a jump and is closed when the function
    // returns.
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onPngError, onPngWarning);
    png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
    if (!pngInfo) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        if (error) *error = "out of memory for " + path;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &pngInfo, nullptr);
        if (error) *error = "cannot read " + path + ": " + message;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, pngInfo);
    const uint32_t width = png_get_image_width(png, pngInfo);
    const uint32_t height = png_get_image_height(png, pngInfo);
    png_colorp colours = nullptr;
    int colourCount = 0;
    // The rows are read below straight into one byte a pixel and in a single pass, which holds
    // only for 8-bit indices without interlacing. Other pictures are refused, not converted.
    if (png_get_color_type(png, pngInfo) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, pngInfo) != 8 ||
        png_get_interlace_type(png, pngInfo) != PNG_INTERLACE_NONE ||
        !png_get_PLTE(png, pngInfo, &colours, &colourCount)) {
        png_destroy_read_struct(&png, &pngInfo, nullptr);
        if (error) *error = path + " is not an 8-bit palette PNG";
        return false;
    }
    image->width = width;
    image->height = height;
    image->palette.clear();
    // Copied now because libpng owns the colours and frees them with its structures. The palette
    // is as long as the file's own, so 16 colours give 48 bytes, not 768.
    for (int i = 0; i < colourCount; ++i) {
        image->palette.push_back(colours[i].red);
        image->palette.push_back(colours[i].green);
        image->palette.push_back(colours[i].blue);
    }
    image->pixels.assign(static_cast<size_t>(width) * height, 0);
    for (uint32_t row = 0; row < height; ++row)
        png_read_row(png, image->pixels.data() + static_cast<size_t>(row) * width, nullptr);
    // Reads on to the end of the PNG, so damage after the last row can still fail the call. The
    // image has been overwritten by then and must not be used on false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return true;
}

}  // namespace zoe::ztr
