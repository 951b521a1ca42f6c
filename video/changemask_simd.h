// The change-mask appliers' paths, for tests and benchmarks: the portable
// path and the SSSE3 and AVX2 ones give the same bytes.
#pragma once

#include <cstdint>

namespace zoe {

enum class MaskPath : uint8_t { portable, ssse3, avx2 };

// The fastest path this processor supports.
MaskPath bestMaskPath();
// Makes the appliers use `path`; false (and no change) when the processor
// lacks it.
bool selectMaskPath(MaskPath path);
MaskPath currentMaskPath();

}  // namespace zoe
