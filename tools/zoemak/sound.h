// Sound for the records: reading, mixing and resampling, 8-bit samples, the
// alignment of sound with pictures, and the packed sound blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pacing.h"

struct soxr;
struct sf_private_tag;
namespace zoe::media {
struct SoundReader;
}

namespace zoe::zoemak {

// A sound read a piece at a time: a file, mixed to mono and resampled as it
// comes, or mono samples held in memory. Only the piece being read and the
// resampled samples not yet taken are kept.
struct SoundStream {
    sf_private_tag* file = nullptr;
    int channels = 0;
    int64_t wanted = 0, read = 0;  // input frames to read, and read so far
    soxr* resampler = nullptr;     // none: the rates are equal
    size_t limit = 0;              // the most samples the stream gives
    size_t given = 0;              // samples given so far
    bool flushed = false;
    std::vector<float> interleaved, mixed, pending;
    size_t pendingStart = 0;
    const std::vector<float>* held = nullptr;
    std::string name;
    // A video file's sound (media.h): the reader, the time line the pieces
    // are laid on, and the piece being given.
    zoe::media::SoundReader* media = nullptr;
    SoundLayer layer;
    std::vector<float> piece;
    size_t pieceAt = 0, pieceEnd = 0;
    uint64_t silence = 0;  // silent samples to give before the piece
    bool ended = false;
};

// Opens a sound file (WAV, FLAC, OGG, AIFF...) to give at most its first
// `maxSeconds`, mixed to mono and resampled to `outRate` samples per second
// (a fraction allowed). `*seconds` is the length of the whole file.
bool openSound(SoundStream& sound, const std::string& path, double outRate, double maxSeconds,
               double* seconds, std::string& error);
// Gives `mono`'s samples, which must outlive the stream.
void openHeldSound(SoundStream& sound, const std::vector<float>& mono);
// The next `count` samples into `out`; `*got` says how many there were
// (fewer only at the end).
bool takeSamples(SoundStream& sound, float* out, size_t count, size_t* got, std::string& error);
void closeSound(SoundStream& sound);

// Reads a sound file (WAV, FLAC, OGG, AIFF...), at most its first
// `maxSeconds`, mixes it to mono and resamples it to `outRate` samples per
// second (a fraction allowed). `*seconds` is the length of the whole file.
bool loadSound(const std::string& path, double outRate, double maxSeconds, std::vector<float>& mono,
               double* seconds, std::string& error);
bool resampleMono(const std::vector<float>& in, double inRate, double outRate,
                  std::vector<float>& out, std::string& error);
// Writes mono samples as a 16-bit WAV file.
bool saveSound(const std::string& path, const std::vector<float>& mono, int rate,
               std::string& error);
// -1..1 to 8-bit unsigned, 128 the silence.
uint8_t toSample(float value);

// Samples per record for a frame rate: the nearest whole number, at least 1.
uint16_t soundLengthFor(uint32_t rate, double fps);

// The player shows picture k + 1 while the block of record k plays, so
// record k carries the sound of picture k + 1 and the last record that of
// picture 0. `perPicture` holds `length` samples for each of `pictures`
// pictures (missing samples are silence); the result is in record order.
std::vector<uint8_t> alignSoundToRecords(const std::vector<uint8_t>& perPicture, uint16_t length,
                                         uint32_t pictures);

// Packs `count` (at least 1) samples into a packed sound block: the first
// sample, then per group of 32 samples the cheapest code whose error stays
// small (a repeat, a 1-, 2- or 4-bit delta group of the best row, or
// literals); the last samples short of a group as literals and repeats. The
// block never exceeds `count` bytes, within the player's 2 * count.
std::vector<uint8_t> packSoundBlock(const uint8_t* samples, uint16_t count);

// Signal-to-noise ratio in dB of `played` against `reference` (8-bit samples
// around 128); infinity when they are equal.
double snrDb(double signal, double noise);
void addSnrSums(const uint8_t* reference, const uint8_t* played, uint32_t count, double* signal,
                double* noise);

}  // namespace zoe::zoemak
