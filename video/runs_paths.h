// The run-length unpacker's paths (see display/cpu.h): the portable one and
// the WebAssembly SIMD one (runs_wasm.cpp) take the same codes with the same
// stores, so they write the same bytes. The codes are walked by one body,
// unpackBody, over the stores each path gives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/format.h"
#include "video/runs.h"

namespace zoe {

enum class RunsPath : uint8_t { Portable, WasmSimd };

// The fastest path this processor supports.
RunsPath bestRunsPath();
// Makes unpackRuns use `path`; false (and no change) when the processor or
// the build lacks it.
bool selectRunsPath(RunsPath path);
RunsPath currentRunsPath();

using UnpackRunsFn = uint16_t (*)(const uint8_t* block, uint32_t blockSize, uint8_t* dest,
                                  uint32_t room, bool* wellFormed);

struct RunsRoutines {
    RunsPath path;
    UnpackRunsFn unpack;  // as unpackRuns, with `wellFormed` never null
};

// Fills `routines` with the WebAssembly SIMD path's routines when the build
// has it; false otherwise (runs_wasm.cpp).
bool wasmRunsRoutines(RunsPath path, RunsRoutines* routines);

// The codes of unpackRuns, written through `Stores`:
//   Stores::copy(dst, src, n, dstRoom, srcRoom) copies n bytes, where dstRoom
//   bytes may be written from dst and srcRoom read from src;
//   Stores::fill(dst, v, n, dstRoom) fills n bytes, where dstRoom (at least
//   n) may be written.
// A store may pass the code's n bytes only within those rooms: the declared
// length, or the spare bytes when the declared length fills the room.
template <class Stores>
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
            Stores::fill(dest + out, v, run, storeEnd - out);
            out += run;
        } else {
            if (c > static_cast<uint32_t>(inEnd - in) || c > limit - out) break;
            Stores::copy(dest + out, in, c, storeEnd - out, static_cast<size_t>(inEnd - in));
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

}  // namespace zoe
