// Reading one frame record through the stream into the decoding buffers.
//
// A record is a picture part (no change, a key frame, or a change frame of the
// plain or the row-copy kind) and, when the video has sound, a sound part.
//
// A field that is only read (a packed block, which is unpacked at once, or a
// raw mask or raw change bytes, which the drawing reads) is used where it lies
// in the read-ahead buffer when it lies wholly there; a raw field is copied
// into its own buffer before a later read of the record refills the read-ahead
// buffer. The reads from the file are the same either way.
#include "video/record.h"

#include <algorithm>
#include <cstring>

#include "display/picture.h"
#include "sound/soundstate.h"
#include "stream/videostream.h"
#include "video/bytereader.h"
#include "video/changemask.h"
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

// How the bytes of a field that fits are served.
enum class FieldUse : uint8_t {
    // Copied into the field's buffer: its bytes are written after the read.
    Copied,
    // In place in the read-ahead buffer when they lie wholly there: the field
    // is only read, and unpacked before the record's next read.
    InPlace,
    // In place as well, and kept (copied into the field's buffer before a
    // later read of the record refills the read-ahead buffer): the drawing
    // reads them.
    InPlaceKept,
};

// One field of a record to read: `length` bytes into `buffer`, which holds
// `room`; its length is given at `lengthOffset` in the file.
struct FieldToRead {
    RecordField what;
    uint16_t length;
    uint8_t* buffer;
    uint32_t room;
    uint32_t lengthOffset;
    FieldUse use;
};

// What became of a field.
enum class FieldOutcome : uint8_t {
    Read,        // its bytes are there
    PassedOver,  // it does not fit its buffer: the record is refused
    FileEnds,    // the file ends first
};

struct Reader {
    RecordRead& record;
    HeldField held[2];
    int heldCount = 0;

    void note(RecordFault fault, RecordField field, uint32_t offset, uint32_t length,
              uint32_t room = 0, uint32_t declared = 0, uint32_t made = 0) {
        if (fault != RecordFault::NarrowRowCopy) record.refused = true;
        if (record.problemCount < kMostRecordProblems)
            record.problems[record.problemCount++] =
                RecordProblem{fault, field, offset, length, room, declared, made};
    }

    // The file ends inside a field of `count` bytes at the stream's position.
    bool fileEnds(RecordField field, uint32_t count) {
        record.end = streamPosition();
        note(RecordFault::FileEnds, field, record.end, count);
        record.cut = true;
        return false;
    }

    void keepHeldFields(uint32_t nextRead) {
        if (heldCount == 0 || streamKeepsBuffer(nextRead)) return;
        for (int k = 0; k < heldCount; ++k) {
            std::memcpy(held[k].buffer, *held[k].at, held[k].length);
            *held[k].at = held[k].buffer;
        }
        heldCount = 0;
    }

    bool readBytes(uint8_t* dest, uint16_t count, RecordField field) {
        keepHeldFields(count);
        return readStream(dest, count) || fileEnds(field, count);
    }

    bool readWord(uint16_t* value, RecordField field) {
        uint8_t bytes[2];
        if (!readBytes(bytes, 2, field)) return false;
        *value = ByteReader(bytes, sizeof bytes).u16();
        return true;
    }

    // Passes over `count` bytes of a refused field. Fails, taking nothing,
    // when the file ends first.
    bool skip(uint32_t count, RecordField field) {
        if (static_cast<uint64_t>(streamPosition()) + count > videoStream.fileSize)
            return fileEnds(field, count);
        keepHeldFields(count);
        uint8_t* scratch = videoState.packedChangeBuffer;
        const uint32_t piece = videoState.frameSize;
        while (count > 0) {
            const uint32_t n = std::min(count, piece);
            if (!readStream(scratch, static_cast<uint16_t>(n))) return fileEnds(field, count);
            count -= n;
        }
        return true;
    }

    // Reads the field when it fits its buffer, setting `*at` to its bytes,
    // served as its use says. A field that does not fit is passed over and
    // the record refused.
    FieldOutcome field(const FieldToRead& f, const uint8_t** at) {
        *at = f.buffer;
        if (f.length > f.room) {
            note(RecordFault::DoesNotFit, f.what, f.lengthOffset, f.length, f.room);
            return skip(f.length, f.what) ? FieldOutcome::PassedOver : FieldOutcome::FileEnds;
        }
        if (f.use != FieldUse::Copied) {
            if (const uint8_t* bytes = readStreamInPlace(f.length)) {
                *at = bytes;
                if (f.use == FieldUse::InPlaceKept)
                    held[heldCount++] = HeldField{at, f.buffer, f.length};
                return FieldOutcome::Read;
            }
        }
        return readBytes(f.buffer, f.length, f.what) ? FieldOutcome::Read : FieldOutcome::FileEnds;
    }

