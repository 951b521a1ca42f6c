#include "display/cpu.h"

namespace zoe {

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = [] {
        if constexpr (kX86Paths)
            return readX86Features();
        else
            return CpuFeatures{};
    }();
    return features;
}

}  // namespace zoe
