#include "walk.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "soundcheck.h"
#include "video/bytereader.h"
#include "video/changemask.h"
#include "video/format.h"
#include "video/runs.h"

namespace zoe::ztr {

namespace {

std::string format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// Walks one record; everything it finds goes into `walk`.
struct RecordWalker {
    Walk& walk;
    ByteReader& in;  // the file: a read that passes the end takes nothing, as the player's stream
    const BufferSizes& sizes;
    RecordInfo& record;
    std::vector<uint8_t>& maskScratch;
    std::vector<uint8_t>& bytesScratch;
    std::vector<uint8_t>& pictureScratch;
    bool cut = false;

    void problem(uint64_t offset, std::string message, bool warning = false) {
        walk.problems.push_back(
            Problem{record.frame, offset, warning, std::move(message)});
    }
    void refuse(uint64_t offset, std::string message) {
        record.refused = true;
        problem(offset, std::move(message));
    }

    // A read the player makes; false (and the record cut short) when the file
    // ends inside it.
    const uint8_t* read(uint64_t count, const char* what) {
        const size_t at = in.offset;
        if (const uint8_t* bytes = in.take(count)) return bytes;
        problem(at,
                format("record cut short: the file ends %llu bytes into the %llu-byte %s",
                       static_cast<unsigned long long>(in.size - at),
                       static_cast<unsigned long long>(count), what));
        cut = true;
        record.refused = true;
        return nullptr;
    }
    bool readWord(uint16_t* value, const char* what) {
        const uint8_t* at = read(2, what);
        if (!at) return false;
        *value = zoe::readWord(at);
        return true;
    }

    // A field of `length` bytes read into a buffer of `room` bytes: checked,
    // then read (or skipped past when it does not fit, as the player does to
    // stay in step with the records). Returns the field, or nullptr.
    const uint8_t* field(uint32_t length, uint32_t room, const char* what, const char* buffer,
                         uint64_t lengthOffset) {
        if (length > room) {
            refuse(lengthOffset, format("%s of %u bytes does not fit the %u-byte %s", what,
                                        length, room, buffer));
            read(length, what);
            return nullptr;
        }
        return read(length, what);
    }

    // A packed block that must unpack into `room` bytes. Returns its declared
    // length when it is well formed, or -1.
    int32_t packed(const uint8_t* block, uint32_t blockSize, uint32_t room, uint8_t* dest,
                   const char* what, uint64_t blockOffset) {
        if (blockSize < kPackedHead) {
            refuse(blockOffset, format("packed %s of %u bytes has no whole 4-byte head", what,
                                       blockSize));
            return -1;
        }
        const uint16_t declared = zoe::readWord(block);
        if (declared > room) {
            refuse(blockOffset, format("packed %s declares %u bytes, more than the %u it goes into",
                                       what, declared, room));
            return -1;
        }
        bool wellFormed = false;
        const uint16_t made = unpackRuns(block, blockSize, dest, room, &wellFormed);
        if (!wellFormed) {
            refuse(blockOffset,
                   format("packed %s declares %u bytes but its codes make %u within its %u bytes",
                          what, declared, made, blockSize));
            return -1;
        }
        return declared;
    }

    void keyFrame() {
        record.kind = RecordKind::Key;
        const uint64_t lengthOffset = in.offset;
        uint16_t length = 0;
        if (!readWord(&length, "key frame length")) return;
        const uint8_t* block =
            field(length, sizes.frameSize, "key frame block", "frame buffer", lengthOffset);
        if (!block) return;
        packed(block, length, sizes.pixels, pictureScratch.data(), "key frame picture",
               lengthOffset + 2);
    }

