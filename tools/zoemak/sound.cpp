#include "sound.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "media.h"
#include "sound/sounddecode.h"

namespace zoe::zoemak {

uint8_t toSample(float value) {
    const long v = std::lround(128.0 + static_cast<double>(value) * 127.0);
    return static_cast<uint8_t>(std::clamp(v, 0L, 255L));
}

uint16_t soundLengthFor(uint32_t rate, double fps) {
    if (!(fps > 0)) return 1;
    const double length = std::round(rate / fps);
    return static_cast<uint16_t>(std::clamp(length, 1.0, 65535.0));
}

namespace {

constexpr int kLowestSoundRate = 1000;
constexpr int kHighestSoundRate = 768000;
constexpr int64_t kPiece = 16384;  // input frames read at a time

bool startResampler(SoundStream& s, double inRate, double outRate, size_t inLength,
                    std::string& error) {
    if (!(inRate > 0) || !(outRate > 0)) {
        error = "sample rates must be positive";
        return false;
    }
    s.limit = static_cast<size_t>(std::ceil(inLength * outRate / inRate)) + 16;
    if (std::fabs(inRate - outRate) < 1e-9) return true;
    soxr_error_t failure = nullptr;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    s.resampler = soxr_create(inRate, outRate, 1, &failure, nullptr, &quality, nullptr);
    if (failure || s.resampler == nullptr) {
        error = std::string("resampling failed: ") + (failure ? failure : "no resampler");
        return false;
    }
    return true;
}

// Feeds `count` samples (`in` null: the end of the input, which flushes) and
// keeps what comes out in `pending`.
bool resample(SoundStream& s, const float* in, size_t count, std::string& error) {
    if (s.resampler == nullptr) {
        if (in != nullptr) s.pending.insert(s.pending.end(), in, in + count);
        return true;
    }
    float buffer[4096];
    size_t offset = 0;
    for (;;) {
        size_t used = 0, made = 0;
        const soxr_error_t failure = soxr_process(
            s.resampler, in != nullptr ? in + offset : nullptr, in != nullptr ? count - offset : 0,
            &used, buffer, sizeof buffer / sizeof buffer[0], &made);
        if (failure) {
            error = std::string("resampling failed: ") + failure;
            return false;
        }
        offset += used;
        s.pending.insert(s.pending.end(), buffer, buffer + made);
        if (in == nullptr ? made == 0 : (offset >= count || (used == 0 && made == 0))) return true;
    }
}

// Reads, mixes and resamples the next piece of the file; at its end flushes
// the resampler.
bool readPiece(SoundStream& s, std::string& error) {
    if (s.read < s.wanted) {
        const sf_count_t got =
            sf_readf_float(s.file, s.interleaved.data(), std::min(kPiece, s.wanted - s.read));
        if (got < 0) {
            error = s.name + ": reading the sound failed";
            return false;
        }
        if (got > 0) {
            for (sf_count_t i = 0; i < got; ++i) {
                double sum = 0;
                for (int c = 0; c < s.channels; ++c)
                    sum += s.interleaved[static_cast<size_t>(i) * s.channels + c];
                s.mixed[static_cast<size_t>(i)] = static_cast<float>(sum / s.channels);
            }
            s.read += got;
            return resample(s, s.mixed.data(), static_cast<size_t>(got), error);
        }
        s.read = s.wanted;  // the file is shorter than it said
    }
    s.flushed = true;
    return resample(s, nullptr, 0, error);
}

}  // namespace

bool openSound(SoundStream& sound, const std::string& path, double outRate, double maxSeconds,
               double* seconds, std::string& error) {
    closeSound(sound);
    sound.name = path;
    SF_INFO info{};
    sound.file = sf_open(path.c_str(), SFM_READ, &info);
    if (sound.file == nullptr) {
        // libsndfile's own words name its structures; the user needs to
        // know which files are read.
        error = "'" + path + "' is not a sound file zoemak reads (WAV, AIFF, FLAC, OGG, ...)";
        return false;
    }
    auto fail = [&](const std::string& message) {
        closeSound(sound);
        error = path + ": " + message;
        return false;
    };
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
        return fail("the sound file names no channels or no rate");
    // Rates outside those any recording uses are refused: resampling from a
    // few samples per second would take the resampler seconds for a tiny file.
    if (info.samplerate < kLowestSoundRate || info.samplerate > kHighestSoundRate)
        return fail("the sound's rate of " + std::to_string(info.samplerate) +
                    " samples per second is outside " + std::to_string(kLowestSoundRate) + " to " +
                    std::to_string(kHighestSoundRate));
    if (seconds) *seconds = static_cast<double>(info.frames) / info.samplerate;
    // Only what the video can carry is read, and a little more for the
    // resampler's edge.
    sound.wanted = std::min<sf_count_t>(
        info.frames,
        static_cast<sf_count_t>(std::ceil((std::max(maxSeconds, 0.0) + 0.5) * info.samplerate)));
    sound.channels = info.channels;
    sound.interleaved.resize(static_cast<size_t>(kPiece) * static_cast<size_t>(info.channels));
    sound.mixed.resize(static_cast<size_t>(kPiece));
    std::string problem;
    if (!startResampler(sound, info.samplerate, outRate, static_cast<size_t>(sound.wanted),
                        problem))
        return fail(problem);
    return true;
}

void openHeldSound(SoundStream& sound, const std::vector<float>& mono) {
    closeSound(sound);
    sound.held = &mono;
    sound.limit = mono.size();
    sound.name = "the sound";
}

bool takeSamples(SoundStream& sound, float* out, size_t count, size_t* got, std::string& error) {
    if (sound.media != nullptr) return takeMediaSamples(sound, out, count, got, error);
    *got = 0;
    count = std::min(count, sound.limit - std::min(sound.limit, sound.given));
    if (sound.held != nullptr) {
        std::copy(sound.held->begin() + static_cast<long>(sound.given),
                  sound.held->begin() + static_cast<long>(sound.given + count), out);
        sound.given += count;
        *got = count;
        return true;
    }
    while (*got < count) {
        if (sound.pendingStart == sound.pending.size()) {
            sound.pending.clear();
            sound.pendingStart = 0;
            if (sound.file == nullptr || sound.flushed) break;
            if (!readPiece(sound, error)) return false;
            continue;
        }
        const size_t n = std::min(count - *got, sound.pending.size() - sound.pendingStart);
        std::copy(sound.pending.begin() + static_cast<long>(sound.pendingStart),
                  sound.pending.begin() + static_cast<long>(sound.pendingStart + n), out + *got);
        sound.pendingStart += n;
        *got += n;
    }
    sound.given += *got;
    return true;
}

void closeSound(SoundStream& sound) {
    closeMediaSound(sound);
    if (sound.resampler != nullptr) soxr_delete(sound.resampler);
    if (sound.file != nullptr) sf_close(sound.file);
    sound = SoundStream{};
}

bool resampleMono(const std::vector<float>& in, double inRate, double outRate,
                  std::vector<float>& out, std::string& error) {
    SoundStream s;
    bool ok = startResampler(s, inRate, outRate, in.size(), error) &&
              resample(s, in.data(), in.size(), error) && resample(s, nullptr, 0, error);
    if (ok) {
        if (s.pending.size() > s.limit) s.pending.resize(s.limit);
        out = std::move(s.pending);
    }
    closeSound(s);
    return ok;
}

bool loadSound(const std::string& path, double outRate, double maxSeconds, std::vector<float>& mono,
               double* seconds, std::string& error) {
    mono.clear();
    SoundStream sound;
    if (!openSound(sound, path, outRate, maxSeconds, seconds, error)) return false;
    float piece[4096];
    size_t got = 0;
    bool ok = true;
    do {
        ok = takeSamples(sound, piece, sizeof piece / sizeof piece[0], &got, error);
        mono.insert(mono.end(), piece, piece + got);
    } while (ok && got != 0);
    closeSound(sound);
    return ok;
}

bool saveSound(const std::string& path, const std::vector<float>& mono, int rate,
               std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = path + ": cannot write the sound (" + sf_strerror(nullptr) + ")";
        return false;
    }
    const sf_count_t wrote =
        sf_writef_float(file, mono.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
    if (wrote != static_cast<sf_count_t>(mono.size())) {
        error = path + ": cannot write the sound";
        return false;
    }
    return true;
}

std::vector<uint8_t> alignSoundToRecords(const std::vector<uint8_t>& perPicture, uint16_t length,
                                         uint32_t pictures) {
    std::vector<uint8_t> records(static_cast<size_t>(length) * pictures, 128);
    for (uint32_t k = 0; k < pictures; ++k) {
        const size_t from = static_cast<size_t>((k + 1) % pictures) * length;
        for (size_t j = 0; j < length && from + j < perPicture.size(); ++j)
            records[static_cast<size_t>(k) * length + j] = perPicture[from + j];
    }
    return records;
}

namespace {

constexpr int kGroup = 32;
// Bytes are weighed against squared sample error when a group's code is
// chosen: a code one byte smaller may cost this much more error, summed over
// the group. Smaller weights buy little: the steps have no zero, so the
// delta groups cannot hold a level exactly whatever they cost.
constexpr double kBytePenalty = 0.5;

struct GroupCode {
    double error = std::numeric_limits<double>::infinity();
    std::vector<uint8_t> bytes;
    int end = 0;           // the current sample after the group
    int samples = kGroup;  // samples it covers
};

inline int clampSample(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A delta group of `bits` (1, 2 or 4) per step with row `row`, each step
// the table entry that lands nearest the input.
GroupCode deltaGroup(const uint8_t* x, int start, int bits, int row) {
    GroupCode code;
    int steps[16];
    int choices = 0;
    const int k = row + 1;
    if (bits == 1) {
        steps[0] = -k;
        steps[1] = k;
        choices = 2;
    } else if (bits == 2) {
        for (int v = 0; v < 4; ++v) steps[v] = zoe::soundDeltaTable[row][6 + v];
        choices = 4;
    } else {
        for (int v = 0; v < 16; ++v) steps[v] = zoe::soundDeltaTable[row][v];
        choices = 16;
    }
    const int kindBits = bits == 1 ? 0x10 : (bits == 2 ? 0x20 : 0x00);
    // Built in a fixed array (the widest group takes 17 bytes), copied once.
    uint8_t packed[1 + kGroup * 4 / 8] = {};
    packed[0] = static_cast<uint8_t>(kindBits | row);
    int s = start;
    double error = 0;
    for (int i = 0; i < kGroup; ++i) {
        int bestV = 0, bestNext = 0, bestDistance = 1 << 30;
        for (int v = 0; v < choices; ++v) {
            const int next = clampSample(s + steps[v]);
            const int distance = std::abs(next - x[i]);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestV = v;
                bestNext = next;
            }
        }
        s = bestNext;
        error += static_cast<double>(bestDistance) * bestDistance;
        // Fields fill each byte from its top bits down.
        const int bit = i * bits;
        packed[1 + bit / 8] |= static_cast<uint8_t>(bestV << (8 - bits - bit % 8));
    }
    code.bytes.assign(packed, packed + 1 + kGroup * bits / 8);
    code.error = error;
    code.end = s;
    return code;
}

// A literal carries an even sample: the nearest even value at or below.
inline uint8_t literalFor(uint8_t v) { return static_cast<uint8_t>(0x80 | (v >> 1)); }

}  // namespace

std::vector<uint8_t> packSoundBlock(const uint8_t* samples, uint16_t count) {
    std::vector<uint8_t> out;
    out.reserve(count);
    int s = samples[0];
    out.push_back(samples[0]);
    uint32_t i = 1;
    while (count - i >= static_cast<uint32_t>(kGroup)) {
        const uint8_t* x = samples + i;
        GroupCode best;
        // Codes are compared by their cost per sample covered.
        auto consider = [&](GroupCode&& code) {
            const double cost = (code.error + kBytePenalty * code.bytes.size()) / code.samples;
            const double bestCost = (best.error + kBytePenalty * best.bytes.size()) / best.samples;
            if (cost < bestCost) best = std::move(code);
        };
        {
            // The current sample for as long as the input holds it exactly:
            // the delta steps are never 0, so only a repeat keeps a level.
            uint32_t n = 0;
            while (n < 63 && i + n < count && samples[i + n] == s) ++n;
            if (n >= 2) {
                GroupCode hold;
                hold.bytes = {static_cast<uint8_t>(0x40 | n)};
                hold.error = 0;
                hold.end = s;
                hold.samples = static_cast<int>(n);
                consider(std::move(hold));
            }
        }
        {
            GroupCode repeat;  // the current sample 32 times
            repeat.bytes = {static_cast<uint8_t>(0x40 | kGroup)};
            repeat.error = 0;
            for (int j = 0; j < kGroup; ++j) repeat.error += double(x[j] - s) * (x[j] - s);
            repeat.end = s;
            consider(std::move(repeat));
        }
        {
            GroupCode level;  // a literal, then that sample 31 times
            const int v = x[0] & 0xFE;
            level.bytes = {literalFor(x[0]), static_cast<uint8_t>(0x40 | (kGroup - 1))};
            level.error = 0;
            for (int j = 0; j < kGroup; ++j) level.error += double(x[j] - v) * (x[j] - v);
            level.end = v;
            consider(std::move(level));
        }
        {
            GroupCode literals;  // every sample, to the nearest even value below
            literals.error = 0;
            for (int j = 0; j < kGroup; ++j) {
                literals.bytes.push_back(literalFor(x[j]));
                literals.error += double(x[j] & 1);
            }
            literals.end = x[kGroup - 1] & 0xFE;
            consider(std::move(literals));
        }
        for (int bits : {1, 2, 4})
            for (int row = 0; row < 16; ++row) consider(deltaGroup(x, s, bits, row));
        out.insert(out.end(), best.bytes.begin(), best.bytes.end());
        s = best.end;
        i += static_cast<uint32_t>(best.samples);
    }
    // Fewer than 32 samples left: repeats while the current sample is within
    // one of the input, literals otherwise.
    while (i < count) {
        uint32_t n = 0;
        while (i + n < count && n < 63 && std::abs(samples[i + n] - s) <= 1) ++n;
        if (n > 0) {
            out.push_back(static_cast<uint8_t>(0x40 | n));
            i += n;
            continue;
        }
        out.push_back(literalFor(samples[i]));
        s = samples[i] & 0xFE;
        ++i;
    }
    return out;
}

void addSnrSums(const uint8_t* reference, const uint8_t* played, uint32_t count, double* signal,
                double* noise) {
    for (uint32_t i = 0; i < count; ++i) {
        const double a = reference[i] - 128.0;
        const double e = static_cast<double>(reference[i]) - played[i];
        *signal += a * a;
        *noise += e * e;
    }
}

double snrDb(double signal, double noise) {
    if (noise <= 0) return std::numeric_limits<double>::infinity();
    if (signal <= 0) return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(signal / noise);
}

}  // namespace zoe::zoemak
