// Brightness in steps of 1/32 over the palette read back after the first
// frame, and the write-back of the adjusted palette into the video file.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/player.h"
#include "display/screen.h"
#include "stream/files.h"
#include "video/videostate.h"

namespace zoe {

namespace {

// What the DAC gives back for a stored component.
uint8_t throughDac(uint8_t component) { return widenDacValue(narrowToDac(component)); }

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
    scalePalette(p.capturedPalette, p.adjustedPalette, p.brightness, kPaletteBytes);
    setPalette(p.adjustedPalette, 0, 256);
}

namespace {

// A refused write-back: nothing was written. The reason is put into words
// before the file is closed, so that it may quote the platform's reason for
// the last failed file call.
__attribute__((format(printf, 3, 4))) bool leftUntouched(const char* path, FileHandle file,
                                                         const char* format, ...) {
    char why[kProblemBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(why, sizeof why, format, args);
    va_end(args);
    closeFile(file);
    reportError("'%s' was left untouched: %s", shownPath(path), why);
    return false;
}

// A file call of the write-back failed.
bool cannotWrite(const char* path, FileHandle file) {
    char why[kProblemBytes];
    std::snprintf(why, sizeof why, "%s", fileErrorReason(0));
    if (file != 0) closeFile(file);
    reportError("cannot write '%s': %s", shownPath(path), why);
    return false;
}

// True when the open file is the one the video was played from, as far as
// the platform can tell.
bool isThePlayedFile(FileHandle file) {
    const PlayedFile& played = videoState.playedFile;
    if (!played.identityKnown) return true;
    platform::FileIdentity identity;
    if (!platform::fileIdentity(file, &identity)) return true;
    return identity.volume == played.identity.volume && identity.file == played.identity.file;
}

}  // namespace

bool writePaletteBack(const char* path) {
    PlayerState& p = playerState;
    const PlayedFile& played = videoState.playedFile;
    uint32_t size = 0;
    uint16_t error = 0;
    const FileHandle file = openFile(path, nullptr, &error);
    if (file == 0) {
        reportError("cannot write '%s': %s", shownPath(path), fileErrorReason(error));
        return false;
    }

    // Only into the file that was played, whole as far as its palette: one
    // that another file has replaced, whose header changed, or that no
    // longer holds its palette is left alone.
    if (!played.opened || !isThePlayedFile(file)) {
        return leftUntouched(path, file, "it is no longer the file that was played");
    }
    // Under the lock, no other player's write-back runs between the reading
    // of the header and palette and the writing of the new palette.
    if (!platform::fileLock(file)) {
        return leftUntouched(path, file, "it could not be locked: %s", fileErrorReason(0));
    }
    // Its size as it stands under the lock.
    uint32_t start = 0;
    if (!platform::fileSeek(file, 0, platform::SeekOrigin::End, &size) ||
        !platform::fileSeek(file, 0, platform::SeekOrigin::Start, &start)) {
        return cannotWrite(path, file);
    }
    uint8_t head[kHeaderBytes];
    if (size < kHeaderBytes) {
        return leftUntouched(path, file, "it is %lu bytes, shorter than its %lu-byte header",
                             static_cast<unsigned long>(size),
                             static_cast<unsigned long>(kHeaderBytes));
    }
    if (!readFile(file, head, kHeaderBytes)) return cannotWrite(path, file);
    if (std::memcmp(head, played.header, kHeaderBytes) != 0) {
        return leftUntouched(path, file, "its header is no longer the one that was played");
    }
    VideoHeader header;  // within the limits: it was played
    if (!parseHeader(head, sizeof head, &header)) return cannotWrite(path, file);
    const uint32_t paletteBytes = static_cast<uint32_t>(header.colorCount) * 3;
    if (size - kHeaderBytes < paletteBytes) {
        return leftUntouched(path, file,
                             "it is %lu bytes, shorter than its header and palette (%lu bytes)",
                             static_cast<unsigned long>(size),
                             static_cast<unsigned long>(kHeaderBytes + paletteBytes));
    }
    // Another player's write-back, or another video of the same shape
    // copied over this one, changed the palette since it was read.
    uint8_t stored[kPaletteBytes] = {};
    if (!readFile(file, stored, paletteBytes) || seekFile(file, kHeaderBytes) != kHeaderBytes) {
        return cannotWrite(path, file);
    }
    if (std::memcmp(stored, played.palette, paletteBytes) != 0) {
        return leftUntouched(path, file, "its palette is no longer the one that was played");
    }

    scalePalette(p.capturedPalette, p.adjustedPalette, p.brightness, kPaletteBytes);
    // Colours that found no free entry keep the values the file stores.
    uint8_t palette[kPaletteBytes];
    videoOrderPalette(header.colorCount, stored, palette);
    // The file position stands at byte 24, where the stored palette begins.
    if (paletteBytes > 0 && !writeFile(file, palette, paletteBytes)) return cannotWrite(path, file);
    if (!closeFile(file)) return cannotWrite(path, 0);
    return true;
}

}  // namespace zoe