    void changeFrame(uint16_t maskField, uint64_t maskFieldOffset, bool rowCopy) {
        record.kind = rowCopy ? RecordKind::RowCopy : RecordKind::Change;
        const bool maskPacked = (maskField & kPackedMaskBit) != 0;
        const uint32_t maskLength = maskPacked ? (maskField & kMaskLengthBits) : maskField;
        record.mask = maskPacked ? Form::Packed : Form::Raw;

        const uint8_t* mask = nullptr;
        int32_t maskBytes = -1;
        const uint8_t* maskData =
            field(maskLength, sizes.maskSize, maskPacked ? "packed change mask" : "change mask",
                  maskPacked ? "packed mask buffer" : "mask buffer", maskFieldOffset);
        if (cut) return;
        if (maskData) {
            if (maskPacked) {
                maskBytes = packed(maskData, maskLength, sizes.maskSize, maskScratch.data(),
                                   "change mask", maskFieldOffset + 2);
                mask = maskScratch.data();
            } else {
                maskBytes = static_cast<int32_t>(maskLength);
                mask = maskData;
            }
        }
        const int16_t width = walk.header.width;
        const int16_t height = walk.header.height;
        const uint32_t covered = rowCopy ? rowMaskBytes(width, height) : plainMaskBytes(width, height);
        if (maskBytes >= 0 && static_cast<uint32_t>(maskBytes) < covered) {
            refuse(maskFieldOffset,
                   format("change mask holds %d bytes, a %s frame of this size covers %u",
                          maskBytes, rowCopy ? "row-copy" : "change", covered));
            maskBytes = -1;
        }

        if (rowCopy && width % 8 != 0)
            problem(maskFieldOffset,
                    format("row-copy frame on a picture %d wide, not a multiple of 8: the player "
                           "leaves the picture as it was",
                           width),
                    true);

        const uint64_t dataFieldOffset = in.offset;
        uint16_t dataField = 0;
        if (!readWord(&dataField, "change-byte field")) return;
        int64_t changeBytes = -1;
        if (dataField == kNoChangeBytes) {
            record.bytes = Form::None;
            changeBytes = 0;
        } else if (dataField == kPackedChangeBytes) {
            record.bytes = Form::Packed;
            const uint64_t lengthOffset = in.offset;
            uint16_t length = 0;
            if (!readWord(&length, "packed change-byte length")) return;
            const uint8_t* block = field(length, sizes.frameSize, "packed change bytes",
                                         "packed change buffer", lengthOffset);
            if (cut) return;
            if (block)
                changeBytes = packed(block, length, sizes.frameSize, bytesScratch.data(),
                                     "change bytes", lengthOffset + 2);
        } else {
            record.bytes = Form::Raw;
            if (field(dataField, sizes.frameSize, "change bytes", "change buffer", dataFieldOffset))
                changeBytes = dataField;
            if (cut) return;
        }

        if (maskBytes >= 0) {
            const uint32_t wanted = countMaskBits(mask, covered);
            record.changedPixels = wanted;
            if (changeBytes >= 0 && wanted > changeBytes)
                refuse(dataFieldOffset,
                       format("change mask asks for %u change bytes, the record holds %lld", wanted,
                              static_cast<long long>(changeBytes)));
        }
    }

    void soundPart() {
        const VideoHeader& header = walk.header;
        if (header.soundMode == kNoSound) return;
        const uint64_t start = in.offset;
        if (header.soundMode == kPackedSound) {
            uint16_t length = 0;
            if (!readWord(&length, "sound block length")) return;
            const uint8_t* block =
                field(length, sizes.packedSound, "packed sound block", "packed sound buffer", start);
            if (block) {
                const SoundBlockShape shape =
                    soundBlockShape(block, length, static_cast<uint16_t>(sizes.soundLength));
                if (!shape.wellFormed) {
                    // The player still plays the record: the decoder holds the
                    // last sample to the end of the block.
                    if (shape.passesCount)
                        problem(start + 2,
                                format("packed sound block: a code after sample %u passes the %u "
                                       "samples of a frame",
                                       shape.samples, sizes.soundLength));
                    else
                        problem(start + 2,
                                format("packed sound block of %u bytes makes only %u of the %u "
                                       "samples of a frame",
                                       length, shape.samples, sizes.soundLength));
                } else if (shape.bytesUsed < length) {
                    problem(start + 2 + shape.bytesUsed,
                            format("packed sound block: %u unused bytes after its codes",
                                   length - shape.bytesUsed),
                            true);
                }
            }
        } else {
            read(sizes.soundLength, "raw sound block");
        }
        record.soundBytes = static_cast<uint32_t>(in.offset - start);
    }

