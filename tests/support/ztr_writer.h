// Builds ".ZTR" video files, record by record, for tests and tools: key
// frames, plain and row-copy change frames with raw or packed masks and raw,
// packed or absent change bytes, no-change records, raw and packed sound
// parts; and the "TV" background files.
//
// A record is its picture part followed by its sound part (none when the
// header's soundMode is 0): concatenate the parts built here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "video/format.h"

namespace zoe::fixture {

using Bytes = std::vector<uint8_t>;

// A header with the given sizes; everything else zero.
VideoHeader makeHeader(int16_t width, int16_t height, int16_t colorCount, uint8_t soundMode = 0,
                       uint16_t soundLength = 0, uint16_t soundRate = 0,
                       uint8_t transparentColor = 0);

// The whole file: the header (frameCount taken from the number of records
// when the header's is 0), the palette bytes as given, then the records.
Bytes videoFile(VideoHeader header, const Bytes& palette, const std::vector<Bytes>& records);

// A PackedBlock of `input` (1 to 65535 bytes) by the writer rules.
Bytes packed(const Bytes& input);

// --- Picture parts -------------------------------------------------------------
Bytes noChangePart();
// Kind 1, N, the packed pixels. With `afterRowCopyWord` the record starts
// with the kind word 2, then 1.
Bytes keyFramePart(const Bytes& pixels, bool afterRowCopyWord = false);

struct Change {
    Bytes mask;     // one bit per pixel, bit 7 the leftmost of eight
    Bytes changes;  // the new values of the pixels whose bits are set
};
// The plain kind taking `before` to `after`: (pixels / 8) mask bytes over the
// pixels as one run; the last pixels / 8 remainder pixels are not covered.
Change plainChange(const Bytes& before, const Bytes& after);
// The row-copy kind: row 0 against `before`, every further row against the
// row above it in `after`. `width` is a multiple of 8.
Change rowCopyChange(const Bytes& before, const Bytes& after, uint16_t width);

enum class MaskForm { Raw, Packed };
enum class ChangeForm { Raw, Packed, Absent };
// The mask field (bit 15 set when packed), the mask bytes, the data field
// and the change bytes; ChangeForm::Absent writes D = 0 whatever `changes`
// holds. `rowCopy` puts the kind word 2 in front. A raw mask needs more than
// 2 bytes (a mask field of 0, 1 or 2 reads as another kind of record) and raw
// change bytes 1 to 65534 of them; use the packed forms otherwise.
Bytes changePart(const Change& change, MaskForm maskForm, ChangeForm changeForm,
                 bool rowCopy = false);

// --- Sound parts ---------------------------------------------------------------
// soundMode other than 0 and 2: the samples as they are (soundLength of them).
Bytes rawSoundPart(const Bytes& samples);
// soundMode 2: the 16-bit length S, then the packed sound block.
Bytes packedSoundPart(const Bytes& block);
// A packed sound block for `samples`: the first sample as it is, then repeats
// of the current sample and literals (a literal holds even values only, so an
// odd sample after the first comes out one lower).
Bytes packSound(const Bytes& samples);

// --- Background files --------------------------------------------------------------
// A Picture: 16-bit width, 16-bit height, then the pixels (the ".BLT" file).
Bytes pictureFile(uint16_t width, uint16_t height, const Bytes& pixels);

// Concatenation, for building records from parts.
Bytes join(std::initializer_list<Bytes> parts);

}  // namespace zoe::fixture
