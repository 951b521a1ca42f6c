// The x86 processor's features, from the compiler's processor check.
#include "display/cpu.h"

namespace zoe {

CpuFeatures readX86Features() {
    __builtin_cpu_init();
    CpuFeatures f;
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi = __builtin_cpu_supports("bmi");
    return f;
}

}  // namespace zoe