    void walkRecord() {
        const uint64_t kindOffset = in.offset;
        uint16_t kind = 0;
        if (!readWord(&kind, "kind word")) return;
        bool rowCopy = false;
        uint64_t maskFieldOffset = kindOffset;
        if (kind == kRowCopyWord) {
            rowCopy = true;
            maskFieldOffset = in.offset;
            if (!readWord(&kind, "row-copy mask field")) return;
        }
        // After the row-copy word even 0 is a mask field: only the first
        // word of a record can say "no change".
        if (kind == kNoChangeWord && !rowCopy)
            record.kind = RecordKind::NoChange;
        else if (kind == kKeyFrameWord)
            keyFrame();
        else
            changeFrame(kind, maskFieldOffset, rowCopy);
        if (cut) return;
        record.pictureBytes = static_cast<uint32_t>(in.offset - kindOffset);
        soundPart();
    }
};

void headerProblem(Walk& walk, uint64_t offset, std::string message) {
    walk.problems.push_back(Problem{kNoFrame, offset, false, std::move(message)});
}

// The header limits the player checks at open: the first it is outside of.
bool checkHeader(Walk& walk) {
    const VideoHeader& h = walk.header;
    const HeaderProblem limit = findHeaderProblem(h);
    if (limit.found) {
        headerProblem(walk, limit.offset, limit.reason);
        return false;
    }
    const uint64_t paletteEnd = kHeaderBytes + uint64_t{kPaletteEntryBytes} * static_cast<uint32_t>(h.colorCount);
    if (walk.fileSize < paletteEnd) {
        headerProblem(walk, kHeaderBytes,
                      format("the palette of %d colours needs %u bytes, the file holds %llu after "
                             "the header",
                             h.colorCount, kPaletteEntryBytes * h.colorCount,
                             static_cast<unsigned long long>(walk.fileSize - kHeaderBytes)));
        return false;
    }
    return true;
}

}  // namespace

BufferSizes bufferSizes(const VideoHeader& header) {
    BufferSizes sizes;
    sizes.pixels = static_cast<uint16_t>(header.width * header.height);
    sizes.frameSize = frameBufferSize(static_cast<uint16_t>(header.width), static_cast<uint16_t>(header.height));
    sizes.maskSize = maskBufferSize(sizes.frameSize);
    if (header.soundMode != kNoSound) sizes.soundLength = header.soundLength;
    if (header.soundMode == kPackedSound) sizes.packedSound = 2u * header.soundLength;
    return sizes;
}

Walk walkOversizedVideo(const uint8_t* bytes, size_t size, uint64_t fileSize) {
    Walk walk;
    walk.fileSize = fileSize;
    headerProblem(walk, kLargestPlayableFile + 1,
                  format("the file holds %llu bytes, 4 GiB or more: the player takes a file's size "
                         "with a 32-bit seek to its end, finds none and refuses the file",
                         static_cast<unsigned long long>(fileSize)));
    if (size >= kHeaderBytes) {
        walk.headerRead = true;
        walk.header = parseHeader(bytes);
    }
    walk.endOffset = 0;
    return walk;
}

Walk walkVideo(const uint8_t* bytes, size_t size, const WalkProgress& progress) {
    Walk walk;
    walk.fileSize = size;
    if (size < kHeaderBytes) {
        headerProblem(walk, 0,
                      format("the file holds %zu bytes, fewer than the 24-byte header", size));
        walk.endOffset = size;
        return walk;
    }
    walk.headerRead = true;
    walk.header = parseHeader(bytes);
    if (!checkHeader(walk)) {
        walk.endOffset = kHeaderBytes;
        return walk;
    }
    walk.opens = true;
    if (walk.header.soundMode != kNoSound && walk.header.soundRate == 0)
        walk.problems.push_back(Problem{kNoFrame, kSoundRateOffset, true,
                                        "soundRate 0: the header gives the sound no rate"});
    walk.firstRecordOffset = kHeaderBytes + kPaletteEntryBytes * static_cast<uint32_t>(walk.header.colorCount);

    const BufferSizes sizes = bufferSizes(walk.header);
    std::vector<uint8_t> maskScratch(sizes.maskSize + kBufferPadding);
    std::vector<uint8_t> bytesScratch(sizes.frameSize + kBufferPadding);
    std::vector<uint8_t> pictureScratch(sizes.pixels + kBufferPadding);
    ByteReader in(bytes, size);
    in.skip(walk.firstRecordOffset);  // the header and the palette, which checkHeader found whole
    walk.records.reserve(static_cast<size_t>(walk.header.frameCount));
    for (int32_t frame = 0; frame < walk.header.frameCount; ++frame) {
        walk.records.push_back(RecordInfo{});
        RecordInfo& record = walk.records.back();
        record.frame = frame;
        record.offset = static_cast<uint32_t>(in.offset);
        RecordWalker walker{walk, in, sizes, record, maskScratch, bytesScratch, pictureScratch};
        walker.walkRecord();
        if (walker.cut) {
            record.size = static_cast<uint32_t>(in.size - record.offset);
            walk.truncated = true;
            break;
        }
        record.size = static_cast<uint32_t>(in.offset - record.offset);
        if (progress && (frame & 255) == 255)
            progress(static_cast<uint32_t>(frame + 1), static_cast<uint32_t>(walk.header.frameCount));
    }
    walk.endOffset = walk.truncated ? size : in.offset;
    if (!walk.truncated && in.offset < size)
        walk.problems.push_back(
            Problem{kNoFrame, in.offset, true,
                    format("%llu bytes after the last record, which the player never reads",
                           static_cast<unsigned long long>(size - in.offset))});
    return walk;
}

size_t errorCount(const Walk& walk) {
    return static_cast<size_t>(std::count_if(walk.problems.begin(), walk.problems.end(),
                                             [](const Problem& p) { return !p.warning; }));
}

const char* formName(Form form) {
    switch (form) {
        case Form::None: return "none";
        case Form::Raw: return "raw";
        case Form::Packed: return "packed";
    }
    return "?";
}

const char* soundModeName(uint8_t soundMode) {
    return soundMode == kNoSound ? "none" : soundMode == kPackedSound ? "packed" : "raw";
}

}  // namespace zoe::ztr
