/*
 * Assembles video files and background pictures as byte vectors, from the smallest parts up.
 * Change masks are computed from two pictures, then encoded behind their length words; a picture
 * part joined with a sound part makes one record, and the file builder puts header and palette in
 * front of the records. Packed blocks come from packRuns in the video code. Limits of the 16-bit
 * fields are held by asserts, which vanish when NDEBUG is defined.
 */
#include "tests/support/ztr_writer.h"

#include <cassert>

#include "video/format.h"
#include "video/runs.h"

namespace zoe::fixture {

namespace {

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

VideoHeader makeHeader(int16_t width, int16_t height, int16_t colorCount, uint8_t soundMode,
                       uint16_t soundLength, uint16_t soundRate, uint8_t transparentColor) {
    VideoHeader header;
    header.width = width;
    header.height = height;
    header.colorCount = colorCount;
    header.soundMode = soundMode;
    header.soundLength = soundLength;
    header.soundRate = soundRate;
    header.transparentColor = transparentColor;
    return header;
}

Bytes videoFile(VideoHeader header, const Bytes& palette, const std::vector<Bytes>& records) {
    // A count already set is kept, so a test can give a header that disagrees with its records.
    if (header.frameCount == 0) header.frameCount = static_cast<int16_t>(records.size());
    Bytes out(kHeaderBytes);
    formatHeader(header, out.data());
    append(out, palette);
    for (const Bytes& record : records) append(out, record);
    return out;
}

Bytes packed(const Bytes& input) {
    assert(!input.empty() && input.size() <= 65535);
    // packRuns writes through a bare pointer, so the buffer is first given its upper bound and
    // then cut to the size returned.
    Bytes out(packedBound(static_cast<uint32_t>(input.size())));
    const uint32_t size = packRuns(input.data(), static_cast<uint16_t>(input.size()), out.data());
    out.resize(size);
    return out;
}

Bytes noChangePart() {
    Bytes out;
    appendWord(out, kNoChangeWord);
    return out;
}

Bytes keyFramePart(const Bytes& pixels, bool afterRowCopyWord) {
    Bytes out;
    if (afterRowCopyWord) appendWord(out, kRowCopyWord);
    appendWord(out, kKeyFrameWord);
    const Bytes block = packed(pixels);
    appendWord(out, static_cast<uint16_t>(block.size()));
    append(out, block);
    return out;
}

Change plainChange(const Bytes& before, const Bytes& after) {
    assert(before.size() == after.size());
    Change change;
    // Only whole groups of eight are compared: 20 pixels give 2 mask bytes, and a difference in
    // pixels 16 to 19 is dropped.
    const size_t maskBytes = after.size() / 8;
    change.mask.assign(maskBytes, 0);
    for (size_t i = 0; i < maskBytes * 8; ++i) {
        if (after[i] != before[i]) {
            // Pixel 10 sets bit 0x20 of mask byte 1 (0x80 >> 2); its new value is appended in the
            // same pass, so the values stand in the order of the mask bits.
            change.mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            change.changes.push_back(after[i]);
        }
    }
    return change;
}

Change rowCopyChange(const Bytes& before, const Bytes& after, uint16_t width) {
    assert(before.size() == after.size() && width % 8 == 0 && after.size() % width == 0);
    Change change;
    change.mask.assign(after.size() / 8, 0);
    for (size_t i = 0; i < after.size(); ++i) {
        // At width 16, pixel 20 is compared with pixel 4 of `after`, not of `before`, because a
        // row copied down is already the new one.
        const uint8_t reference = i < width ? before[i] : after[i - width];
        if (after[i] != reference) {
            change.mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            change.changes.push_back(after[i]);
        }
    }
    return change;
}

Bytes changePart(const Change& change, MaskForm maskForm, ChangeForm changeForm, bool rowCopy) {
    Bytes out;
    if (rowCopy) appendWord(out, kRowCopyWord);
    if (maskForm == MaskForm::Packed) {
        const Bytes block = packed(change.mask);
        assert(block.size() <= kMaskLengthBits);
        // The top bit marks a packed mask, so the block's length has to fit the bits below it.
        appendWord(out, static_cast<uint16_t>(kPackedMaskBit | block.size()));
        append(out, block);
    } else {
        // A raw mask field of 0, 1 or 2 would read as another kind of record.
        assert(change.mask.size() > 2 && change.mask.size() < kPackedMaskBit);
        appendWord(out, static_cast<uint16_t>(change.mask.size()));
        append(out, change.mask);
    }
    switch (changeForm) {
        case ChangeForm::Absent: appendWord(out, kNoChangeBytes); break;
        case ChangeForm::Packed: {
            const Bytes block = packed(change.changes);
            appendWord(out, kPackedChangeBytes);
            appendWord(out, static_cast<uint16_t>(block.size()));
            append(out, block);
            break;
        }
        case ChangeForm::Raw:
            // The data field doubles as a marker: zero means no change bytes and
            // kPackedChangeBytes means a packed block, so neither can be a raw count.
            assert(!change.changes.empty() && change.changes.size() < kPackedChangeBytes);
            appendWord(out, static_cast<uint16_t>(change.changes.size()));
            append(out, change.changes);
            break;
    }
    return out;
}

Bytes rawSoundPart(const Bytes& samples) { return samples; }

Bytes packedSoundPart(const Bytes& block) {
    Bytes out;
    appendWord(out, static_cast<uint16_t>(block.size()));
    append(out, block);
    return out;
}

// Emits the first sample, then 0x40 | count for repeats and 0x80 | value / 2 for literals. {5, 5,
// 7, 6} becomes 05 41 83 41: one repeat of 5, the literal 6 standing for 7, and one repeat of 6.
Bytes packSound(const Bytes& samples) {
    Bytes out;
    if (samples.empty()) return out;
    uint8_t current = samples[0];
    out.push_back(current);
    size_t i = 1;
    while (i < samples.size()) {
        const uint8_t wanted = static_cast<uint8_t>(samples[i] & 0xFE);
        // A sample that rounds down to the current one counts as a repeat, so after a literal 6 a
        // 7 needs no literal of its own.
        if (samples[i] == current || wanted == current) {
            size_t n = 0;
            // The count has six bits, so 64 repeats are written as 7F 41.
            while (i < samples.size() && n < 63 &&
                   (samples[i] == current || static_cast<uint8_t>(samples[i] & 0xFE) == current)) {
                ++n;
                ++i;
            }
            out.push_back(static_cast<uint8_t>(0x40 | n));
            continue;
        }
        current = wanted;
        out.push_back(static_cast<uint8_t>(0x80 | (wanted >> 1)));
        ++i;
    }
    return out;
}

Bytes pictureFile(uint16_t width, uint16_t height, const Bytes& pixels) {
    Bytes out;
    appendWord(out, width);
    appendWord(out, height);
    append(out, pixels);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append(out, part);
    return out;
}

}  // namespace zoe::fixture
