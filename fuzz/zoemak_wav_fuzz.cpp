// The compressor's sound path on any bytes: the first byte picks the rate of
// the records, the samples per frame and how many seconds of sound the video
// carries; the rest is the sound file read by
// libsndfile (WAV, or whatever else it recognises), mixed to mono and
// resampled by soxr; the samples are then turned into 8-bit records and
// packed sound blocks, which the player's decoder expands again.
//
// Checks: no more sound is resampled than the video carries (and a little
// for the resampler's edge), however long the file says it is; every packed
// block fits the player's 2 x samples-per-frame buffer
// (the compressor promises no more than samples-per-frame bytes) and decodes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/tools/scratch_file.h"
#include "sound.h"
#include "sound/sounddecode.h"

namespace {

constexpr double kRates[8] = {11025, 8000, 22050, 44100, 5512.5, 16000, 4000, 11111.1};
constexpr uint16_t kLengths[4] = {735, 1, 64, 1000};
constexpr double kVideoSeconds[4] = {1, 0.2, 3, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const double rate = kRates[data[0] & 7];
    const uint16_t length = kLengths[(data[0] >> 3) & 3];
    const std::string& path = zoe::fuzzing::writeScratch(".wav", data + 1, size - 1);
    std::vector<float> mono;
    double seconds = 0;
    std::string error;
    const double videoSeconds = kVideoSeconds[data[0] >> 6];
    if (!zoe::zoemak::loadSound(path, rate, videoSeconds, mono, &seconds, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    // Half a second past the video, and the rounding up to a whole input
    // sample (a second at most: the input rate is at least 1).
    const double most = (videoSeconds + 1.5) * rate;
    if (!(seconds >= 0) || static_cast<double>(mono.size()) > most * 1.01 + 64) std::abort();

    std::vector<uint8_t> perPicture(mono.size());
    for (size_t i = 0; i < mono.size(); ++i) perPicture[i] = zoe::zoemak::toSample(mono[i]);
    const uint32_t pictures =
        static_cast<uint32_t>(std::min<size_t>(64, perPicture.size() / length + 1));
    const std::vector<uint8_t> records =
        zoe::zoemak::alignSoundToRecords(perPicture, length, pictures);
    if (records.size() != static_cast<size_t>(length) * pictures) std::abort();
    // The packer's search costs far more than reading and resampling, so a
    // few pictures spread over the records are packed: the first, the last
    // and two between, which see the file's start, its end and the silence
    // after it.
    std::vector<uint8_t> played(length);
    const uint32_t picks[4] = {0, pictures / 3, (2 * pictures) / 3, pictures - 1};
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t k = picks[n];
        if (n > 0 && k == picks[n - 1]) continue;
        const std::vector<uint8_t> block =
            zoe::zoemak::packSoundBlock(records.data() + static_cast<size_t>(k) * length, length);
        if (block.empty() || block.size() > length) std::abort();
        zoe::decodeSoundBlock(block.data(), static_cast<uint32_t>(block.size()), played.data(),
                              length);
    }
    return 0;
}
