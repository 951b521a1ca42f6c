/*
 * Replays a video with the player's own code on a headless platform and compares what it draws and
 * queues with what was intended, stopping at the first difference. verifyVideo takes bytes in
 * memory and verifyFile a file on disk; both end in playAndCompare, handing it callbacks that give
 * the expected picture and sound record by record. Player and platform state is global, so the
 * order matters: reset, register the file, set the graphics mode, then open, step and close once
 * per zoom.
 */
#include "verify.h"

#include <cstring>

#include "app/player.h"
#include "app/run.h"
#include "base/view.h"
#include "display/picture.h"
#include "display/scaler.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "video/videostate.h"

namespace zoe::zoemak {

namespace {

constexpr int kScreenWidth = 320;

// As the player places it, centred on the TV window or the screen.
void cornerAt(uint16_t width, uint16_t height, int16_t zoom, int16_t* x, int16_t* y) {
    // The placement works in signed 16-bit values, so a side above 32767 does not fit. The centre
    // depends on the width alone.
    const auto w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
    int16_t centerX = 0, centerY = 0;
    zoe::placementCenter(w, &centerX, &centerY);
    zoe::pictureCorner(w, h, zoom, centerX, centerY, x, y);
}

std::string where(uint32_t record, int16_t zoom) {
    return "record " + std::to_string(record) + " at zoom " + std::to_string(zoom);
}

}  // namespace

void naturalCorner(uint16_t width, uint16_t height, int16_t* x, int16_t* y) {
    cornerAt(width, height, zoe::kNaturalZoom, x, y);
}

namespace {

// `inMemory`: the file's bytes, served under `name` by the headless
// platform; null: `name` is a file on disk.
bool playAndCompare(const std::string& name, const std::vector<uint8_t>* inMemory,
                    uint16_t planWidth, uint16_t planHeight, uint32_t records,
                    const SoundTrack& sound, int16_t otherZoom, const IntendedPicture& intendedFor,
                    const IntendedSound& soundFor, std::string& error) {
    namespace hl = zoe::headless;
    // Widened before multiplying, as the product of two 16-bit sides can overflow int: 65535 x
    // 65535 is over 4 billion.
    const size_t width = planWidth, height = planHeight, pixels = width * height;
    zoe::resetRun();
    hl::reset();
    hl::setSoundDriver(sound.mode != 0);
    hl::collectQueuedBlocks();
    if (inMemory != nullptr) hl::addFile(name, *inMemory, true);
    zoe::setGraphicsMode();
    bool ok = true;
    // A picture in the player's own layout: width at byte 0, height at byte 2, pixels from
    // kPictureHead. The head is written once; each zoomed record fills in the pixels for
    // drawScaled.
    std::vector<uint8_t> expectedPicture(zoe::kPictureHead + pixels + zoe::kBufferPadding, 0);
    zoe::writeWord(expectedPicture.data(), planWidth);
    zoe::writeWord(expectedPicture.data() + 2, planHeight);
    std::vector<uint8_t> shown(64000), expected(pixels), intended, block;
    // At natural size as the player plays it: a video 160 wide or less with
    // its colours fitted into the palette and remapped, as inside the
    // background. Zoomed, with its own colours.
    for (int16_t zoom : {zoe::kNaturalZoom, otherZoom}) {
        if (!ok) break;
        // When otherZoom is the natural zoom as well, the second pass repeats the first and the
        // frame buffer is not compared.
        const bool mapped =
            zoom == zoe::kNaturalZoom && zoe::insideBackground(static_cast<int16_t>(planWidth));
        if (zoe::openVideo(name.c_str()) != records) {
            error = "the player cannot open the file";
            ok = false;
            break;
        }
        uint8_t map[256];
        // Starts as the identity, so a pass without remapping goes through the same lookup with
        // its colours unchanged.
        for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
        if (mapped) {
            zoe::buildReservation();
            zoe::fitPalette(zoe::playerState.reservation);
            std::memcpy(map, zoe::videoState.colorMap, sizeof map);
        }
        int16_t x = 0, y = 0;
        cornerAt(planWidth, planHeight, zoom, &x, &y);
        // One record past the end: the pass starts again at record 0.
        for (uint32_t k = 0; ok && k <= records; ++k) {
            // With 3 records, k runs 0, 1, 2, 3 and gives records 0, 1, 2, 0.
            const uint32_t record = k % records;
            // Each step queues one block, looked at once and then dropped.
            hl::forgetQueuedBlocks();
            const int16_t result = zoe::stepVideo(x, y, zoom);
            if (result != static_cast<int16_t>(record)) {
                error = where(record, zoom) + ": the player could not read the record";
                ok = false;
                break;
            }
            if (!intendedFor(record, intended, error)) {
                ok = false;
                break;
            }
            // Checked before the loop below, which reads `pixels` bytes of it whatever its size.
            if (intended.size() != pixels) {
                error = where(record, zoom) + ": the intended picture is missing";
                ok = false;
                break;
            }
            for (size_t i = 0; i < pixels; ++i) expected[i] = map[intended[i]];
            const uint8_t* screen = hl::screen();
            if (zoom == zoe::kNaturalZoom) {
                // The inner break leaves only the columns; `ok` then stops the rows. The message
                // therefore names the topmost wrong row and its leftmost wrong pixel.
                for (size_t row = 0; ok && row < height; ++row) {
                    // Screen rows are 320 bytes apart. With the corner at x 80, y 50, row 2 starts
                    // at byte (50 + 2) x 320 + 80 = 16720.
                    const uint8_t* line = screen + (y + row) * kScreenWidth + x;
                    for (size_t col = 0; col < width; ++col)
                        if (line[col] != expected[row * width + col]) {
                            error = where(record, zoom) + ": the screen shows colour " +
                                    std::to_string(line[col]) + " at (" + std::to_string(col) +
                                    ", " + std::to_string(row) + ") of the picture instead of " +
                                    std::to_string(expected[row * width + col]);
                            ok = false;
                            break;
                        }
                }
                // Sound is compared in natural-size passes alone, and after the picture, so a
                // wrong picture is reported first.
                if (ok && sound.mode != 0) {
                    const auto& queued = hl::queuedBlocks();
                    if (!soundFor(record, block, error)) {
                        ok = false;
                        break;
                    }
                    // The order guards the reads: one block must be queued before back() is used,
                    // and both blocks must hold sound.length samples before memcmp reads them. A
                    // queued block may be longer; its further samples are not compared.
                    if (block.size() != sound.length || queued.size() != 1 ||
                        queued.back().samples.size() < sound.length ||
                        std::memcmp(queued.back().samples.data(), block.data(), sound.length) !=
                            0 ||
                        queued.back().rate != sound.rate) {
                        error =
                            where(record, zoom) + ": the player queued other sound than intended";
                        ok = false;
                    }
                }
            } else {
                // Zoomed, the picture goes through the frame buffer; what is on
                // the screen must be what the scaler draws of the intended picture.
                const uint8_t* frame = zoe::picturePixels(zoe::videoState.frameBuffer);
                // Compared before the screen, so a difference in decoding is told apart from one
                // in scaling. `map` is the identity at this zoom.
                if (std::memcmp(frame, expected.data(), pixels) != 0) {
                    error = where(record, zoom) +
                            ": the frame buffer differs from the intended picture";
                    ok = false;
                    break;
                }
                // Copied first, because drawScaled draws onto the same screen and would replace
                // what the player showed.
                std::memcpy(shown.data(), screen, shown.size());
                std::memcpy(expectedPicture.data() + zoe::kPictureHead, expected.data(), pixels);
                zoe::drawScaled(expectedPicture.data(), x, y, zoom, zoom);
                if (std::memcmp(shown.data(), hl::screen(), shown.size()) != 0) {
                    error = where(record, zoom) + ": the screen differs from the intended picture";
                    ok = false;
                }
            }
        }
        zoe::closeVideo();
    }
    hl::reset();
    return ok;
}

}  // namespace

bool verifyVideo(const std::vector<uint8_t>& file, const VideoPlan& plan, const SoundTrack& sound,
                 const std::vector<uint8_t>& playedSound, int16_t otherZoom, std::string& error) {
    // Records may share a picture: with recordPicture {0, 0, 1}, records 0 and 1 both take
    // pictures[0].
    auto intended = [&](uint32_t record, std::vector<uint8_t>& picture, std::string& message) {
        if (record >= plan.recordPicture.size() ||
            plan.recordPicture[record] >= plan.pictures.size()) {
            message = "record " + std::to_string(record) + " names a missing picture";
            return false;
        }
        picture = plan.pictures[plan.recordPicture[record]];
        return true;
    };
    auto intendedSound = [&](uint32_t record, std::vector<uint8_t>& block, std::string& message) {
        // The blocks lie end to end, one per record: with a length of 700, record 2 takes bytes
        // 1400 to 2099. The product is worked out in size_t.
        const size_t at = static_cast<size_t>(record) * sound.length;
        if (at + sound.length > playedSound.size()) {
            message = "record " + std::to_string(record) + " has no intended sound";
            return false;
        }
        block.assign(playedSound.begin() + static_cast<long>(at),
                     playedSound.begin() + static_cast<long>(at + sound.length));
        return true;
    };
    return playAndCompare("ZOEMAK-VERIFY.ZTR", &file, plan.width, plan.height,
                          static_cast<uint32_t>(plan.recordPicture.size()), sound, otherZoom,
                          intended, intendedSound, error);
}

bool verifyFile(const std::string& path, uint16_t width, uint16_t height, uint32_t records,
                const SoundTrack& sound, int16_t otherZoom, const IntendedPicture& intended,
                const IntendedSound& intendedSound, std::string& error) {
    return playAndCompare(path, nullptr, width, height, records, sound, otherZoom, intended,
                          intendedSound, error);
}

}  // namespace zoe::zoemak
