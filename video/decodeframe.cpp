// Reading one frame record and bringing it to the screen.
//
// A record is a picture part (no change, a key frame, or a change frame of the
// plain or the row-copy kind) and, when the video has sound, a sound part.
// Every length in the record is checked against the buffer it goes into, and
// every packed block against its destination, before anything is read into a
// buffer or unpacked. A record that fails a check is refused: its remaining
// fields are still read through, as far as their lengths say, so that the
// stream stays in step with the records; nothing is drawn, and the caller
// counts the frame as one that could not be read.
//
// A field that is only read (a packed block, which is unpacked at once, or a
// raw mask or raw change bytes, which the drawing reads) is used where it lies
// in the read-ahead buffer when it lies wholly there; a raw field is copied
// into its own buffer before a later read of the record refills the read-ahead
// buffer. The reads from the file are the same either way.
//
// Three drawing paths: a plain change frame at natural size whose width is a
// multiple of 8 goes straight onto the screen (only its changed pixels are
// written, the frame buffer does not follow); every other frame is applied to
// the frame buffer and drawn whole, by the plain blit at natural size or
// through the scaler at any other zoom.
#include <algorithm>
#include <cstring>

#include "display/picture.h"
#include "display/scaler.h"
#include "display/screen.h"
#include "stream/videostream.h"
#include "video/changemask.h"
#include "video/format.h"
#include "video/runs.h"
#include "video/videostate.h"

