// The run-length unpacker's WebAssembly SIMD path: the portable path's
// chunks (runs.cpp), each 16 bytes one vector load and store, and a run's
// byte splatted once to a vector.
#include <wasm_simd128.h>

#include <cstring>

#include "display/cpu.h"
#include "video/runs_paths.h"

namespace zoe {

namespace {

// Both stores round a write up to whole vectors when the rooms passed in allow it, and otherwise
// fall back to an exact library call. Bytes written past n do no harm to later output, since
// unpackBody advances by n alone and the next code writes over them.
struct VectorStores {
    static inline __attribute__((always_inline)) void copy(uint8_t* dst, const uint8_t* src,
                                                           uint32_t n, size_t dstRoom,
                                                           size_t srcRoom) {
        // A literal of 0 bytes also lands here: it stores 16 bytes, but the output position does
        // not move.
        if (n <= 16 && dstRoom >= 16 && srcRoom >= 16) {
            wasm_v128_store(dst, wasm_v128_load(src));
            return;
        }
        // Rounds n up to a multiple of 32: 40 becomes 64, so the loop runs twice and both rooms
        // must hold 64 bytes.
        const size_t whole = (n + 31) & ~31u;
        if (dstRoom >= whole && srcRoom >= whole) {
            for (uint32_t i = 0; i < n; i += 32) {
                const v128_t a = wasm_v128_load(src + i), b = wasm_v128_load(src + i + 16);
                wasm_v128_store(dst + i, a);
                wasm_v128_store(dst + i + 16, b);
            }
            return;
        }
        std::memcpy(dst, src, n);
    }
    static inline __attribute__((always_inline)) void fill(uint8_t* dst, uint8_t v, uint32_t n,
                                                           size_t dstRoom) {
        // The 16-bit sum can make a run of 0 (count 0xFFFF); the rounded size is then 0 and the
        // loop stores nothing.
        if (dstRoom >= ((n + 31) & ~31u)) {
            const v128_t chunk = wasm_i8x16_splat(static_cast<int8_t>(v));
            for (uint32_t i = 0; i < n; i += 32) {
                wasm_v128_store(dst + i, chunk);
                wasm_v128_store(dst + i + 16, chunk);
            }
            return;
        }
        std::memset(dst, v, n);
    }
};

uint16_t unpackWasm(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                    bool* wellFormed) {
    return unpackBody<VectorStores>(block, blockSize, dest, room, wellFormed);
}

}  // namespace

bool wasmRunsRoutines(RunsPath path, RunsRoutines* routines) {
    // On false, `routines` is left untouched.
    if (path != RunsPath::WasmSimd || !cpuFeatures().simd128) return false;
    *routines = RunsRoutines{path, unpackWasm};
    return true;
}

}  // namespace zoe
