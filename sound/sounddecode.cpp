// Packed sound blocks: the first sample, then literals (an even sample),
// repeats of the current sample and groups of 32 delta steps of 1, 2 or 4 bits
// from the fixed step table, each step saturating at 0 and 255.
//
// The decoder is told the block's size and writes exactly `count` samples.
// A code that would pass the count, or whose bytes are not all in the block,
// ends the decoding: the samples left hold the current sample.
#include "sound/sounddecode.h"

#include <cstring>

namespace zoe {

namespace {

// Saturation is rare in real sound, so it is a branch the processor
// predicts, which keeps a step's latency to the one addition.
inline int clampSample(int v) {
    if (__builtin_expect(static_cast<unsigned>(v) > 255u, 0)) v = v < 0 ? 0 : 255;
    return v;
}

}  // namespace

// Row r holds the steps -8k .. -k and k .. 8k for k = r + 1, the largest
// taken down to 127.
const int8_t soundDeltaTable[16][16] = {
    {-8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8},
    {-16, -14, -12, -10, -8, -6, -4, -2, 2, 4, 6, 8, 10, 12, 14, 16},
    {-24, -21, -18, -15, -12, -9, -6, -3, 3, 6, 9, 12, 15, 18, 21, 24},
    {-32, -28, -24, -20, -16, -12, -8, -4, 4, 8, 12, 16, 20, 24, 28, 32},
    {-40, -35, -30, -25, -20, -15, -10, -5, 5, 10, 15, 20, 25, 30, 35, 40},
    {-48, -42, -36, -30, -24, -18, -12, -6, 6, 12, 18, 24, 30, 36, 42, 48},
    {-56, -49, -42, -35, -28, -21, -14, -7, 7, 14, 21, 28, 35, 42, 49, 56},
    {-64, -56, -48, -40, -32, -24, -16, -8, 8, 16, 24, 32, 40, 48, 56, 64},
    {-72, -63, -54, -45, -36, -27, -18, -9, 9, 18, 27, 36, 45, 54, 63, 72},
    {-80, -70, -60, -50, -40, -30, -20, -10, 10, 20, 30, 40, 50, 60, 70, 80},
    {-88, -77, -66, -55, -44, -33, -22, -11, 11, 22, 33, 44, 55, 66, 77, 88},
    {-96, -84, -72, -60, -48, -36, -24, -12, 12, 24, 36, 48, 60, 72, 84, 96},
    {-104, -91, -78, -65, -52, -39, -26, -13, 13, 26, 39, 52, 65, 78, 91, 104},
    {-112, -98, -84, -70, -56, -42, -28, -14, 14, 28, 42, 56, 70, 84, 98, 112},
    {-120, -105, -90, -75, -60, -45, -30, -15, 15, 30, 45, 60, 75, 90, 105, 120},
    {-128, -112, -96, -80, -64, -48, -32, -16, 16, 32, 48, 64, 80, 96, 112, 127},
};

SoundBlockDecoded decodeSoundBlock(const uint8_t* packed, uint32_t packedSize, uint8_t* samples,
                                   uint16_t count) {
    SoundBlockDecoded how;
    if (count == 0) return how;
    if (packedSize == 0) {
        // No first sample: the block is silent.
        std::memset(samples, 0x80, count);
        how.end = SoundBlockEnd::BytesRunOut;
        return how;
    }
    int s = packed[0];
    samples[0] = static_cast<uint8_t>(s);
    uint32_t out = 1;
    uint32_t in = 1;
    // A break out of the loop that names no other end is a code that would
    // pass the count; ending the loop at the count makes the block whole.
    how.end = SoundBlockEnd::PassesCount;
    while (out < count) {
        if (in >= packedSize) {
            how.end = SoundBlockEnd::BytesRunOut;
            break;
        }
        const uint32_t c = packed[in++];
        if (c & 0x80) {
            s = static_cast<int>((c << 1) & 0xFF);
            samples[out++] = static_cast<uint8_t>(s);
            continue;
        }
        if (c & 0x40) {
            const uint32_t n = c & 0x3F;
            if (n > count - out) {
                --in;
                break;
            }
            std::memset(samples + out, s, n);
            out += n;
            continue;
        }
        if (count - out < 32) {
            --in;
            break;
        }
        const int8_t* row = soundDeltaTable[c & 0x0F];
        const uint8_t* data = packed + in;
        uint8_t* o = samples + out;
        switch (c & 0x30) {
            case 0x10: {
                if (packedSize - in < 4) goto groupCut;
                const int k = row[8];
                for (int b = 0; b < 4; ++b) {
                    const uint32_t bits = data[b];
                    for (int j = 7; j >= 0; --j) {
                        s = clampSample(s + ((bits >> j) & 1 ? k : -k));
                        *o++ = static_cast<uint8_t>(s);
                    }
                }
                in += 4;
                break;
            }
            case 0x20: {
                if (packedSize - in < 8) goto groupCut;
                for (int b = 0; b < 8; ++b) {
                    const uint32_t fields = data[b];
                    for (int j = 6; j >= 0; j -= 2) {
                        s = clampSample(s + row[6 + ((fields >> j) & 3)]);
                        *o++ = static_cast<uint8_t>(s);
                    }
                }
                in += 8;
                break;
            }
            default: {
                if (packedSize - in < 16) goto groupCut;
                for (int b = 0; b < 16; ++b) {
                    const uint32_t nibbles = data[b];
                    s = clampSample(s + row[nibbles >> 4]);
                    *o++ = static_cast<uint8_t>(s);
                    s = clampSample(s + row[nibbles & 15]);
                    *o++ = static_cast<uint8_t>(s);
                }
                in += 16;
                break;
            }
        }
        out += 32;
    }
    if (out == count) how.end = SoundBlockEnd::Whole;
finish:
    if (out < count) std::memset(samples + out, s, count - out);
    how.samples = out;
    how.bytesUsed = in;
    return how;
groupCut:
    // A group whose data bytes are not all in the block: the block ends at
    // its code.
    --in;
    how.end = SoundBlockEnd::BytesRunOut;
    goto finish;
}

}  // namespace zoe
