/*
 * Walks a video file record by record with the player's own open and reader, and turns each fault
 * they report into a message with a file offset. The two opening entry points first reset the
 * player, then share one routine that opens the file, loops over the frames and gathers records
 * and problems in a Walk. The player's state is global, so the header, size and stream position
 * are copied out of it as the walk goes. Faults end up as entries in the result and are not
 * thrown, and a file too large for the player bypasses the open entirely.
 */
#include "walk.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/run.h"
#include "platform/headless/headless.h"
#include "sound/sounddecode.h"
#include "stream/videostream.h"
#include "video/format.h"
#include "video/record.h"
#include "video/videostate.h"

namespace zoe::ztr {

namespace {

// The text is cut at 255 characters, which the messages here stay below. The arguments go through
// C varargs, so each must match its conversion exactly; that is why 64-bit values are cast to
// unsigned long long for %llu.
std::string format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// The name of a field in messages.
const char* fieldName(RecordField field) {
    switch (field) {
        case RecordField::KindWord: return "kind word";
        case RecordField::RowCopyMaskField: return "row-copy mask field";
        case RecordField::KeyFrameLength: return "key frame length";
        case RecordField::KeyFrameBlock: return "key frame block";
        case RecordField::ChangeMask: return "change mask";
        case RecordField::PackedChangeMask: return "packed change mask";
        case RecordField::ChangeByteField: return "change-byte field";
        case RecordField::PackedChangeLength: return "packed change-byte length";
        case RecordField::PackedChangeBytes: return "packed change bytes";
        case RecordField::ChangeBytes: return "change bytes";
        case RecordField::SoundLength: return "sound block length";
        case RecordField::PackedSoundBlock: return "packed sound block";
        case RecordField::RawSoundBlock: return "raw sound block";
    }
    return "field";
}

// The buffer a field is read into.
const char* bufferName(RecordField field) {
    switch (field) {
        case RecordField::KeyFrameBlock: return "frame buffer";
        case RecordField::PackedChangeMask: return "packed mask buffer";
        case RecordField::ChangeMask: return "mask buffer";
        case RecordField::PackedChangeBytes: return "packed change buffer";
        case RecordField::ChangeBytes: return "change buffer";
        case RecordField::PackedSoundBlock: return "packed sound buffer";
        default: return "buffer";
    }
}

// What a packed block unpacks into.
const char* unpackedName(RecordField field) {
    switch (field) {
        case RecordField::KeyFrameBlock: return "key frame picture";
        case RecordField::PackedChangeMask: return "change mask";
        default: return "change bytes";
    }
}

// A problem the record reader found, in words.
std::string describe(const RecordProblem& p, RecordKind kind, uint64_t fileSize) {
    // The members of the problem change meaning with the fault: `length` is a byte count in most
    // cases but the picture width for NarrowRowCopy, and `room` is a buffer size in one case and
    // the mask bytes a frame covers in another.
    switch (p.fault) {
        case RecordFault::FileEnds:
            // With a 1000-byte file and a 64-byte field starting at 990, this says the file ends
            // 10 bytes into the 64-byte field. The subtraction is unsigned, so the field must
            // start no later than the end of the file.
            return format("record cut short: the file ends %llu bytes into the %llu-byte %s",
                          static_cast<unsigned long long>(fileSize - p.offset),
                          static_cast<unsigned long long>(p.length), fieldName(p.field));
        case RecordFault::DoesNotFit:
            return format("%s of %u bytes does not fit the %u-byte %s", fieldName(p.field),
                          p.length, p.room, bufferName(p.field));
        case RecordFault::NoWholeHead:
            return format("packed %s of %u bytes has no whole 4-byte head", unpackedName(p.field),
                          p.length);
        case RecordFault::DeclaresTooMuch:
            return format("packed %s declares %u bytes, more than the %u it goes into",
                          unpackedName(p.field), p.declared, p.room);
        case RecordFault::CodesMismatch:
            return format("packed %s declares %u bytes but its codes make %u within its %u bytes",
                          unpackedName(p.field), p.declared, p.made, p.length);
        case RecordFault::MaskTooShort:
            return format("change mask holds %u bytes, a %s frame of this size covers %u", p.length,
                          kind == RecordKind::RowCopy ? "row-copy" : "change", p.room);
        case RecordFault::TooFewChangeBytes:
            return format("change mask asks for %u change bytes, the record holds %u", p.made,
                          p.length);
        case RecordFault::NarrowRowCopy:
            return format(
                "row-copy frame on a picture %u wide, not a multiple of 8: the player leaves the "
                "picture as it was",
                p.length);
    }
    return "unreadable record";
}

// The packed sound block the reader just read, decoded as the sound step
// will: what is worth saying about how its codes end. The player plays every
// such block: the decoder holds the last sample to the end of the block.
void checkSoundBlock(Walk& walk, int32_t frame, const RecordRead& read,
                     std::vector<uint8_t>& samples) {
    // The sound part starts where the picture part ends, with a 2-byte length word; the block
    // itself follows that word.
    const uint32_t blockOffset = read.pictureEnd + 2;
    const uint16_t length = read.soundBlockLength;
    const uint16_t count = walk.header.soundLength;
    // The decoder writes into `samples`, which must have room for `count` bytes. The caller sizes
    // it from the same soundLength.
    const SoundBlockDecoded how = decodeSoundBlock(read.soundBlock, length, samples.data(), count);
    // At most one message comes out per block. The first two endings count as errors, yet
    // `refuses` keeps its default of false because the record is still played. Left-over bytes are
    // only a warning, placed at the first unused byte: a 100-byte block whose codes use 97 is
    // reported 97 bytes into the block, with 3 unused.
    if (how.end == SoundBlockEnd::PassesCount)
        walk.problems.push_back(
            Problem{frame, blockOffset, false,
                    format("packed sound block: a code after sample %u passes the %u "
                           "samples of a frame",
                           how.samples, count)});
    else if (how.end == SoundBlockEnd::BytesRunOut)
        walk.problems.push_back(
            Problem{frame, blockOffset, false,
                    format("packed sound block of %u bytes makes only %u of the %u "
                           "samples of a frame",
                           length, how.samples, count)});
    else if (how.bytesUsed < length)
        walk.problems.push_back(Problem{
            frame, blockOffset + how.bytesUsed, true,
            format("packed sound block: %u unused bytes after its codes", length - how.bytesUsed)});
}

void headerProblem(Walk& walk, uint64_t offset, std::string message) {
    walk.problems.push_back(Problem{kNoFrame, offset, false, std::move(message)});
}

// Why the player's open refused a file whose 24 header bytes are there.
void openProblem(Walk& walk) {
    const VideoState& v = videoState;
    // This branch must return before walk.header is looked at: when the file itself could not be
    // opened, the walk has not copied a header yet.
    if (v.openFailure != OpenFailure::Content) {
        headerProblem(
            walk, 0,
            std::string("the player cannot open it: ") + (v.openFailure == OpenFailure::Memory
                                                              ? "too little memory for its buffers"
                                                              : v.openProblem));
        return;
    }
    const VideoHeader& h = walk.header;
    // The limits are checked again here to learn which one failed. When none did, the palette is
    // taken as the cause, and the message below says so.
    const HeaderProblem limit = findHeaderProblem(h);
    if (limit.found) {
        headerProblem(walk, limit.offset, limit.reason);
        return;
    }
    // The palette starts right after the header, hence the offset. The subtraction cannot wrap,
    // since files shorter than the header are turned away before this is called.
    headerProblem(
        walk, kHeaderBytes,
        format("the palette of %d colours needs %u bytes, the file holds %llu after the header",
               h.colorCount, kPaletteEntryBytes * h.colorCount,
               static_cast<unsigned long long>(walk.fileSize - kHeaderBytes)));
}

// Opens `name` with the player's own open and reads every record with the
// player's record reader. The machine is fresh and has no expanded memory,
// so the file is read through the read-ahead buffer and only a buffer's
// worth of it is held at a time.
Walk walkOpened(const char* name, const WalkProgress& progress) {
    Walk walk;
    const uint16_t frames = openVideo(name);
    const VideoState& v = videoState;
    // A frame count of 0 means the open failed. This kind of failure is handled first because it
    // leaves no usable file size for the checks that follow.
    if (frames == 0 && v.openFailure == OpenFailure::File) {
        walk.fileNotOpened = true;
        openProblem(walk);
        return walk;
    }
    const uint64_t size = videoStream.fileSize;  // taken by the open, also when it failed
    walk.fileSize = size;
    if (size < kHeaderBytes) {
        headerProblem(walk, 0,
                      format("the file holds %llu bytes, fewer than the 24-byte header",
                             static_cast<unsigned long long>(size)));
        walk.endOffset = size;
        return walk;
    }
    walk.headerRead = true;
    walk.header = v.header;
    if (frames == 0) {
        openProblem(walk);
        walk.endOffset = kHeaderBytes;
        return walk;
    }
    walk.opens = true;
    if (hasSound(walk.header.soundMode) && walk.header.soundRate == 0)
        walk.problems.push_back(Problem{kNoFrame, kSoundRateOffset, true,
                                        "soundRate 0: the header gives the sound no rate"});
    walk.firstRecordOffset = v.firstRecordOffset;

    // One buffer serves every frame of the walk. It stays empty unless the sound is packed, as raw
    // sound needs no decoding.
    std::vector<uint8_t> samples(isPacked(walk.header.soundMode) ? walk.header.soundLength : 0);
    walk.records.reserve(frames);
    for (int32_t frame = 0; frame < frames; ++frame) {
        RecordRead read;
        // The reader takes no position: it continues from where the previous record ended, so
        // records have to be read in order with none left out.
        readRecord(&read);
        // The entry is added before the outcome is known, so a record that is cut short or refused
        // is still listed.
        walk.records.push_back(RecordInfo{});
        RecordInfo& record = walk.records.back();
        record.frame = frame;
        record.offset = read.start;
        record.kind = read.kind;
        record.mask = read.maskForm;
        record.bytes = read.changeForm;
        record.changedPixels = read.changedPixels;
        record.refused = read.refused;
        // Both counts stay 0 when the picture part was not read whole. For a record starting at
        // 1000 with its picture ending at 1500 and its sound at 1700, they are 500 and 200, and
        // the size is 700.
        if (read.pictureRead) {
            record.pictureBytes = read.pictureEnd - read.start;
            record.soundBytes = read.end - read.pictureEnd;
        }
        for (int k = 0; k < read.problemCount; ++k) {
            const RecordProblem& p = read.problems[k];
            // A narrow row-copy frame is the one fault that does not refuse the record. It becomes
            // a warning, and every other fault an error that refuses.
            const bool refuses = p.fault != RecordFault::NarrowRowCopy;
            walk.problems.push_back(
                Problem{frame, p.offset, !refuses, describe(p, read.kind, size), refuses});
        }
        if (read.soundBlockRead) checkSoundBlock(walk, frame, read, samples);
        // Nothing can follow a record that runs past the end of the file, so its size is whatever
        // was left from its start, and the loop stops.
        if (read.cut) {
            record.size = static_cast<uint32_t>(size - record.offset);
            walk.truncated = true;
            break;
        }
        record.size = read.end - read.start;
        // Progress is reported after every 256 records: a 600-frame file reports at 256 and 512,
        // with no final call at 600. An empty callback tests false and is skipped.
        if (progress && (frame & 255) == 255) progress(static_cast<uint32_t>(frame + 1), frames);
    }
    // The position has to be taken while the video is still open, before the close below.
    const uint32_t end = streamPosition();
    walk.endOffset = walk.truncated ? size : end;
    // Bytes left over are a warning only when all the records were read. With the last record
    // ending at 4900 in a 5000-byte file, it reports 100 bytes at offset 4900.
    if (!walk.truncated && end < size)
        walk.problems.push_back(
            Problem{kNoFrame, end, true,
                    format("%llu bytes after the last record, which the player never reads",
                           static_cast<unsigned long long>(size - end))});
    closeVideo();
    return walk;
}

// A machine as at power-on: nothing open, no expanded memory.
void freshMachine() {
    resetRun();
    headless::reset();
}

// The name the bytes of an in-memory walk are held under.
constexpr const char* kWalkedName = "WALKED.ZTR";

}  // namespace

Walk walkVideo(const uint8_t* bytes, size_t size, const WalkProgress& progress) {
    freshMachine();
    // The platform gets its own copy of the bytes, so the caller's buffer is left as it was. The
    // name is taken away again after the walk.
    headless::addFile(kWalkedName, std::vector<uint8_t>(bytes, bytes + size));
    Walk walk = walkOpened(kWalkedName, progress);
    headless::removeFile(kWalkedName);
    return walk;
}

Walk walkVideoFile(const std::string& path, const WalkProgress& progress) {
    freshMachine();
    return walkOpened(path.c_str(), progress);
}

// No open is attempted and the player is not reset: `opens` stays false and there are no records.
// `size` may be less than a whole header, in which case headerRead takes the parser's answer.
Walk walkOversizedVideo(const uint8_t* bytes, size_t size, uint64_t fileSize) {
    Walk walk;
    walk.fileSize = fileSize;
    headerProblem(walk, kLargestPlayableFile + 1,
                  format("the file holds %llu bytes, 4 GiB or more: the player takes a file's size "
                         "with a 32-bit seek to its end, finds none and refuses the file",
                         static_cast<unsigned long long>(fileSize)));
    walk.headerRead = parseHeader(bytes, size, &walk.header);
    walk.endOffset = 0;
    return walk;
}

// This counts more than refusals: a sound block with a bad ending is included although its record
// still plays.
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
    // Sound is tested first, so a mode without sound is "none" whatever the packed test would say.
    return !hasSound(soundMode) ? "none" : isPacked(soundMode) ? "packed" : "raw";
}

}  // namespace zoe::ztr
