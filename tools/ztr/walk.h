// A walk over the records of a ".ZTR" file held in memory, in the order the
// player reads them and with the limits the player's buffers set, noting what
// each record holds and every problem it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "video/videostate.h"

namespace zoe::ztr {

// The frame of a problem that belongs to no record (header, palette, end).
constexpr int32_t kNoFrame = -1;

struct Problem {
    int32_t frame = kNoFrame;  // record index from 0, or kNoFrame
    uint32_t offset = 0;       // byte offset in the file of the field at fault
    bool warning = false;      // true: worth saying, but the player plays it as meant
    std::string message;
};

enum class RecordKind : uint8_t { NoChange, Key, Change, RowCopy };
enum class Form : uint8_t { None, Raw, Packed };

struct RecordInfo {
    int32_t frame = 0;
    uint32_t offset = 0;      // first byte of the kind word
    uint32_t size = 0;        // bytes up to the end of its sound part
    RecordKind kind = RecordKind::NoChange;
    Form mask = Form::None;   // change frames only
    Form bytes = Form::None;  // change bytes of a change frame
    uint32_t pictureBytes = 0;  // the picture part, kind word included
    uint32_t soundBytes = 0;    // the sound part, length word included
    uint32_t changedPixels = 0; // set mask bits of a well-formed change frame
    bool refused = false;       // the player refuses it: the step returns -2
};

// The buffer sizes the player allocates for a header (16-bit, as it computes
// them).
struct BufferSizes {
    uint32_t pixels = 0;     // width * height
    uint32_t frameSize = 0;  // width * height + 12
    uint32_t maskSize = 0;   // (frameSize + 7) / 8 + 2
    uint32_t soundLength = 0;
    uint32_t packedSound = 0;  // 2 * soundLength when packed
};
BufferSizes bufferSizes(const VideoHeader& header);

struct Walk {
    uint64_t fileSize = 0;
    bool headerRead = false;  // the 24 header bytes are there
    bool opens = false;       // header within the limits and the palette whole
    VideoHeader header;
    uint32_t firstRecordOffset = 0;
    uint64_t endOffset = 0;   // where the walk stopped
    bool truncated = false;   // a record was cut short by the end of the file
    std::vector<RecordInfo> records;
    std::vector<Problem> problems;
};

// Reads the header and walks all frameCount records. Never reads outside
// `bytes`; every problem goes into the result, the walk goes on past a refused
// record as the player does, and stops at the first record cut short.
Walk walkVideo(const uint8_t* bytes, size_t size);

// Errors, that is problems other than warnings.
size_t errorCount(const Walk& walk);

const char* kindName(RecordKind kind);
const char* formName(Form form);
// "none", "raw" or "packed" for a soundMode byte.
const char* soundModeName(uint8_t soundMode);

}  // namespace zoe::ztr
