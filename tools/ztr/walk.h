// A walk over the records of a ".ZTR" file: the player's own open and record
// reader (video/record.h) read it, on the headless platform, and the walk
// notes what each record holds and every problem it has, in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/format.h"
#include "video/record.h"

namespace zoe::ztr {

// The frame of a problem that belongs to no record (header, palette, end).
constexpr int32_t kNoFrame = -1;

struct Problem {
    int32_t frame = kNoFrame;  // record index from 0, or kNoFrame
    uint64_t offset = 0;       // byte offset in the file of the field at fault
    bool warning = false;      // true: worth saying, but the player plays it as meant
    std::string message;
    bool refuses = false;  // the player refuses the record for it
};

using zoe::RecordKind;
using Form = zoe::FieldForm;

struct RecordInfo {
    int32_t frame = 0;
    uint32_t offset = 0;  // first byte of the kind word
    uint32_t size = 0;    // bytes up to the end of its sound part
    RecordKind kind = RecordKind::NoChange;
    Form mask = Form::None;      // change frames only
    Form bytes = Form::None;     // change bytes of a change frame
    uint32_t pictureBytes = 0;   // the picture part, kind word included
    uint32_t soundBytes = 0;     // the sound part, length word included
    uint32_t changedPixels = 0;  // set mask bits of a well-formed change frame
    bool refused = false;        // the player refuses it: the step returns -2
};

struct Walk {
    uint64_t fileSize = 0;
    bool headerRead = false;  // the 24 header bytes are there
    bool opens = false;       // header within the limits and the palette whole
    VideoHeader header;
    uint32_t firstRecordOffset = 0;
    uint64_t endOffset = 0;  // where the walk stopped
    bool truncated = false;  // a record was cut short by the end of the file
    // The player's open could not open the file or take its size: fileSize
    // is not known, and the problem holds the player's reason.
    bool fileNotOpened = false;
    std::vector<RecordInfo> records;
    std::vector<Problem> problems;
};

// The largest file the player opens: it takes a file's size with a 32-bit
// seek to its end, and a file of 4 GiB or more has no 32-bit end.
constexpr uint64_t kLargestPlayableFile = 0xFFFFFFFFull;

// Called now and then during a walk with the records walked and frameCount.
using WalkProgress = std::function<void(uint32_t done, uint32_t total)>;

// Reads the header and walks all frameCount records of the `size` bytes at
// `bytes`. Every problem goes into the result, the walk goes on past a
// refused record as the player does, and stops at the first record cut short.
// The walk starts a run of the player on the headless platform, as at
// power-on, and ends it with nothing open.
Walk walkVideo(const uint8_t* bytes, size_t size, const WalkProgress& progress = nullptr);
// The same for the file at `path`, read from the disk a buffer's worth at a
// time: the player's open is the walk's only open of the file, and its size
// is the one the open takes.
Walk walkVideoFile(const std::string& path, const WalkProgress& progress = nullptr);
// A file of `fileSize` bytes, more than kLargestPlayableFile, of which `bytes`
// holds the first `size`: its header is read for what it says, and the walk
// stops there with the player's refusal as an error at offset 4294967296, the
// first that its 32-bit file position cannot reach.
Walk walkOversizedVideo(const uint8_t* bytes, size_t size, uint64_t fileSize);

// Errors, that is problems other than warnings.
size_t errorCount(const Walk& walk);

const char* formName(Form form);
// "none", "raw" or "packed" for a soundMode byte.
const char* soundModeName(uint8_t soundMode);

}  // namespace zoe::ztr
