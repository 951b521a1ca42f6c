#include "coding.h"

#include <algorithm>
#include <cstring>

#include "base/view.h"
#include "sound.h"
#include "sound/sounddecode.h"
#include "video/format.h"
#include "video/runs.h"

namespace zoe::zoemak {

BufferLimits bufferLimits(uint16_t width, uint16_t height) {
    BufferLimits limits;
    limits.frameSize = zoe::frameBufferSize(width, height);
    limits.maskSize = zoe::maskBufferSize(limits.frameSize);
    return limits;
}

void startCoder(FrameCoder& coder, uint16_t width, uint16_t height, uint8_t transparentColor) {
    coder.width = width;
    coder.height = height;
    coder.limits = bufferLimits(width, height);
    coder.fillKnown = width > zoe::kWidestInBackground;
    const uint8_t fill = transparentColor != 0 ? 255 : 0;
    coder.previous.assign(static_cast<size_t>(width) * height, fill);
    // An unknown fill counts as moved everywhere in row 0.
    coder.rowZeroMoved.assign(width, coder.fillKnown ? 0 : 1);
    coder.records = 0;
}

namespace {

void appendWord(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> pack(const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> block(zoe::packedBound(static_cast<uint32_t>(length)));
    block.resize(zoe::packRuns(bytes, static_cast<uint16_t>(length), block.data()));
    return block;
}

// The mask field, the mask, the data field and the change bytes, each
// mask and byte run raw or packed, whichever is smaller and fits.
bool appendMaskAndChanges(const BufferLimits& limits, const std::vector<uint8_t>& mask,
                          const std::vector<uint8_t>& changes, std::vector<uint8_t>& out) {
    // A raw mask of 0, 1 or 2 bytes would read as another kind word.
    const bool rawMaskFits = mask.size() > 2 && mask.size() <= limits.maskSize;
    const std::vector<uint8_t> packedMask = pack(mask.data(), mask.size());
    const bool packedMaskFits =
        packedMask.size() <= limits.maskSize && packedMask.size() <= zoe::kMaskLengthBits;
    if (!rawMaskFits && !packedMaskFits) return false;
    const bool maskPacked = !rawMaskFits || (packedMaskFits && packedMask.size() < mask.size());

    std::vector<uint8_t> packedChanges;
    bool changesPacked = false;
    if (!changes.empty()) {
        const bool rawFits =
            changes.size() <= limits.frameSize && changes.size() != zoe::kPackedChangeBytes;
        packedChanges = pack(changes.data(), changes.size());
        const bool packedFits = packedChanges.size() <= limits.frameSize;
        if (!rawFits && !packedFits) return false;
        changesPacked = !rawFits || (packedFits && packedChanges.size() + 2 < changes.size());
    }

    if (maskPacked) {
        appendWord(out, zoe::kPackedMaskBit | static_cast<uint32_t>(packedMask.size()));
        out.insert(out.end(), packedMask.begin(), packedMask.end());
    } else {
        appendWord(out, static_cast<uint32_t>(mask.size()));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    if (changes.empty()) {
        appendWord(out, zoe::kNoChangeBytes);
    } else if (changesPacked) {
        appendWord(out, zoe::kPackedChangeBytes);
        appendWord(out, static_cast<uint32_t>(packedChanges.size()));
        out.insert(out.end(), packedChanges.begin(), packedChanges.end());
    } else {
        appendWord(out, static_cast<uint32_t>(changes.size()));
        out.insert(out.end(), changes.begin(), changes.end());
    }
    return true;
}

// Sets bit (7 - i % 8) of mask byte i / 8 for pixel i and takes its value.
inline void markPixel(std::vector<uint8_t>& mask, std::vector<uint8_t>& changes, size_t i,
                      uint8_t value) {
    mask[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7));
    changes.push_back(value);
}

}  // namespace

bool codeRecordAs(const FrameCoder& coder, const uint8_t* picture, RecordKind kind,
                  std::vector<uint8_t>& out) {
    const size_t width = coder.width;
    const size_t pixels = width * coder.height;
    const uint8_t* previous = coder.previous.data();
    switch (kind) {
        case RecordKind::NoChange:
            // Nothing is drawn for it, and the first record must draw the picture.
            if (coder.records == 0 || std::memcmp(picture, previous, pixels) != 0) return false;
            appendWord(out, zoe::kNoChangeWord);
            return true;

        case RecordKind::Key: {
            const std::vector<uint8_t> block = pack(picture, pixels);
            if (block.size() > coder.limits.frameSize) return false;
            appendWord(out, zoe::kKeyFrameWord);
            appendWord(out, static_cast<uint32_t>(block.size()));
            out.insert(out.end(), block.begin(), block.end());
            return true;
        }

        case RecordKind::Change: {
            // The plain kind covers (width * height) / 8 mask bytes as one run of
            // pixels; the pixels past them can only be set by a key frame. On the
            // direct path it changes the screen and on the others the frame
            // buffer, both of which hold the previous picture here.
            const size_t covered = pixels / 8 * 8;
            const bool known = coder.records != 0 || coder.fillKnown;
            if (!known && covered != pixels) return false;
            if (std::memcmp(picture + covered, previous + covered, pixels - covered) != 0)
                return false;
            std::vector<uint8_t> mask(covered / 8, 0);
            std::vector<uint8_t> changes;
            for (size_t i = 0; i < covered; ++i)
                if (!known || picture[i] != previous[i]) markPixel(mask, changes, i, picture[i]);
            std::vector<uint8_t> body;
            if (!appendMaskAndChanges(coder.limits, mask, changes, body)) return false;
            out.insert(out.end(), body.begin(), body.end());
            return true;
        }

        case RecordKind::RowCopy: {
            // Every row starts as a copy of the new row above it; row 0 starts
            // from the frame buffer, which at natural size may still hold an
            // older row 0 than the screen.
            if (width % 8 != 0) return false;
            std::vector<uint8_t> mask(pixels / 8, 0);
            std::vector<uint8_t> changes;
            for (size_t x = 0; x < width; ++x)
                if (picture[x] != previous[x] || coder.rowZeroMoved[x])
                    markPixel(mask, changes, x, picture[x]);
            for (size_t i = width; i < pixels; ++i)
                if (picture[i] != picture[i - width]) markPixel(mask, changes, i, picture[i]);
            std::vector<uint8_t> body;
            appendWord(body, zoe::kRowCopyWord);
            if (!appendMaskAndChanges(coder.limits, mask, changes, body)) return false;
            out.insert(out.end(), body.begin(), body.end());
            return true;
        }
    }
    return false;
}

void advanceCoder(FrameCoder& coder, const uint8_t* picture, RecordKind kind) {
    const size_t pixels = static_cast<size_t>(coder.width) * coder.height;
    // The first record of a pass, key frames and row-copy frames leave the
    // whole picture in the frame buffer on every path; so does a plain change
    // frame of a width that never takes the direct path. A plain change frame
    // that may be drawn directly leaves the frame buffer behind wherever it
    // changed something.
    const bool synced = coder.records == 0 || kind == RecordKind::Key ||
                        kind == RecordKind::RowCopy ||
                        (kind == RecordKind::Change && coder.width % 8 != 0);
    if (synced) {
        std::fill(coder.rowZeroMoved.begin(), coder.rowZeroMoved.end(), 0);
    } else if (kind == RecordKind::Change) {
        for (size_t x = 0; x < coder.width; ++x)
            if (picture[x] != coder.previous[x]) coder.rowZeroMoved[x] = 1;
    }
    std::memcpy(coder.previous.data(), picture, pixels);
    ++coder.records;
}

RecordKind codeRecord(FrameCoder& coder, uint8_t* picture, bool forceKey, std::vector<uint8_t>& out,
                      uint32_t* adjusted) {
    *adjusted = 0;
    std::vector<uint8_t> best, trial;
    RecordKind bestKind = RecordKind::Key;
    bool found = false;
    if (forceKey && codeRecordAs(coder, picture, RecordKind::Key, best)) {
        found = true;
    } else {
        for (RecordKind kind :
             {RecordKind::NoChange, RecordKind::Key, RecordKind::Change, RecordKind::RowCopy}) {
            trial.clear();
            if (!codeRecordAs(coder, picture, kind, trial)) continue;
            // On a tie the earlier kind wins: a key frame over a change frame.
            if (!found || trial.size() < best.size()) {
                best.swap(trial);
                bestKind = kind;
                found = true;
            }
            if (kind == RecordKind::NoChange) break;  // nothing is smaller
        }
    }
    const size_t pixels = static_cast<size_t>(coder.width) * coder.height;
    if (!found && (coder.records != 0 || coder.fillKnown)) {
        // Only the key frame could change the last pixels, and it does not fit:
        // those pixels keep their previous values, and a change frame, whose
        // raw form always fits, shows the rest.
        const size_t covered = pixels / 8 * 8;
        for (size_t i = covered; i < pixels; ++i)
            if (picture[i] != coder.previous[i]) {
                picture[i] = coder.previous[i];
                ++*adjusted;
            }
        bestKind = RecordKind::Change;
        found = codeRecordAs(coder, picture, RecordKind::Change, best);
    }
    if (!found) {
        // The first record of a narrow video, which must draw every pixel,
        // and a picture too noisy for its key frame: runs are made until it
        // fits, each saving a code byte or more.
        for (size_t stride = 127; !found && stride >= 8; stride /= 2) {
            for (size_t i = 0; i + 4 <= pixels; i += stride)
                for (size_t j = 1; j < 4; ++j)
                    if (picture[i + j] != picture[i]) {
                        picture[i + j] = picture[i];
                        ++*adjusted;
                    }
            best.clear();
            found = codeRecordAs(coder, picture, RecordKind::Key, best);
        }
        bestKind = RecordKind::Key;
    }
    out.insert(out.end(), best.begin(), best.end());
    advanceCoder(coder, picture, bestKind);
    return bestKind;
}

bool startVideoFile(VideoWriter& writer, const VideoPlan& plan, const SoundTrack& sound,
                    std::vector<uint8_t>& head, std::string& error) {
    writer = VideoWriter{};
    const uint32_t records = static_cast<uint32_t>(plan.recordPicture.size());
    // The header is checked by the player's own limits; what breaks them is
    // said in the terms of what zoemak was given, in the order: the picture's
    // size, the record count, the palette, the sound. Counts no header field
    // can hold are made the nearest that is still outside the limits.
    zoe::VideoHeader header;
    std::memcpy(header.reserved1, "ZOEMAK", 6);
    header.soundMode = sound.mode;
    header.soundRate = sound.mode != 0 ? sound.rate : 0;
    header.soundLength = sound.mode != 0 ? sound.length : 0;
    header.transparentColor = plan.transparentColor;
    header.frameCount = static_cast<int16_t>(std::min<uint32_t>(records, zoe::kMostFrames));
    header.width = static_cast<int16_t>(std::min<uint16_t>(plan.width, zoe::kMostWidth + 1));
    header.height = static_cast<int16_t>(std::min<uint16_t>(plan.height, zoe::kMostHeight + 1));
    header.colorCount = static_cast<int16_t>(
        std::min<size_t>(plan.palette.size() / zoe::kPaletteEntryBytes, zoe::kMostColors + 1));
    const zoe::HeaderProblem limit = zoe::findHeaderProblem(header);
    if (limit.found && (limit.offset == zoe::kWidthOffset || limit.offset == zoe::kHeightOffset)) {
        error = "the picture is " + std::to_string(plan.width) + " x " +
                std::to_string(plan.height) +
                "; it must be 1 to 320 wide, 1 to 200 high and at least 8 pixels";
        return false;
    }
    if (records < 1 || records > static_cast<uint32_t>(zoe::kMostFrames)) {
        error = "the video has " + std::to_string(records) +
                " records; a file holds 1 to 32767 (shorten the video or lower --fps)";
        return false;
    }
    if (plan.palette.size() % zoe::kPaletteEntryBytes != 0 ||
        plan.palette.size() > zoe::kPaletteEntryBytes * zoe::kMostColors) {
        error = "the palette must hold at most 256 colours";
        return false;
    }
    if (limit.found && limit.offset == zoe::kSoundLengthOffset) {
        const uint32_t most = sound.mode == zoe::kPackedSound ? zoe::kMostPackedSoundLength
                                                              : zoe::kMostRawSoundLength;
        error = "the sound has " + std::to_string(sound.length) +
                " samples per frame; the player takes 1 to " + std::to_string(most) +
                " (raise --fps or lower --rate)";
        return false;
    }
    if (limit.found) {
        error = std::string("the header is outside the player's limits: ") + limit.reason;
        return false;
    }
    if (sound.mode != 0 && sound.rate < 1) {
        error = "the sound rate must be at least 1";
        return false;
    }

    head.assign(zoe::kHeaderBytes, 0);
    zoe::formatHeader(header, head.data());
    head.insert(head.end(), plan.palette.begin(), plan.palette.end());

    startCoder(writer.coder, plan.width, plan.height, plan.transparentColor);
    writer.sound = &sound;
    writer.records = records;
    writer.keyInterval = plan.keyInterval;
    return true;
}

bool addRecord(VideoWriter& writer, uint8_t* picture, const uint8_t* block, uint8_t* played,
               std::vector<uint8_t>& out, std::string& error) {
    const uint32_t k = writer.next;
    if (k >= writer.records) {
        error = "the file already holds all its records";
        return false;
    }
    CodingStats& stats = writer.stats;
    const SoundTrack& sound = *writer.sound;
    const size_t before = out.size();
    const bool forceKey =
        writer.keyInterval != 0 && (k == 0 || writer.sinceKey + 1 >= writer.keyInterval);
    uint32_t adjusted = 0;
    const RecordKind kind = codeRecord(writer.coder, picture, forceKey, out, &adjusted);
    writer.sinceKey = kind == RecordKind::Key ? 0 : writer.sinceKey + 1;
    ++stats.kinds[static_cast<int>(kind)];
    if (adjusted != 0) {
        ++stats.adjustedRecords;
        stats.adjustedPixels += adjusted;
    }
    stats.pictureBytes += out.size() - before;

    if (sound.mode != 0) {
        const size_t soundStart = out.size();
        if (sound.mode == 2) {
            const std::vector<uint8_t> packed = packSoundBlock(block, sound.length);
            if (packed.size() > 2u * sound.length) {
                error = "a packed sound block outgrew the player's buffer";
                return false;
            }
            appendWord(out, static_cast<uint32_t>(packed.size()));
            out.insert(out.end(), packed.begin(), packed.end());
            zoe::decodeSoundBlock(packed.data(), static_cast<uint32_t>(packed.size()), played,
                                  sound.length);
            addSnrSums(block, played, sound.length, &stats.soundSignal, &stats.soundNoise);
        } else {
            out.insert(out.end(), block, block + sound.length);
            std::memcpy(played, block, sound.length);
        }
        stats.soundBytes += out.size() - soundStart;
    }
    ++writer.next;
    return true;
}

bool buildVideoFile(VideoPlan& plan, const SoundTrack& sound, std::vector<uint8_t>& file,
                    CodingStats& stats, std::string& error,
                    const std::function<void(uint32_t done, uint32_t total)>& progress) {
    stats = CodingStats{};
    VideoWriter writer;
    if (!startVideoFile(writer, plan, sound, file, error)) return false;
    const size_t pixels = static_cast<size_t>(plan.width) * plan.height;
    for (uint32_t index : plan.recordPicture) {
        if (index >= plan.pictures.size() || plan.pictures[index].size() != pixels) {
            error = "a record names a missing picture";
            return false;
        }
    }
    if (sound.mode != 0 &&
        sound.samples.size() != static_cast<size_t>(sound.length) * writer.records) {
        error = "the sound does not hold one block per record";
        return false;
    }
    if (sound.mode != 0) writer.stats.playedSound.resize(sound.samples.size());
    for (uint32_t k = 0; k < writer.records; ++k) {
        const size_t at = static_cast<size_t>(k) * sound.length;
        if (!addRecord(writer, plan.pictures[plan.recordPicture[k]].data(),
                       sound.mode != 0 ? sound.samples.data() + at : nullptr,
                       sound.mode != 0 ? writer.stats.playedSound.data() + at : nullptr, file,
                       error))
            return false;
        if (progress) progress(k + 1, writer.records);
    }
    stats = std::move(writer.stats);
    return true;
}

}  // namespace zoe::zoemak
