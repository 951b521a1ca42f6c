// The ".ZTR" file layout, every fact of it in one place: the header's fields
// and their offsets, the header's limits, the record's kind words and
// markers, the decoding buffers' sizes, and the spare buffer bytes the codecs
// work with; with them the little-endian words (base/words.h) and the colour
// table's numbers (base/dac.h) it is made of. The player, ztr and zoemak all
// read them from here.
//
// A video file is a 24-byte header, `colorCount` palette entries of three
// bytes, then `frameCount` frame records back to back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/dac.h"
#include "base/words.h"  // the little-endian words the layout is made of

namespace zoe {

// --- Buffers -------------------------------------------------------------------

// Every buffer that a codec writes is allocated this many bytes larger than
// its designed size, so that wide stores near its end stay inside the block.
// The sizes that the limits check stay as designed.
constexpr uint32_t kBufferPadding = 64;


// --- The header ----------------------------------------------------------------

constexpr uint32_t kHeaderBytes = 24;
// Byte offsets of the header's fields; the words are little-endian.
constexpr uint32_t kSoundModeOffset = 9;
constexpr uint32_t kSoundRateOffset = 10;
constexpr uint32_t kSoundLengthOffset = 12;
constexpr uint32_t kTransparentColorOffset = 15;
constexpr uint32_t kFrameCountOffset = 16;
constexpr uint32_t kWidthOffset = 18;
constexpr uint32_t kHeightOffset = 20;
constexpr uint32_t kColorCountOffset = 22;
// Each palette entry after the header: red, green, blue, as the colour
// table's registers hold them.
constexpr uint32_t kPaletteEntryBytes = kDacComponents;

// soundMode: 0 none, 2 packed blocks, any other raw blocks (zoemak writes 1).
constexpr uint8_t kNoSound = 0;
constexpr uint8_t kRawSound = 1;
constexpr uint8_t kPackedSound = 2;
// Whether the records carry sound, and whether it comes in packed blocks.
constexpr bool hasSound(uint8_t soundMode) { return soundMode != kNoSound; }
constexpr bool isPacked(uint8_t soundMode) { return soundMode == kPackedSound; }

// The header's limits: at natural size the picture goes on the screen whole,
// and the buffer sizes are 16-bit (320 x 200 + 12 = 64012 is the largest frame
// buffer); a change mask covers at least one byte of eight pixels; the sound's
// play buffers are sized as signed 16-bit values, the packed buffer at twice
// the length.
constexpr int16_t kMostWidth = 320;
constexpr int16_t kMostHeight = 200;
constexpr int32_t kLeastPixels = 8;
constexpr int16_t kMostColors = kDacRegisters;  // one entry for each register
constexpr int16_t kMostFrames = 32767;
constexpr uint16_t kMostPackedSoundLength = 16383;
constexpr uint16_t kMostRawSoundLength = 32767;

struct VideoHeader {
    uint8_t reserved1[9] = {};
    uint8_t soundMode = kNoSound;  // hasSound, isPacked
    uint16_t soundRate = 0;
    uint16_t soundLength = 0;  // samples per frame
    uint8_t reserved2 = 0;
    uint8_t transparentColor = 0;  // 0: none
    int16_t frameCount = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t colorCount = 0;
};
// Decodes the header from the first 24 of the `size` bytes at `bytes`,
// through the bounded reader; false, leaving `*header` as it was, when fewer
// than 24 bytes are there.
[[nodiscard]] bool parseHeader(const uint8_t* bytes, size_t size, VideoHeader* header);
// Encodes a header into 24 bytes.
void formatHeader(const VideoHeader& header, uint8_t* bytes);

constexpr size_t kProblemBytes = 160;
// The first limit a header is outside of: the offset of its field in the
// header and the reason in words ("width 400 is more than 320").
struct HeaderProblem {
    bool found = false;
    uint32_t offset = 0;
    char reason[kProblemBytes] = {};
};
// The limits the player accepts at open, checked in a fixed order: width,
// height, the pixel count, colour count, frame count, samples per frame.
HeaderProblem findHeaderProblem(const VideoHeader& header);
inline bool headerWithinLimits(const VideoHeader& header) {
    return !findHeaderProblem(header).found;
}

// --- The decoding buffers ------------------------------------------------------

// The sizes of the decoding buffers, in 16-bit unsigned arithmetic as the
// player allocates them: the frame buffer (and the change buffers) hold
// width x height + 12 bytes, the mask buffers (frameSize + 7) / 8 + 2. The
// tools check records against the same figures.
inline uint16_t frameBufferSize(uint16_t width, uint16_t height) {
    return static_cast<uint16_t>(width * height + 12);
}
inline uint16_t maskBufferSize(uint16_t frameSize) {
    return static_cast<uint16_t>((frameSize + 7) / 8 + 2);
}

// --- The records ---------------------------------------------------------------

// A record starts with its kind word. Any word but these three begins a change
// frame and is its mask field; after the row-copy word comes a second word,
// the key word or a change frame's mask field (even 0).
constexpr uint16_t kNoChangeWord = 0;
constexpr uint16_t kKeyFrameWord = 1;
constexpr uint16_t kRowCopyWord = 2;
// A mask field with this bit set: a packed mask of the low 15 bits' length.
constexpr uint16_t kPackedMaskBit = 0x8000;
constexpr uint16_t kMaskLengthBits = 0x7FFF;
// The change-byte field: 0 none, this marker a length word and packed change
// bytes, any other the length of raw change bytes.
constexpr uint16_t kNoChangeBytes = 0;
constexpr uint16_t kPackedChangeBytes = 0xFFFF;

// The kinds of record, numbered by their kind words; a plain change frame has
// no kind word of its own.
enum class RecordKind : uint8_t {
    NoChange = kNoChangeWord,
    Key = kKeyFrameWord,
    RowCopy = kRowCopyWord,
    Change = 3,
};
constexpr int kRecordKinds = 4;
// The order in which the tools list the kinds.
constexpr RecordKind kRecordKindOrder[kRecordKinds] = {RecordKind::NoChange, RecordKind::Key,
                                                       RecordKind::Change, RecordKind::RowCopy};
// "no change", "key", "change" or "row copy".
const char* recordKindName(RecordKind kind);

}  // namespace zoe
