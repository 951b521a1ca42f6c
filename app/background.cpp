// The "TV" background of a small video, and the fitting of the video's
// colours into the background's palette.
//
// The screen has one palette of 256 entries. The background keeps the entries
// the reservation gives it; the video's colours go into the free entries, and
// every video colour is then mapped to its nearest entry of the shared
// palette.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/names.h"
#include "app/player.h"
#include "display/picture.h"
#include "display/screen.h"
#include "platform/platform.h"
#include "stream/files.h"
#include "video/bytereader.h"
#include "video/videostate.h"

namespace zoe {

namespace {

constexpr uint8_t kFree = 0;
constexpr uint8_t kLeftOut = 2;
constexpr int kFarthest = 16959;  // above every distance, which is at most 765

// Loads name + extension whole; nullptr when it cannot be loaded.
uint8_t* loadNamed(const char* name, const char* extension, uint32_t* size) {
    char* fileName = joinName(name, extension);
    if (fileName == nullptr) return nullptr;
    uint8_t* block = loadFile(fileName, size);
    platform::releaseBlock(fileName);
    return block;
}

}  // namespace

void buildReservation() {
    PlayerState& p = playerState;
    for (int g = 0; g < 16; ++g) {
        for (int j = 0; j < 16; ++j) p.reservation[g * 16 + j] = p.reservationGroups[g];
    }
}

int showBackground(const char* name, int16_t x, int16_t y) {
    uint32_t pictureSize = 0;
    uint8_t* picture = loadNamed(name, ".BLT", &pictureSize);
    if (picture == nullptr) return 0;
    // A picture file shorter than the pixels its head counts is unreadable.
    ByteReader pictureIn(picture, pictureSize);
    const uint16_t width = pictureIn.u16();
    const uint16_t height = pictureIn.u16();
    pictureIn.take(static_cast<uint32_t>(width) * height);
    if (!pictureIn.ok()) {
        platform::releaseBlock(picture);
        return 0;
    }

    uint32_t paletteSize = 0;
    uint8_t* palette = loadNamed(name, ".PAL", &paletteSize);
    if (palette != nullptr) {
        // A whole palette's bytes; a shorter file sets the whole entries it
        // holds.
        ByteReader paletteIn(palette, std::min<uint32_t>(paletteSize, kPaletteBytes));
        const uint32_t entries = static_cast<uint32_t>(paletteIn.remaining() / kPaletteEntryBytes);
        if (const uint8_t* colours = paletteIn.take(entries * kPaletteEntryBytes); entries > 0) {
            setPalette(colours, 0, static_cast<int>(entries));
        }
        platform::releaseBlock(palette);
    }
    blitPicture(picture, x, y);  // clipped to the screen
    platform::releaseBlock(picture);
    return 1;
}

void fitPalette(const uint8_t* reservation) {
    VideoState& v = videoState;
    PlayerState& p = playerState;
    const int colorCount =
        v.header.colorCount < 0 ? 0 : (v.header.colorCount > 256 ? 256 : v.header.colorCount);

    readPalette(v.fittedPalette);

    // The video's colours fill the free entries from the lowest one on.
    int s = 0;
    int j = 0;
    while (s < 256 && j < colorCount) {
        if (reservation[s] == kFree) {
            std::memcpy(v.fittedPalette + s * 3, v.videoPalette + j * 3, 3);
            p.placedEntry[j] = static_cast<uint8_t>(s);
            ++j;
        }
        ++s;
    }
    p.placedCount = static_cast<int16_t>(j);

    // The nearest entry among 0 to 254; of equally near ones the lowest wins.
    for (j = 0; j < colorCount; ++j) {
        const uint8_t* colour = v.videoPalette + j * 3;
        int best = kFarthest;
        int choice = 0;  // when every entry is left out
        for (int k = 0; k < 255; ++k) {
            if (reservation[k] == kLeftOut) continue;
            const uint8_t* entry = v.fittedPalette + k * 3;
            const int d = std::abs(entry[0] - colour[0]) + std::abs(entry[1] - colour[1]) +
                          std::abs(entry[2] - colour[2]);
            if (d < best) {
                best = d;
                choice = k;
            }
        }
        v.colorMap[j] = static_cast<uint8_t>(choice);
    }
    if (v.header.transparentColor != 0) v.colorMap[v.header.transparentColor] = 255;
    v.colorMapOn = true;
    p.paletteFitted = true;
}

}  // namespace zoe
