// How a video file's decoded frames and sound become records: which frame
// each record shows, where each piece of sound lands, and the picture's
// shape on the player's screen. Pure arithmetic over times and sizes, so
// that it can be driven without a file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zoe::zoemak {

// --- Pictures -------------------------------------------------------------------

// Record j's time is start + j / recordRate; it shows the latest frame whose
// time is at or before it (the first frame for records before that). Frames
// are given in the order decoded. A time that is not a number is taken as
// one `step` after the frame before; a time earlier than the frame before's
// as that frame's (the later frame then replaces it). At most `mostRecords`
// records are counted, and none at or past `end`.
struct Pacer {
    double recordRate = 70;
    double start = 0;
    double end = 1e300;  // the cut: no record at or after this time
    double step = 0.04;  // a frame's length when the source gives none
    uint32_t mostRecords = 32768;
    uint32_t records = 0;  // records given to frames so far
    bool holding = false;  // a frame has been given and is held
    double heldTime = 0;
    bool full = false;  // the count reached mostRecords or the cut
};

void startPacer(Pacer& pacer, double recordRate, double start, double end, double step,
                uint32_t mostRecords);
// Takes the next frame, at `seconds`: returns how many records show the
// frame held until now (0 for the first frame); the new frame is held.
uint32_t paceFrame(Pacer& pacer, double seconds);
// No frame follows: the held frame shows every record up to `endSeconds`
// (or the cut, when earlier); a video of one frame shows it at least once.
uint32_t finishPacing(Pacer& pacer, double endSeconds);

// --- Sound -----------------------------------------------------------------------

// Lays pieces of sound at `rate` samples a second on the records' time line
// from `start`: a piece whose time lies past what is already laid is put
// after silence, one that starts before it loses its first samples. Gaps and
// overlaps of `tolerance` samples or less are kept as they come. At most
// `most` samples are laid.
struct SoundLayer {
    double rate = 11025;
    double start = 0;
    uint64_t most = 0;
    uint64_t laid = 0;  // samples laid so far, silence included
    uint64_t tolerance = 0;
};

struct Placement {
    uint64_t silence = 0;  // silent samples to lay first
    size_t skip = 0;       // the piece's first samples to drop
    size_t take = 0;       // then the samples of the piece to lay
};

void startSoundLayer(SoundLayer& layer, double rate, double start, uint64_t most);
// `seconds` is the piece's time (not a number: it follows what is laid),
// `count` its samples.
Placement placeSound(SoundLayer& layer, double seconds, size_t count);

// --- Shape -----------------------------------------------------------------------

enum class Fit : uint8_t { Contain, Cover, Stretch };

// The stored picture and the part of the source it shows.
struct Shape {
    int width = 0, height = 0;
    // The source's columns and rows to drop on each side (cover).
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
};

// The player's screen is 4:3 with 320 x 200 pixels, each 5/6 as wide as it
// is tall. A source of width x height pixels, each `pixelAspect` as wide as
// tall, is fitted into a box of boxWidth x boxHeight stored pixels: inside
// it keeping its shape (contain), filling it with the overflow cropped
// (cover), or filling it whatever its shape (stretch).
Shape fitPicture(int width, int height, double pixelAspect, Fit fit, int boxWidth, int boxHeight);

}  // namespace zoe::zoemak