    // Unpacks a whole packed block of `blockSize` bytes (from `offset`) into
    // `room` bytes at `dest`. True, with its declared length in `*produced`,
    // when it is well formed: it holds its whole head, declares no more than
    // `room`, and its codes make exactly the declared length within it.
    bool unpack(const uint8_t* block, uint16_t blockSize, uint8_t* dest, uint32_t room,
                RecordField what, uint32_t offset, uint32_t* produced) {
        // The head: the declared length, then the rest of its kPackedHead bytes.
        ByteReader head(block, blockSize);
        const uint16_t declared = head.u16();
        if (!head.skip(kPackedHead - 2)) {
            note(RecordFault::NoWholeHead, what, offset, blockSize);
            return false;
        }
        if (declared > room) {
            note(RecordFault::DeclaresTooMuch, what, offset, blockSize, room, declared);
            return false;
        }
        bool wellFormed = false;
        const uint16_t made = unpackRuns(block, blockSize, dest, room, &wellFormed);
        if (!wellFormed) {
            note(RecordFault::CodesMismatch, what, offset, blockSize, room, declared, made);
            return false;
        }
        *produced = declared;
        return true;
    }

    bool keyFrame(uint32_t pixelCount) {
        VideoState& v = videoState;
        record.kind = RecordKind::Key;
        const uint32_t lengthOffset = streamPosition();
        uint16_t blockLength = 0;
        if (!readWord(&blockLength, RecordField::KeyFrameLength)) return false;
        record.pictureBlockLength = blockLength;
        const uint8_t* block = nullptr;
        const FieldOutcome got = field({RecordField::KeyFrameBlock, blockLength, v.changeBuffer,
                                        v.frameSize, lengthOffset, FieldUse::InPlace},
                                       &block);
        if (got == FieldOutcome::FileEnds) return false;
        uint32_t produced = 0;
        uint8_t* pixels = picturePixels(v.frameBuffer);
        if (got == FieldOutcome::Read &&
            unpack(block, blockLength, pixels, pixelCount, RecordField::KeyFrameBlock,
                   lengthOffset + 2, &produced) &&
            v.colorMapOn) {
            // Only the pixels the block gave: the rest of the picture keeps
            // its (already remapped) pixels.
            remapPixels(pixels, v.colorMap, static_cast<uint16_t>(produced));
        }
        return true;
    }

    bool changeFrame(uint16_t maskField, uint32_t maskFieldOffset, bool rowCopy) {
        VideoState& v = videoState;
        const VideoHeader& h = v.header;
        record.kind = rowCopy ? RecordKind::RowCopy : RecordKind::Change;
        const uint16_t width = static_cast<uint16_t>(h.width);
        const uint16_t height = static_cast<uint16_t>(h.height);
        const uint32_t covered =
            rowCopy ? rowMaskBytes(width, height) : plainMaskBytes(width, height);

        // The mask: well formed when its field fits, unpacks, and covers the
        // frame.
        record.mask = v.maskBuffer;
        bool maskGood = false;
        uint32_t maskBytes = 0;
        if (maskField & kPackedMaskBit) {
            record.maskForm = FieldForm::Packed;
            const uint16_t blockLength = maskField & kMaskLengthBits;
            record.maskLength = blockLength;
            const uint8_t* block = nullptr;
            const FieldOutcome got =
                field({RecordField::PackedChangeMask, blockLength, v.packedMaskBuffer, v.maskSize,
                       maskFieldOffset, FieldUse::InPlace},
                      &block);
            if (got == FieldOutcome::FileEnds) return false;
            maskGood = got == FieldOutcome::Read &&
                       unpack(block, blockLength, v.maskBuffer, v.maskSize,
                              RecordField::PackedChangeMask, maskFieldOffset + 2, &maskBytes);
        } else {
            record.maskForm = FieldForm::Raw;
            record.maskLength = maskField;
            const FieldOutcome got = field({RecordField::ChangeMask, maskField, v.maskBuffer,
                                            v.maskSize, maskFieldOffset, FieldUse::InPlaceKept},
                                           &record.mask);
            if (got == FieldOutcome::FileEnds) return false;
            maskGood = got == FieldOutcome::Read;
            maskBytes = maskField;
        }
        if (maskGood && maskBytes < covered) {
            note(RecordFault::MaskTooShort,
                 record.maskForm == FieldForm::Packed ? RecordField::PackedChangeMask
                                                      : RecordField::ChangeMask,
                 maskFieldOffset, maskBytes, covered);
            maskGood = false;
        }
        if (rowCopy && width % 8 != 0)
            note(RecordFault::NarrowRowCopy, RecordField::RowCopyMaskField, maskFieldOffset, width);

        // The change bytes: well formed when their field fits and unpacks.
        const uint32_t changeFieldOffset = streamPosition();
        uint16_t changeField = 0;
        if (!readWord(&changeField, RecordField::ChangeByteField)) return false;
        record.changes = v.changeBuffer;
        bool changesGood = true;
        if (changeField == kPackedChangeBytes) {
            record.changeForm = FieldForm::Packed;
            const uint32_t lengthOffset = streamPosition();
            uint16_t blockLength = 0;
            if (!readWord(&blockLength, RecordField::PackedChangeLength)) return false;
            record.changeLength = blockLength;
            const uint8_t* block = nullptr;
            const FieldOutcome got =
                field({RecordField::PackedChangeBytes, blockLength, v.packedChangeBuffer,
                       v.frameSize, lengthOffset, FieldUse::InPlace},
                      &block);
            if (got == FieldOutcome::FileEnds) return false;
            changesGood =
                got == FieldOutcome::Read &&
                unpack(block, blockLength, v.changeBuffer, v.frameSize,
                       RecordField::PackedChangeBytes, lengthOffset + 2, &record.changeCount);
        } else if (changeField != kNoChangeBytes) {
            record.changeForm = FieldForm::Raw;
            record.changeLength = changeField;
            // Remapped change bytes are written, so they are read into their
            // buffer.
            const FieldOutcome got =
                field({RecordField::ChangeBytes, changeField, v.changeBuffer, v.frameSize,
                       changeFieldOffset, v.colorMapOn ? FieldUse::Copied : FieldUse::InPlaceKept},
                      &record.changes);
            if (got == FieldOutcome::FileEnds) return false;
            changesGood = got == FieldOutcome::Read;
            if (changesGood) record.changeCount = changeField;
        }

        // The set bits of the mask ask for one change byte each.
        if (maskGood) {
            record.changedPixels = countMaskBits(record.mask, covered);
            if (changesGood && record.changedPixels > record.changeCount)
                note(RecordFault::TooFewChangeBytes,
                     record.changeForm == FieldForm::Packed ? RecordField::PackedChangeBytes
                                                            : RecordField::ChangeBytes,
                     changeFieldOffset, record.changeCount, 0, 0, record.changedPixels);
        }
        return true;
    }

