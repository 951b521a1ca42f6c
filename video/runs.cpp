// Run-length unpacking, colour remapping and the writer's packing.
//
// The unpacker is told how many bytes the block holds and how much room the
// destination has, and never goes outside either. Literals and runs are
// written in 16- or 32-byte chunks: a chunk may pass the end of the code's bytes
// only into bytes that a well-formed block writes anyway (below the declared
// length) or into the destination's spare bytes (kBufferPadding) when the
// declared length reaches the room; bytes past a short declared length are
// never touched.
#include "video/runs.h"
#include "video/runs_simd.h"

#include <cstring>

#include "video/format.h"

namespace zoe {

namespace {

// Copies `n` bytes from `src` to `dst`; `dstRoom` bytes may be written from
// `dst` and `srcRoom` read from `src`.
inline __attribute__((always_inline)) void copyBytes(uint8_t* dst, const uint8_t* src, uint32_t n,
                                                     size_t dstRoom, size_t srcRoom) {
    if (n <= 16 && dstRoom >= 16 && srcRoom >= 16) {
        std::memcpy(dst, src, 16);
        return;
    }
    const size_t whole = (n + 31) & ~31u;
    if (dstRoom >= whole && srcRoom >= whole) {
        for (uint32_t i = 0; i < n; i += 32) std::memcpy(dst + i, src + i, 32);
        return;
    }
    std::memcpy(dst, src, n);
}

// Fills `n` bytes at `dst`, where `dstRoom` (at least n) bytes may be written.
inline __attribute__((always_inline)) void fillBytes(uint8_t* dst, uint8_t v, uint32_t n,
                                                     size_t dstRoom) {
    if (dstRoom >= ((n + 31) & ~31u)) {
        uint8_t chunk[32];
        std::memset(chunk, v, 32);
        for (uint32_t i = 0; i < n; i += 32) std::memcpy(dst + i, chunk, 32);
        return;
    }
    std::memset(dst, v, n);
}

// `wide` allows the chunked stores; without it every code is one exact move.
template <bool wide>
inline __attribute__((always_inline)) uint16_t unpackBody(const uint8_t* block, uint32_t blockSize,
                                                          uint8_t* dest, uint32_t room,
                                                          bool* wellFormed) {
    *wellFormed = false;
    if (blockSize < kPackedHead) return 0;
    const uint32_t declared = readWord(block);
    const uint32_t limit = declared < room ? declared : room;
    // Wide stores may reach the declared length, or the spare bytes when the
    // declared length fills the room.
    const uint32_t storeEnd = declared < room ? declared : room + kBufferPadding;
    const uint8_t* in = block + kPackedHead;
    const uint8_t* const inEnd = block + blockSize;
    uint32_t out = 0;
    bool whole = false;  // the last code read ended on the declared length
    do {
        if (in >= inEnd) break;
        const uint32_t c = *in++;
        if (c & 0x80) {
            uint32_t k = c & 0x7F;
            if (k == 127) {
                if (inEnd - in < 2) break;
                k = readWord(in);
                in += 2;
            }
            const uint32_t run = (k + 1) & 0xFFFF;
            if (in >= inEnd) break;
            const uint8_t v = *in++;
            if (run > limit - out) break;
            if (wide)
                fillBytes(dest + out, v, run, storeEnd - out);
            else
                std::memset(dest + out, v, run);
            out += run;
        } else {
            if (c > static_cast<uint32_t>(inEnd - in) || c > limit - out) break;
            if (wide)
                copyBytes(dest + out, in, c, storeEnd - out, static_cast<size_t>(inEnd - in));
            else
                std::memcpy(dest + out, in, c);
            in += c;
            out += c;
        }
        whole = out == declared;
    } while (!whole);
    if (whole) {
        *wellFormed = true;
        return static_cast<uint16_t>(declared);
    }
    return static_cast<uint16_t>(out);
}

}  // namespace

uint16_t unpackRuns(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                    bool* wellFormed) {
    bool ignored;
    if (!wellFormed) wellFormed = &ignored;
    return unpackBody<true>(block, blockSize, dest, room, wellFormed);
}

uint16_t unpackRunsExact(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                         bool* wellFormed) {
    bool ignored;
    if (!wellFormed) wellFormed = &ignored;
    return unpackBody<false>(block, blockSize, dest, room, wellFormed);
}

void remapPixels(uint8_t* pixels, const uint8_t* map, uint16_t count) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint8_t a = map[pixels[i]], b = map[pixels[i + 1]];
        const uint8_t c = map[pixels[i + 2]], d = map[pixels[i + 3]];
        pixels[i] = a;
        pixels[i + 1] = b;
        pixels[i + 2] = c;
        pixels[i + 3] = d;
    }
    for (; i < count; ++i) pixels[i] = map[pixels[i]];
}

uint32_t packRuns(const uint8_t* input, uint16_t length, uint8_t* out) {
    writeWord(out, length);
    uint32_t o = kPackedHead;
    uint32_t literalAt = 0;     // offset of the open literal's count byte
    uint32_t literalCount = 0;  // 0: no literal open
    auto closeLiteral = [&] {
        if (literalCount) out[literalAt] = static_cast<uint8_t>(literalCount);
        literalCount = 0;
    };
    uint32_t i = 0;
    while (i < length) {
        const uint8_t v = input[i];
        if (length - i >= 4 && input[i + 1] == v && input[i + 2] == v && input[i + 3] == v) {
            closeLiteral();
            uint32_t r = 4;
            while (i + r < length && input[i + r] == v) ++r;
            if (r <= 127) {
                out[o++] = static_cast<uint8_t>(0x80 | (r - 1));
            } else {
                out[o++] = 0xFF;
                writeWord(out + o, static_cast<uint16_t>(r - 1));
                o += 2;
            }
            out[o++] = v;
            i += r;
            continue;
        }
        if (!literalCount) literalAt = o++;
        out[o++] = v;
        ++i;
        if (++literalCount == 127) closeLiteral();
    }
    closeLiteral();
    writeWord(out + 2, static_cast<uint16_t>(o - kPackedHead));
    return o;
}

}  // namespace zoe
