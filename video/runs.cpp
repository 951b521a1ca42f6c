// Run-length unpacking, colour remapping and the writer's packing.
//
// The unpacker is told how many bytes the block holds and how much room the
// destination has, and never goes outside either. Literals and runs are
// written in 16- or 32-byte chunks: a chunk may pass the end of the code's bytes
// only into bytes that a well-formed block writes anyway (below the declared
// length) or into the destination's spare bytes (kBufferPadding) when the
// declared length reaches the room; bytes past a short declared length are
// never touched. The codes are walked by unpackBody (runs_paths.h) over the
// stores of the path in use; the WebAssembly SIMD stores are in runs_wasm.cpp.
#include "video/runs.h"

#include <cstring>

#include "display/cpu.h"
#include "video/format.h"
#include "video/runs_paths.h"
#include "video/runs_simd.h"

namespace zoe {

namespace {

// The stores of the portable path: literals and runs in 16- or 32-byte
// chunks where the rooms allow.
struct ChunkStores {
    // Copies `n` bytes from `src` to `dst`; `dstRoom` bytes may be written
    // from `dst` and `srcRoom` read from `src`.
    static inline __attribute__((always_inline)) void copy(uint8_t* dst, const uint8_t* src,
                                                           uint32_t n, size_t dstRoom,
                                                           size_t srcRoom) {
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
    // Fills `n` bytes at `dst`, where `dstRoom` (at least n) bytes may be
    // written.
    static inline __attribute__((always_inline)) void fill(uint8_t* dst, uint8_t v, uint32_t n,
                                                           size_t dstRoom) {
        if (dstRoom >= ((n + 31) & ~31u)) {
            uint8_t chunk[32];
            std::memset(chunk, v, 32);
            for (uint32_t i = 0; i < n; i += 32) std::memcpy(dst + i, chunk, 32);
            return;
        }
        std::memset(dst, v, n);
    }
};

// Every code one exact move.
struct ExactStores {
    static inline __attribute__((always_inline)) void copy(uint8_t* dst, const uint8_t* src,
                                                           uint32_t n, size_t, size_t) {
        std::memcpy(dst, src, n);
    }
    static inline __attribute__((always_inline)) void fill(uint8_t* dst, uint8_t v, uint32_t n,
                                                           size_t) {
        std::memset(dst, v, n);
    }
};

uint16_t unpackPortable(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                        bool* wellFormed) {
    return unpackBody<ChunkStores>(block, blockSize, dest, room, wellFormed);
}

bool processorRoutines(RunsPath path, RunsRoutines* routines) {
    if constexpr (kWasmSimdPaths) return wasmRunsRoutines(path, routines);
    return false;
}

constexpr PathTable<RunsPath, RunsRoutines, 1> kPaths{
    {RunsPath::Portable, unpackPortable}, processorRoutines, {RunsPath::WasmSimd}};

// The routines in use.
RunsRoutines& routines() {
    static RunsRoutines inUse = kPaths.initial();
    return inUse;
}

}  // namespace

RunsPath bestRunsPath() { return kPaths.best(); }

bool selectRunsPath(RunsPath path) { return kPaths.select(path, &routines()); }

RunsPath currentRunsPath() { return routines().path; }

uint16_t unpackRuns(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                    bool* wellFormed) {
    bool ignored;
    if (!wellFormed) wellFormed = &ignored;
    return routines().unpack(block, blockSize, dest, room, wellFormed);
}

uint16_t unpackRunsExact(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                         bool* wellFormed) {
    bool ignored;
    if (!wellFormed) wellFormed = &ignored;
    return unpackBody<ExactStores>(block, blockSize, dest, room, wellFormed);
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