    // The sound part is read whether or not a driver plays it, and also for
    // a refused picture part, so that the sound step has this frame's block.
    bool soundPart() {
        SoundState& sound = soundState;
        const VideoHeader& h = videoState.header;
        if (!hasSound(h.soundMode)) return true;
        if (sound.packedBlock == nullptr) {
            uint8_t* samples = currentPlayBuffer();
            if (!readBytes(samples, h.soundLength, RecordField::RawSoundBlock)) return false;
            record.soundBlock = samples;
            record.soundBlockLength = h.soundLength;
            return true;
        }
        const uint32_t lengthOffset = streamPosition();
        uint16_t blockLength = 0;
        if (!readWord(&blockLength, RecordField::SoundLength)) return false;
        if (blockLength > 2u * h.soundLength) {
            note(RecordFault::DoesNotFit, RecordField::PackedSoundBlock, lengthOffset, blockLength,
                 2u * h.soundLength);
            return skip(blockLength, RecordField::PackedSoundBlock);
        }
        if (!readBytes(sound.packedBlock, blockLength, RecordField::PackedSoundBlock)) return false;
        sound.packedBlockLength = blockLength;
        record.soundBlockRead = true;
        record.soundBlock = sound.packedBlock;
        record.soundBlockLength = blockLength;
        return true;
    }

    bool picturePart() {
        const VideoHeader& h = videoState.header;
        uint16_t kind = 0;
        if (!readWord(&kind, RecordField::KindWord)) return false;
        if (kind == kNoChangeWord) {
            record.kind = RecordKind::NoChange;
            return true;
        }
        bool rowCopy = false;
        uint32_t maskFieldOffset = record.start;
        if (kind == kRowCopyWord) {
            rowCopy = true;
            maskFieldOffset = streamPosition();
            if (!readWord(&kind, RecordField::RowCopyMaskField)) return false;
        }
        // After the row-copy word even 0 is a mask field: only the first
        // word of a record can say "no change".
        if (kind == kKeyFrameWord) return keyFrame(static_cast<uint16_t>(h.width * h.height));
        return changeFrame(kind, maskFieldOffset, rowCopy);
    }
};

}  // namespace

bool readRecord(RecordRead* record) {
    *record = RecordRead{};
    record->start = streamPosition();
    Reader reader{*record, {}, 0};
    if (reader.picturePart()) {
        record->pictureRead = true;
        record->pictureEnd = streamPosition();
        reader.soundPart();
    }
    if (!record->cut) record->end = streamPosition();
    return !record->refused;
}

}  // namespace zoe
