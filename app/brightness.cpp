// Brightness in steps of 1/32 over the palette read back after the first
// frame, and the write-back of the adjusted palette into the video file.
#include <cstring>

#include "app/player.h"
#include "display/screen.h"
#include "stream/files.h"
#include "video/videostate.h"

namespace zoe {

namespace {

// What the DAC gives back for a stored component: it keeps 6 bits, and the
// read-back repeats the two low bits of the 6-bit value.
uint8_t throughDac(uint8_t component) {
    const uint8_t six = static_cast<uint8_t>(component >> 2);
    return static_cast<uint8_t>(six * 4 + (six & 3));
}

// The palette to store, in the video's own order. A video shown inside the
// background has its colours scattered over the screen's entries: colour j
// takes the adjusted colour of the entry it was placed in, and a colour that
// found no free entry keeps its value in `stored` at the brightness in force.
void videoOrderPalette(int colorCount, const uint8_t* stored, uint8_t* out) {
    const PlayerState& p = playerState;
    if (!p.paletteFitted) {
        std::memcpy(out, p.adjustedPalette, static_cast<size_t>(colorCount) * 3);
        return;
    }
    for (int j = 0; j < colorCount; ++j) {
        if (j < p.placedCount) {
            std::memcpy(out + j * 3, p.adjustedPalette + p.placedEntry[j] * 3, 3);
        } else {
            uint8_t shown[3];
            for (int c = 0; c < 3; ++c) shown[c] = throughDac(stored[j * 3 + c]);
            scalePalette(shown, out + j * 3, p.brightness, 3);
        }
    }
}

}  // namespace

void capturePalette() { readPalette(playerState.capturedPalette); }

void changeBrightness(int16_t step) {
    PlayerState& p = playerState;
    p.brightness = static_cast<int16_t>(p.brightness + step);
    scalePalette(p.capturedPalette, p.adjustedPalette, p.brightness, 768);
    setPalette(p.adjustedPalette, 0, 256);
}

bool writePaletteBack(const char* path) {
    PlayerState& p = playerState;
    const FileHandle file = openFile(path, nullptr);
    if (file == 0) return false;

    // The header as the file has it now says how many entries to write; a
    // file that no longer holds a whole header, or counts more than 256
    // colours, is left alone.
    uint8_t head[kHeaderBytes];
    if (!readFile(file, head, kHeaderBytes)) {
        closeFile(file);
        return false;
    }
    const VideoHeader header = parseHeader(head);
    if (header.colorCount < 0 || header.colorCount > 256) {
        closeFile(file);
        return false;
    }

    scalePalette(p.capturedPalette, p.adjustedPalette, p.brightness, 768);
    // Colours that found no free entry keep the values the file stores now
    // (as played, where the file no longer holds them).
    uint8_t stored[768];
    std::memcpy(stored, videoState.videoPalette, sizeof stored);
    if (p.paletteFitted && header.colorCount > p.placedCount) {
        readFile(file, stored, static_cast<uint32_t>(header.colorCount) * 3);
        if (seekFile(file, kHeaderBytes) != kHeaderBytes) {
            closeFile(file);
            return false;
        }
    }
    uint8_t palette[768];
    videoOrderPalette(header.colorCount, stored, palette);
    // The file position stands at byte 24, where the stored palette begins.
    bool written = true;
    if (header.colorCount > 0) written = writeFile(file, palette, static_cast<uint32_t>(header.colorCount) * 3);
    const bool closed = closeFile(file);
    return written && closed;
}

}  // namespace zoe