namespace zoe {

namespace {

// Fields served in place from the read-ahead buffer and still needed for the
// drawing: before a read that would refill the buffer they are copied into
// their own buffers, so that what is read from the file, and when, is the
// same as when every field is copied.
struct HeldField {
    const uint8_t** at;
    uint8_t* buffer;
    uint16_t length;
};
HeldField held[2];
int heldCount = 0;

void keepHeldFields(uint32_t nextRead) {
    if (heldCount == 0 || streamKeepsBuffer(nextRead)) return;
    for (int k = 0; k < heldCount; ++k) {
        std::memcpy(held[k].buffer, *held[k].at, held[k].length);
        *held[k].at = held[k].buffer;
    }
    heldCount = 0;
}

bool readBytes(uint8_t* dest, uint16_t count) {
    keepHeldFields(count);
    return readStream(dest, count);
}

bool readField(uint16_t* value) {
    uint8_t bytes[2];
    if (!readBytes(bytes, 2)) return false;
    *value = readWord(bytes);
    return true;
}

// Passes over `count` bytes of a refused field. Fails, taking nothing, when
// the file ends first.
bool skipField(uint32_t count) {
    if (static_cast<uint64_t>(streamPosition()) + count > videoStream.fileSize) return false;
    keepHeldFields(count);
    uint8_t* scratch = videoState.packedChangeBuffer;
    const uint32_t piece = videoState.frameSize;
    while (count > 0) {
        const uint32_t n = std::min(count, piece);
        if (!readStream(scratch, static_cast<uint16_t>(n))) return false;
        count -= n;
    }
    return true;
}

// Reads a field of `length` bytes when it fits `room`, setting `*at` to its
// bytes: in place in the read-ahead buffer when they lie wholly there and
// `inPlace` allows it (the field is only read), else copied into `buffer`. A
// field that does not fit is passed over and the record refused. `keep` asks
// for bytes in place to be kept through the record's later reads.
bool readInto(const uint8_t** at, uint8_t* buffer, uint16_t length, uint32_t room, bool* refused,
              bool inPlace, bool keep) {
    *at = buffer;
    if (length > room) {
        *refused = true;
        return skipField(length);
    }
    if (inPlace) {
        if (const uint8_t* bytes = readStreamInPlace(length)) {
            *at = bytes;
            if (keep) held[heldCount++] = HeldField{at, buffer, length};
            return true;
        }
    }
    return readBytes(buffer, length);
}

// True when the block holds its whole head and declares no more than `room`.
bool packedBlockFits(const uint8_t* block, uint16_t blockSize, uint32_t room) {
    return blockSize >= kPackedHead && readWord(block) <= room;
}

// Unpacks a whole packed block; false when the block is malformed (its head
// is cut, it declares more than `room`, or its codes do not produce exactly
// the declared length within the block). `*produced` is the declared length.
bool unpackChecked(const uint8_t* block, uint16_t blockSize, uint8_t* dest, uint32_t room,
                   uint16_t* produced) {
    if (!packedBlockFits(block, blockSize, room)) return false;
    bool wellFormed = false;
    *produced = unpackRuns(block, blockSize, dest, room, &wellFormed);
    return wellFormed;
}

}  // namespace

bool decodeFrame(int16_t x, int16_t y, int16_t zoom) {
    VideoState& v = videoState;
    const VideoHeader& h = v.header;
    const uint16_t width = static_cast<uint16_t>(h.width);
    const uint16_t height = static_cast<uint16_t>(h.height);
    const uint16_t pixelCount = static_cast<uint16_t>(width * height);
    uint8_t* pixels = picturePixels(v.frameBuffer);
    heldCount = 0;

    bool refused = false;
    bool noChange = false;
    bool keyFrame = false;
    bool rowCopy = false;
    // The mask and the change bytes the drawing uses: in their buffers, or in
    // place in the read-ahead buffer.
    const uint8_t* mask = v.maskBuffer;
    const uint8_t* changes = v.changeBuffer;

    uint16_t kind = 0;
    if (!readField(&kind)) return false;
    if (kind == kNoChangeWord) {
        noChange = true;
    } else {
        if (kind == kRowCopyWord) {
            rowCopy = true;
            if (!readField(&kind)) return false;
        }
        if (kind == kKeyFrameWord) {
            keyFrame = true;
            uint16_t n = 0;
            if (!readField(&n)) return false;
            const uint8_t* block = nullptr;
            if (!readInto(&block, v.changeBuffer, n, v.frameSize, &refused, true, false)) return false;
            if (!refused) {
                uint16_t produced = 0;
                if (!unpackChecked(block, n, pixels, pixelCount, &produced)) {
                    refused = true;
                } else if (v.colorMapOn) {
                    // Only the pixels the block gave: the rest of the picture
                    // keeps its (already remapped) pixels.
                    remapPixels(pixels, v.colorMap, produced);
                }
            }
        } else {
            // A change frame; `kind` is its mask field.
            const uint16_t maskField = kind;
            const uint32_t covered = rowCopy ? rowMaskBytes(width, height) : plainMaskBytes(width, height);
            uint32_t maskBytes = 0;
            if (maskField & kPackedMaskBit) {
                const uint16_t m = maskField & kMaskLengthBits;
                const uint8_t* block = nullptr;
                if (!readInto(&block, v.packedMaskBuffer, m, v.maskSize, &refused, true, false)) return false;
                if (!refused) {
                    uint16_t produced = 0;
                    if (unpackChecked(block, m, v.maskBuffer, v.maskSize, &produced)) {
                        maskBytes = produced;
                    } else {
                        refused = true;
                    }
                }
            } else {
                if (!readInto(&mask, v.maskBuffer, maskField, v.maskSize, &refused, true, true)) return false;
                maskBytes = maskField;
            }
            if (!refused && maskBytes < covered) refused = true;

            uint16_t d = 0;
            if (!readField(&d)) return false;
            uint32_t changeCount = 0;
            if (d == kPackedChangeBytes) {
                uint16_t l = 0;
                if (!readField(&l)) return false;
                bool fieldRefused = false;
                const uint8_t* block = nullptr;
                if (!readInto(&block, v.packedChangeBuffer, l, v.frameSize, &fieldRefused, true, false))
                    return false;
                if (fieldRefused) {
                    refused = true;
                } else if (!refused) {
                    uint16_t produced = 0;
                    if (unpackChecked(block, l, v.changeBuffer, v.frameSize, &produced)) {
                        changeCount = produced;
                    } else {
                        refused = true;
                    }
                }
            } else if (d != kNoChangeBytes) {
                // Remapped change bytes are written, so they are read into
                // their buffer.
                if (!readInto(&changes, v.changeBuffer, d, v.frameSize, &refused, !v.colorMapOn, true))
                    return false;
                changeCount = d;
            }

            // The set bits of the mask ask for one change byte each.
            if (!refused && countMaskBits(mask, covered) > changeCount) refused = true;
            if (!refused && v.colorMapOn && changeCount != 0) {
                remapPixels(v.changeBuffer, v.colorMap, static_cast<uint16_t>(changeCount));
            }
        }
    }

    // The sound part is read whether or not a driver plays it, and also for a
    // refused picture part, so that the sound step has this frame's block.
    if (h.soundMode != kNoSound) {
        if (v.packedSound != nullptr) {
            uint16_t s = 0;
            if (!readField(&s)) return false;
            if (s > 2u * h.soundLength) {
                refused = true;
                if (!skipField(s)) return false;
            } else {
                if (!readBytes(v.packedSound, s)) return false;
                v.packedSoundLength = s;
            }
        } else {
            if (!readBytes(v.soundBuffers[v.soundBufferIndex & 1], h.soundLength)) return false;
        }
    }

    if (refused) return false;
    if (noChange) return true;

    if (v.frameIndex != 0 && zoom == 128 && width % 8 == 0 && !keyFrame && !rowCopy) {
        drawChangeMask(v.frameBuffer, mask, changes, x, y);
        return true;
    }
    if (rowCopy && !keyFrame && zoom == 128 && drawRowChangeMask(v.frameBuffer, mask, changes, x, y)) return true;
    if (!keyFrame) {
        if (rowCopy) {
            applyRowChangeMask(v.frameBuffer, mask, changes);
        } else {
            applyChangeMask(v.frameBuffer, mask, changes);
        }
    }
    if (zoom != 128) {
        drawScaled(v.frameBuffer, x, y, zoom, zoom);
    } else {
        blitPicture(v.frameBuffer, x, y);
    }
    return true;
}

}  // namespace zoe
