/*
 * Builds one feature record at first use and shares it.
 */
#include "display/cpu.h"

namespace zoe {

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = [] {
        CpuFeatures f;
        // Discarded when kX86Paths is false, so readX86Features then needs no definition.
        if constexpr (kX86Paths) f = readX86Features();
        f.simd128 = kWasmSimdPaths;
        return f;
    }();
    return features;
}

}  // namespace zoe
