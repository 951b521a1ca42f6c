// The processor's features, read once, and the one way the codecs choose
// their processor-dependent paths.
//
// A codec with faster paths for some processors (the scaler, the change-mask
// appliers and their bit count, the run-length unpacker) runs its routines
// through one record of function pointers, chosen through its PathTable. Its
// initialisation, at its first use, fills the record with the portable
// routines, then with those of the fastest path the processor has. Each such
// codec names its paths in an enum (Portable first) and offers best...Path,
// select...Path and current...Path; select...Path refuses (false, nothing
// changed) a path that the processor or the build lacks, so that tests,
// benchmarks and fuzz targets run any path the machine can.
//
// The x86 routines live in files named *_x86.cpp, which are built only for
// x86 processors and left out of the portable build (ZOE_PORTABLE). The build
// defines ZOE_X86_PATHS to 1 when they are in; otherwise kX86Paths is false
// and nothing refers to them. The WebAssembly SIMD routines live in files
// named *_wasm.cpp, built (with -msimd128, they alone) only by em++ and left
// out of its portable build; the build defines ZOE_WASM_SIMD_PATHS to 1 when
// they are in (kWasmSimdPaths). A module holding SIMD instructions is
// refused whole by an engine without them, so where it runs at all it has
// them: the page loads it only where the browser validates a SIMD probe, and
// the portable module elsewhere.
#pragma once

#include <cstddef>

#ifndef ZOE_X86_PATHS
#define ZOE_X86_PATHS 0
#endif
#ifndef ZOE_WASM_SIMD_PATHS
#define ZOE_WASM_SIMD_PATHS 0
#endif

namespace zoe {

constexpr bool kX86Paths = ZOE_X86_PATHS != 0;
constexpr bool kWasmSimdPaths = ZOE_WASM_SIMD_PATHS != 0;

// The features the processor paths use; all false on other processors and in
// the portable build.
struct CpuFeatures {
    bool popcnt = false;
    bool ssse3 = false;
    bool avx2 = false;
    bool bmi = false;
    bool simd128 = false;  // WebAssembly's 128-bit SIMD: true in the module built with it
};

// The features of the processor this runs on, read at the first call.
const CpuFeatures& cpuFeatures();

// Reads them on an x86 processor (cpu_x86.cpp).
CpuFeatures readX86Features();

// A codec's paths: its portable routines, and `processor`, which fills the
// routines of one of its processor paths (`fastestFirst`, x86 or WebAssembly
// SIMD) and answers true when the build carries that path and the processor
// has what it needs.
template <class Path, class Routines, size_t kPathCount>
struct PathTable {
    Routines portable;
    bool (*processor)(Path path, Routines* routines);
    Path fastestFirst[kPathCount];

    // The portable routines, then those of the fastest path the processor has.
    Routines initial() const {
        Routines r = portable;
        for (Path p : fastestFirst)
            if (processor(p, &r)) break;
        return r;
    }
    Path best() const {
        Routines r = portable;
        for (Path p : fastestFirst)
            if (processor(p, &r)) return p;
        return Path::Portable;
    }
    // Puts the routines of `path` in `inUse`; false, changing nothing, when
    // the build or the processor lacks it.
    bool select(Path path, Routines* inUse) const {
        Routines r = portable;
        if (path != Path::Portable && !processor(path, &r)) return false;
        *inUse = r;
        return true;
    }
};

}  // namespace zoe
