// The writer's side of a ".ZTR" file: the choice and coding of each frame
// record, the sound parts, and the assembly of the whole file.
//
// Every record must show its picture exactly on every drawing path of the
// player: at natural size a plain change frame of a width that is a multiple
// of 8 goes straight to the screen and leaves the frame buffer behind, while a
// row-copy change frame works on the frame buffer; zoomed playback restarts at
// the first record and goes through the frame buffer throughout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video/format.h"

namespace zoe::zoemak {

using zoe::kRecordKinds;
using zoe::RecordKind;
using zoe::recordKindName;

// The sizes of the player's buffers for a picture: every length in a record
// must fit the buffer it is read into.
struct BufferLimits {
    uint32_t frameSize = 0;  // width * height + 12: key blocks, change bytes
    uint32_t maskSize = 0;   // (frameSize + 7) / 8 + 2: masks, raw or packed
};
BufferLimits bufferLimits(uint16_t width, uint16_t height);

// What the coder knows about the player's state between records.
struct FrameCoder {
    uint16_t width = 0, height = 0;
    BufferLimits limits;
    // The picture on the screen (and, on the zoomed path, in the frame
    // buffer) before the next record; at the start the colour each pass
    // fills the frame buffer with, when that stands for a known colour of
    // the video (see startCoder).
    std::vector<uint8_t> previous;
    bool fillKnown = true;
    // One flag per pixel of row 0: set when that pixel has changed since the
    // frame buffer last held the whole picture on every path. Only row 0 of a
    // row-copy frame depends on the frame buffer, and a flagged pixel may
    // differ there from the picture on the screen, so it is always sent.
    std::vector<uint8_t> rowZeroMoved;
    uint32_t records = 0;  // records coded so far
};
// Each pass starts from a frame buffer filled with screen index 0 (255 with a
// transparent colour). A video wider than 160 is drawn with its own palette,
// so that is video colour 0 (or 255). A narrower one plays inside the
// background with its colours remapped, where index 0 is the background's
// colour 0, which no video colour is sure to map to (and 255 the transparent
// colour, while the same file drawn with its own palette shows colour 255);
// so the first record of a narrow video is coded to draw every pixel.
void startCoder(FrameCoder& coder, uint16_t width, uint16_t height, uint8_t transparentColor);

// Appends the picture part of a record of `kind` that turns the coder's
// previous picture into `picture` (width * height colour indices). False,
// with nothing appended, when that kind cannot show the picture exactly
// within the player's limits (a no-change record for a changed picture or
// for the first record, a plain change frame that would have to change the
// last width * height mod 8 pixels, a row-copy frame of a width that is not
// a multiple of 8, a block too large for its buffer).
bool codeRecordAs(const FrameCoder& coder, const uint8_t* picture, RecordKind kind,
                  std::vector<uint8_t>& out);
// Notes that a record of `kind` showing `picture` was written.
void advanceCoder(FrameCoder& coder, const uint8_t* picture, RecordKind kind);
// Appends the smallest correct record (a key frame when `forceKey` and one
// fits) and advances the coder. Only a key frame can change the last
// width * height mod 8 pixels; when a picture needs that and is too noisy for
// its key frame to fit the buffer, those few pixels keep their previous
// values in `picture` and `*adjusted` counts them. When the first record of a
// narrow video is such a picture, the previous values are unknown: then a few
// pixels in every 127 are made equal to their left neighbour, until the key
// frame fits, and `*adjusted` counts those.
RecordKind codeRecord(FrameCoder& coder, uint8_t* picture, bool forceKey, std::vector<uint8_t>& out,
                      uint32_t* adjusted);

// Sound carried by the records, already in record order: record k's block is
// `samples[k * length ...]`.
struct SoundTrack {
    uint8_t mode = kNoSound;  // the header's soundMode: kNoSound, kRawSound or kPackedSound
    uint16_t rate = 0;        // samples per second, handed to the driver
    uint16_t length = 0;      // samples per record
    std::vector<uint8_t> samples;
};

// A palettised video ready to be written: the distinct pictures and, for
// each record, the picture it shows.
struct VideoPlan {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> palette;  // 3 bytes per colour, at most 256 colours
    uint8_t transparentColor = 0;  // 0: none
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<uint32_t> recordPicture;
    uint32_t keyInterval = 0;  // at most this many records between key frames; 0: free
};

struct CodingStats {
    uint32_t kinds[kRecordKinds] = {};
    uint64_t pictureBytes = 0;     // picture parts of all records
    uint64_t soundBytes = 0;       // sound parts of all records
    uint32_t adjustedRecords = 0;  // records whose picture had to be adjusted
    uint32_t adjustedPixels = 0;
    std::vector<uint8_t> playedSound;        // what the player plays, per record (buildVideoFile)
    double soundSignal = 0, soundNoise = 0;  // sums of squares, packed mode
};

// A file written a record at a time: startVideoFile gives the header and
// the palette, each addRecord the next record (its picture part and its
// sound part), in order. Only the coder's state is kept between records.
struct VideoWriter {
    FrameCoder coder;
    const SoundTrack* sound = nullptr;
    uint32_t records = 0;  // how many the file holds
    uint32_t next = 0;     // the record addRecord writes next
    uint32_t sinceKey = 0;
    uint32_t keyInterval = 0;
    CodingStats stats;
};
// Checks the plan's size, palette and record count (its pictures are not
// looked at) and the sound's mode, rate and length (its samples are not
// looked at) against the format's limits; `head` receives the header and the
// palette. `sound` must outlive the writer.
bool startVideoFile(VideoWriter& writer, const VideoPlan& plan, const SoundTrack& sound,
                    std::vector<uint8_t>& head, std::string& error);
// Appends the next record, showing `picture`, which may be changed where a
// tail had to be held (see codeRecord), and carrying `block`, the sound's
// `length` samples for it (none for a silent video); `played` receives what
// the player will play of that block.
bool addRecord(VideoWriter& writer, uint8_t* picture, const uint8_t* block, uint8_t* played,
               std::vector<uint8_t>& out, std::string& error);

// Checks the plan and the sound against the format's limits and builds the
// whole file into `file`. On failure returns false with a message. The plan's
// pictures may be changed where a tail had to be held (see codeRecord).
bool buildVideoFile(VideoPlan& plan, const SoundTrack& sound, std::vector<uint8_t>& file,
                    CodingStats& stats, std::string& error,
                    const std::function<void(uint32_t done, uint32_t total)>& progress = {});

}  // namespace zoe::zoemak
