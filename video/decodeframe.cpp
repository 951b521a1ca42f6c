// Bringing one frame record to the screen: read, then apply, then draw.
//
// The record is read (video/record.h) with every length checked against its
// buffer and every packed block against its destination; a record that fails
// a check is refused: nothing is drawn, and the caller counts the frame as one
// that could not be read.
//
// Three drawing paths: a plain change frame at natural size whose width is a
// multiple of 8 goes straight onto the screen (only its changed pixels are
// written, the frame buffer does not follow); every other frame is applied to
// the frame buffer and drawn whole, by the plain blit at natural size or
// through the scaler at any other zoom. While drawing is deferred
// (VideoState::drawing), a picture drawn whole waits in the frame buffer
// until the screen needs it.
#include "display/picture.h"
#include "display/scaler.h"
#include "display/screen.h"
#include "video/changemask.h"
#include "video/record.h"
#include "video/runs.h"
#include "video/videostate.h"

namespace zoe {

namespace {

void drawWhole(const uint8_t* picture, int16_t x, int16_t y, int16_t zoom) {
    if (zoom != 128) {
        drawScaled(picture, x, y, zoom, zoom);
    } else {
        blitPicture(picture, x, y);
    }
}

}  // namespace

void catchUpScreen(int16_t x, int16_t y, int16_t zoom) {
    VideoState& v = videoState;
    if (!v.screenBehind) return;
    drawWhole(v.frameBuffer, x, y, zoom);
    v.screenBehind = false;
}

bool decodeFrame(int16_t x, int16_t y, int16_t zoom) {
    VideoState& v = videoState;
    RecordRead& record = v.lastRecord;
    if (!readRecord(&record)) {
        if (v.screenBehind && record.kind == RecordKind::Key) v.screenLost = true;
        return false;
    }
    if (record.kind == RecordKind::NoChange) return true;

    const bool keyFrame = record.kind == RecordKind::Key;
    const bool rowCopy = record.kind == RecordKind::RowCopy;
    const uint8_t* mask = record.mask;
    const uint8_t* changes = record.changes;
    if (!keyFrame && v.colorMapOn && record.changeCount != 0) {
        // Read into their buffer, as remapped change bytes are written.
        remapPixels(v.changeBuffer, v.colorMap, static_cast<uint16_t>(record.changeCount));
    }

    if (v.frameIndex != 0 && zoom == 128 && v.header.width % 8 == 0 && !keyFrame && !rowCopy) {
        catchUpScreen(x, y, zoom);
        drawChangeMask(v.frameBuffer, mask, changes, x, y);
        return true;
    }
    if (rowCopy && zoom == 128 && v.drawing &&
        drawRowChangeMask(v.frameBuffer, mask, changes, x, y))
        return true;
    if (!keyFrame) {
        if (rowCopy) {
            applyRowChangeMask(v.frameBuffer, mask, changes);
        } else {
            applyChangeMask(v.frameBuffer, mask, changes);
        }
    }
    if (v.drawing) {
        drawWhole(v.frameBuffer, x, y, zoom);
    } else {
        v.screenBehind = true;
    }
    return true;
}

}  // namespace zoe
