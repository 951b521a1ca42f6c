#include "verify.h"

#include <cstring>

#include "app/player.h"
#include "display/picture.h"
#include "display/scaler.h"
#include "display/screen.h"
#include "platform/headless/headless.h"
#include "video/videostate.h"

namespace zoemak {

namespace {

constexpr int kScreenWidth = 320;

void cornerAt(uint16_t width, uint16_t height, int16_t zoom, int16_t* x, int16_t* y) {
    // As the player places it: centred on the TV window for narrow videos,
    // on the screen's centre otherwise; at natural size never above or left
    // of the screen.
    const bool inWindow = width <= 160;
    const int16_t centerX = inWindow ? 158 : 160, centerY = inWindow ? 96 : 100;
    int16_t cx = static_cast<int16_t>(centerX - zoe::mulDiv(static_cast<int16_t>(width), zoom, 128) / 2);
    int16_t cy = static_cast<int16_t>(centerY - zoe::mulDiv(static_cast<int16_t>(height), zoom, 128) / 2);
    if (zoom == 128) {
        if (cx < 0) cx = 0;
        if (cy < 0) cy = 0;
    }
    *x = cx;
    *y = cy;
}

std::string where(uint32_t record, int16_t zoom) {
    return "record " + std::to_string(record) + " at zoom " + std::to_string(zoom);
}

}  // namespace

void naturalCorner(uint16_t width, uint16_t height, int16_t* x, int16_t* y) {
    cornerAt(width, height, 128, x, y);
}

bool verifyVideo(const std::vector<uint8_t>& file, const VideoPlan& plan, const SoundTrack& sound,
                 const std::vector<uint8_t>& playedSound, int16_t otherZoom, std::string& error) {
    namespace hl = zoe::headless;
    const uint32_t records = static_cast<uint32_t>(plan.recordPicture.size());
    const size_t width = plan.width, height = plan.height, pixels = width * height;
    const char* name = "ZOEMAK-VERIFY.ZTR";
    hl::reset();
    hl::setSoundDriver(sound.mode != 0);
    hl::collectQueuedBlocks();
    hl::addFile(name, file, true);
    zoe::setGraphicsMode();
    bool ok = true;
    std::vector<uint8_t> expectedPicture(zoe::kPictureHead + pixels + zoe::kBufferPadding, 0);
    zoe::writeWord(expectedPicture.data(), plan.width);
    zoe::writeWord(expectedPicture.data() + 2, plan.height);
    std::vector<uint8_t> shown(64000), expected(pixels);
    // At natural size as the player plays it: a video 160 wide or less with
    // its colours fitted into the palette and remapped, as inside the
    // background. Zoomed, with its own colours.
    for (int16_t zoom : {int16_t(128), otherZoom}) {
        if (!ok) break;
        const bool mapped = zoom == 128 && plan.width <= 160;
        if (zoe::openVideo(name) != records) {
            error = "the player cannot open the file";
            ok = false;
            break;
        }
        uint8_t map[256];
        for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
        if (mapped) {
            zoe::buildReservation();
            zoe::fitPalette(zoe::playerState.reservation);
            std::memcpy(map, zoe::videoState.colorMap, sizeof map);
        }
        int16_t x = 0, y = 0;
        cornerAt(plan.width, plan.height, zoom, &x, &y);
        const size_t queuedBefore = hl::queuedBlocks().size();
        // One record past the end: the pass starts again at record 0.
        for (uint32_t k = 0; ok && k <= records; ++k) {
            const uint32_t record = k % records;
            const int16_t result = zoe::stepVideo(x, y, zoom);
            if (result != static_cast<int16_t>(record)) {
                error = where(record, zoom) + ": the player could not read the record";
                ok = false;
                break;
            }
            const std::vector<uint8_t>& intended = plan.pictures[plan.recordPicture[record]];
            for (size_t i = 0; i < pixels; ++i) expected[i] = map[intended[i]];
            const uint8_t* screen = hl::screen();
            if (zoom == 128) {
                for (size_t row = 0; ok && row < height; ++row) {
                    const uint8_t* line = screen + (y + row) * kScreenWidth + x;
                    for (size_t col = 0; col < width; ++col)
                        if (line[col] != expected[row * width + col]) {
                            error = where(record, zoom) + ": the screen shows colour " + std::to_string(line[col]) +
                                    " at (" + std::to_string(col) + ", " + std::to_string(row) +
                                    ") of the picture instead of " + std::to_string(expected[row * width + col]);
                            ok = false;
                            break;
                        }
                }
                if (ok && sound.mode != 0) {
                    const auto& queued = hl::queuedBlocks();
                    const uint8_t* want = playedSound.data() + static_cast<size_t>(record) * sound.length;
                    if (queued.size() != queuedBefore + k + 1 || queued.back().samples.size() < sound.length ||
                        std::memcmp(queued.back().samples.data(), want, sound.length) != 0 ||
                        queued.back().rate != sound.rate) {
                        error = where(record, zoom) + ": the player queued other sound than intended";
                        ok = false;
                    }
                }
            } else {
                // Zoomed, the picture goes through the frame buffer; what is on
                // the screen must be what the scaler draws of the intended picture.
                const uint8_t* frame = zoe::picturePixels(zoe::videoState.frameBuffer);
                if (std::memcmp(frame, expected.data(), pixels) != 0) {
                    error = where(record, zoom) + ": the frame buffer differs from the intended picture";
                    ok = false;
                    break;
                }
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

}  // namespace zoemak
