// Reading one frame record through the stream into the decoding buffers.
//
// The one reader of the record grammar: the player's frame step reads each
// record with it before applying and drawing it, and ztr's walk reads each
// record with it to say what the record holds and what is wrong with it.
#pragma once

#include <cstdint>

#include "video/format.h"

namespace zoe {

// The fields of a record, in the order they can come.
enum class RecordField : uint8_t {
    KindWord,
    RowCopyMaskField,  // the word after the row-copy word
    KeyFrameLength,
    KeyFrameBlock,  // packed: the picture
    ChangeMask,     // raw
    PackedChangeMask,
    ChangeByteField,
    PackedChangeLength,
    PackedChangeBytes,
    ChangeBytes,  // raw
    SoundLength,  // of a packed sound block
    PackedSoundBlock,
    RawSoundBlock,
};

// What the reader found wrong with a record. Every fault but NarrowRowCopy
// refuses the record; FileEnds also ends the reading of it.
enum class RecordFault : uint8_t {
    // The file ends inside the field: it was to be `length` bytes from
    // `offset`, and nothing of it was read.
    FileEnds,
    // The field's `length` passes the `room` of its buffer; `offset` is its
    // length word (for a raw mask or raw change bytes, the field word that is
    // their length). The field is passed over.
    DoesNotFit,
    // A packed block (from `offset`) of `length` bytes, shorter than its head.
    NoWholeHead,
    // A packed block declares `declared` bytes, more than the `room` it goes
    // into.
    DeclaresTooMuch,
    // A packed block of `length` bytes declares `declared` bytes, but its
    // codes make `made` within it.
    CodesMismatch,
    // The mask holds `length` bytes; a frame of this kind and size covers
    // `room`. `offset` is the mask field.
    MaskTooShort,
    // The mask asks for `made` change bytes, the record holds `length`.
    // `offset` is the change-byte field.
    TooFewChangeBytes,
    // A row-copy frame on a picture whose width is not a multiple of 8: not
    // a refusal, the player leaves the picture as it was. `offset` is the
    // mask field.
    NarrowRowCopy,
};

struct RecordProblem {
    RecordFault fault;
    RecordField field;
    uint32_t offset;  // in the file
    uint32_t length;
    uint32_t room;
    uint32_t declared;
    uint32_t made;
};

// How a mask or change bytes are held in the record.
enum class FieldForm : uint8_t { None, Raw, Packed };

// At most one problem comes from each of: the picture's block or mask, the
// row-copy width, the change bytes, the sound part, and the file's end.
constexpr int kMostRecordProblems = 5;

struct RecordRead {
    // NoChange, Key (also after the row-copy word), Change or RowCopy.
    RecordKind kind = RecordKind::NoChange;
    FieldForm maskForm = FieldForm::None;    // change frames
    FieldForm changeForm = FieldForm::None;  // change frames
    // The mask and the change bytes to apply: in their buffers, or in place
    // in the read-ahead buffer; valid until the next read of the stream.
    const uint8_t* mask = nullptr;
    const uint8_t* changes = nullptr;
    // The lengths the record gives: a key frame's packed block, a change
    // frame's mask and change bytes (packed or raw, as their forms say).
    uint16_t pictureBlockLength = 0;
    uint16_t maskLength = 0;
    uint16_t changeLength = 0;
    uint32_t changeCount = 0;     // change bytes held
    uint32_t changedPixels = 0;   // set bits of a well-formed mask
    uint32_t start = 0;           // the kind word
    uint32_t pictureEnd = 0;      // the end of the picture part: its sound part's start
    uint32_t end = 0;             // where the reading stopped
    bool pictureRead = false;     // the picture part was read to its end
    bool soundBlockRead = false;  // a packed sound block is in the packed sound buffer
    // The sound part's block as read, in the buffer the sound owns: a raw
    // block in this frame's play buffer, a packed one in the packed-sound
    // buffer; nullptr when the record's sound part was not read whole.
    const uint8_t* soundBlock = nullptr;
    uint16_t soundBlockLength = 0;
    bool refused = false;  // a fault refused it (or the file ended inside it)
    bool cut = false;      // the file ended inside it
    uint8_t problemCount = 0;
    RecordProblem problems[kMostRecordProblems];
};

// Reads the record at the stream's position into the open video's decoding
// buffers: a key frame's block is unpacked straight into the frame buffer's
// pixels (and colour-mapped, when the colour map is on), a packed mask into
// the mask buffer, packed change bytes into the change buffer, the sound
// part into its buffer. Every length is checked against its buffer, and
// every packed block against its destination, before anything is read into
// a buffer or unpacked. A refused record's remaining fields are still read
// through, as far as their lengths say, so that the stream stays in step
// with the records. `*record` is set afresh: it describes this record only.
// True when the record is whole and not refused.
bool readRecord(RecordRead* record);

}  // namespace zoe
