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

constexpr int8_t deltaEntry(int row, int i) {
    const int k = row + 1;
    const int v = i < 8 ? -(8 - i) * k : (i - 7) * k;
    return static_cast<int8_t>(v > 127 ? 127 : v);
}

struct DeltaTable {
    int8_t rows[16][16];
};

constexpr DeltaTable makeTable() {
    DeltaTable t{};
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 16; ++i) t.rows[r][i] = deltaEntry(r, i);
    return t;
}

constexpr DeltaTable kTable = makeTable();

// Saturation is rare in real sound, so it is a branch the processor
// predicts, which keeps a step's latency to the one addition.
inline int clampSample(int v) {
    if (__builtin_expect(static_cast<unsigned>(v) > 255u, 0)) v = v < 0 ? 0 : 255;
    return v;
}

}  // namespace

const int8_t soundDeltaTable[16][16] = {
#define ZOE_ROW(r)                                                                              \
    {kTable.rows[r][0],  kTable.rows[r][1],  kTable.rows[r][2],  kTable.rows[r][3],            \
     kTable.rows[r][4],  kTable.rows[r][5],  kTable.rows[r][6],  kTable.rows[r][7],            \
     kTable.rows[r][8],  kTable.rows[r][9],  kTable.rows[r][10], kTable.rows[r][11],           \
     kTable.rows[r][12], kTable.rows[r][13], kTable.rows[r][14], kTable.rows[r][15]}
    ZOE_ROW(0),  ZOE_ROW(1),  ZOE_ROW(2),  ZOE_ROW(3),  ZOE_ROW(4),  ZOE_ROW(5),
    ZOE_ROW(6),  ZOE_ROW(7),  ZOE_ROW(8),  ZOE_ROW(9),  ZOE_ROW(10), ZOE_ROW(11),
    ZOE_ROW(12), ZOE_ROW(13), ZOE_ROW(14), ZOE_ROW(15),
#undef ZOE_ROW
};

void decodeSoundBlock(const uint8_t* packed, uint32_t packedSize, uint8_t* samples, uint16_t count) {
    if (count == 0) return;
    if (packedSize == 0) {
        // No first sample: the block is silent.
        std::memset(samples, 0x80, count);
        return;
    }
    int s = packed[0];
    samples[0] = static_cast<uint8_t>(s);
    uint32_t out = 1;
    uint32_t in = 1;
    while (out < count) {
        if (in >= packedSize) break;
        const uint32_t c = packed[in++];
        if (c & 0x80) {
            s = static_cast<int>((c << 1) & 0xFF);
            samples[out++] = static_cast<uint8_t>(s);
            continue;
        }
        if (c & 0x40) {
            const uint32_t n = c & 0x3F;
            if (n > count - out) break;
            std::memset(samples + out, s, n);
            out += n;
            continue;
        }
        if (count - out < 32) break;
        const int8_t* row = soundDeltaTable[c & 0x0F];
        const uint8_t* data = packed + in;
        uint8_t* o = samples + out;
        switch (c & 0x30) {
            case 0x10: {
                if (packedSize - in < 4) goto cut;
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
                if (packedSize - in < 8) goto cut;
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
                if (packedSize - in < 16) goto cut;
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
cut:
    if (out < count) std::memset(samples + out, s, count - out);
}

}  // namespace zoe
