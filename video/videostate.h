// The state of the one open video and its frame step; the file layout is
// video/format.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/dac.h"
#include "platform/platform.h"
#include "video/format.h"
#include "video/record.h"

namespace zoe {

// Why the last openVideo failed.
enum class OpenFailure : uint8_t {
    None,
    File,     // the file could not be opened: openProblem holds the system's reason
    Content,  // the file is not a playable video: openProblem says what is wrong
    Memory,   // too little memory for the video's buffers
};

// What identifies the file the open video was read from, kept after it is
// closed: its identity on the platform (when the platform can tell it), and
// its header and palette bytes as read at the open (the header's colorCount
// times 3 bytes of `palette`; the rest is 0).
struct PlayedFile {
    bool opened = false;  // a video was opened, and these belong to it
    bool identityKnown = false;
    platform::FileIdentity identity;
    uint8_t header[kHeaderBytes] = {};
    uint8_t palette[768] = {};
};

struct VideoState {
    bool isOpen = false;
    OpenFailure openFailure = OpenFailure::None;
    PlayedFile playedFile;
    char openProblem[kProblemBytes] = {};
    VideoHeader header;
    uint8_t videoPalette[kPaletteBytes] = {};
    uint16_t frameIndex = 0;
    uint32_t firstRecordOffset = 0;
    uint16_t frameSize = 0;  // width * height + 12
    uint16_t maskSize = 0;   // (frameSize + 7) / 8 + 2
    uint8_t* frameBuffer = nullptr;
    uint8_t* changeBuffer = nullptr;
    uint8_t* packedChangeBuffer = nullptr;
    uint8_t* maskBuffer = nullptr;
    uint8_t* packedMaskBuffer = nullptr;
    // What the last frame step read: the record's kind, its fields' forms
    // and lengths, where its sound part lies (video/record.h). Its pointers
    // into the read-ahead buffer hold only until the next read of the stream.
    RecordRead lastRecord;
    bool palettePending = false;
    // While `drawing` is false (deferDrawing), the frame step reads and
    // applies every record as always but leaves a picture it would draw whole
    // in the frame buffer (`screenBehind`), and draws it only when the screen
    // is needed again: under a change frame drawn straight onto the screen,
    // before a pass refills the frame buffer, and when drawing resumes. For a
    // run whose place and zoom stay the same, the screen is then what every
    // step drawn would have left. A key frame refused while the screen is
    // behind may have been unpacked into the frame buffer the screen was
    // still to show: `screenLost` says so, and the screen cannot be made up.
    bool drawing = true;
    bool screenBehind = false;
    bool screenLost = false;
    bool colorMapOn = false;
    uint8_t colorMap[256] = {};
    uint8_t fittedPalette[kPaletteBytes] = {};
};
extern VideoState videoState;

// frameCount, or 0 on failure (holding nothing).
uint16_t openVideo(const char* path);
// The frame index decoded, -1 when no video is open, -2 when the record could
// not be read or was refused.
int16_t stepVideo(int16_t x, int16_t y, int16_t zoom);
bool videoSize(int16_t* width, int16_t* height);
void rewindVideo();
void closeVideo();
// The frame steps from now on draw only what the screen cannot go without
// (VideoState::drawing), until resumeDrawing; the open draws every step.
void deferDrawing();
// Draws every step again, first drawing at (x, y, zoom) the picture the
// screen is behind by; false (drawing resumed all the same) when the screen
// was lost.
bool resumeDrawing(int16_t x, int16_t y, int16_t zoom);

// Reads and shows one frame record, leaving its description in
// videoState.lastRecord; false when a read failed or the record was refused.
bool decodeFrame(int16_t x, int16_t y, int16_t zoom);
// Draws the frame buffer whole at (x, y, zoom) when the screen is behind it.
void catchUpScreen(int16_t x, int16_t y, int16_t zoom);

}  // namespace zoe
