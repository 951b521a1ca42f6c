/*
 * Turns the header of a video file into a VideoHeader and back, and judges whether its values can
 * be used. Reading checks only that enough bytes are there; the ranges are a separate step, so a
 * header that was read successfully can still be refused by findHeaderProblem. Reading goes by
 * field order while writing goes by fixed offsets, so a change of layout has to be made in both.
 */
#include "video/format.h"

#include "video/bytereader.h"

#include <cstdio>
#include <cstring>

namespace zoe {

bool parseHeader(const uint8_t* bytes, size_t size, VideoHeader* header) {
    // The fields in their order in the file, from offset 0 to kHeaderBytes.
    ByteReader in(bytes, size);
    // Filled as a local, so the caller's header keeps its old contents when the bytes run out.
    VideoHeader h;
    const uint8_t* reserved = in.take(sizeof h.reserved1);
    h.soundMode = in.u8();  // kSoundModeOffset
    h.soundRate = in.u16();
    h.soundLength = in.u16();
    h.reserved2 = in.u8();
    h.transparentColor = in.u8();  // kTransparentColorOffset
    // The signed fields keep their bit pattern: a stored 0xFFFF becomes -1, which
    // findHeaderProblem then refuses as less than 1.
    h.frameCount = static_cast<int16_t>(in.u16());
    h.width = static_cast<int16_t>(in.u16());
    h.height = static_cast<int16_t>(in.u16());
    h.colorCount = static_cast<int16_t>(in.u16());  // kColorCountOffset
    if (!in.ok()) return false;
    // Copied only after the ok() test, since the pointer from take() is not to be relied on before
    // it.
    std::memcpy(h.reserved1, reserved, sizeof h.reserved1);
    *header = h;
    return true;
}

// Takes no size and checks no values: the caller provides room for the whole header.
void formatHeader(const VideoHeader& header, uint8_t* bytes) {
    std::memcpy(bytes, header.reserved1, sizeof header.reserved1);
    bytes[kSoundModeOffset] = header.soundMode;
    writeWord(bytes + kSoundRateOffset, header.soundRate);
    writeWord(bytes + kSoundLengthOffset, header.soundLength);
    bytes[14] = header.reserved2;
    bytes[kTransparentColorOffset] = header.transparentColor;
    writeWord(bytes + kFrameCountOffset, static_cast<uint16_t>(header.frameCount));
    writeWord(bytes + kWidthOffset, static_cast<uint16_t>(header.width));
    writeWord(bytes + kHeightOffset, static_cast<uint16_t>(header.height));
    writeWord(bytes + kColorCountOffset, static_cast<uint16_t>(header.colorCount));
}

// Returns the first problem met, so the order of the tests decides which one is reported.
HeaderProblem findHeaderProblem(const VideoHeader& header) {
    HeaderProblem p;
    auto problem = [&p](uint32_t offset, const char* format, auto... values) {
        p.found = true;
        p.offset = offset;
        // A reason longer than its buffer is cut short, still with its terminating zero.
        std::snprintf(p.reason, sizeof p.reason, format, values...);
        return p;
    };
    if (header.width < 1) return problem(kWidthOffset, "width %d is less than 1", header.width);
    if (header.width > kMostWidth)
        return problem(kWidthOffset, "width %d is more than %d", header.width, kMostWidth);
    if (header.height < 1) return problem(kHeightOffset, "height %d is less than 1", header.height);
    if (header.height > kMostHeight)
        return problem(kHeightOffset, "height %d is more than %d", header.height, kMostHeight);
    // Widened to 32 bits, which holds even 32767 x 32767.
    if (static_cast<int32_t>(header.width) * header.height < kLeastPixels) {
        return problem(kWidthOffset, "a %d x %d picture has fewer than %d pixels", header.width,
                       header.height, kLeastPixels);
    }
    if (header.colorCount < 0)
        return problem(kColorCountOffset, "colour count %d is less than 0", header.colorCount);
    if (header.colorCount > kMostColors)
        return problem(kColorCountOffset, "colour count %d is more than %d", header.colorCount,
                       kMostColors);
    if (header.frameCount < 1)
        return problem(kFrameCountOffset, "frame count %d is less than 1", header.frameCount);
    // Without sound the length is not looked at, so any value passes.
    if (hasSound(header.soundMode)) {
        const bool packed = isPacked(header.soundMode);
        const unsigned most = packed ? kMostPackedSoundLength : kMostRawSoundLength;
        // The length is unsigned, so only 0 fails here and the message can name it outright.
        if (header.soundLength < 1)
            return problem(kSoundLengthOffset, "samples per frame 0 is less than 1");
        if (header.soundLength > most) {
            return problem(kSoundLengthOffset, "samples per frame %u is more than %u for %s sound",
                           unsigned{header.soundLength}, most, packed ? "packed" : "raw");
        }
    }
    return p;
}

const char* recordKindName(RecordKind kind) {
    switch (kind) {
        case RecordKind::NoChange: return "no change";
        case RecordKind::Key: return "key";
        case RecordKind::Change: return "change";
        case RecordKind::RowCopy: return "row copy";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

}  // namespace zoe
