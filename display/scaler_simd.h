// The scaler's row stretchers: the portable one (the copy steps over the
// lines) and the shuffle one, which give the same screen bytes.
#pragma once

#include <cstdint>

namespace zoe {

// Stretches `count` (1..1600) source bytes at `row`, of which `readable`
// may be read, to `n` (1..1600) output pixels through the ColumnTable (every
// entry used is below count) and draws them from screen column originX
// (originX + n - 1 on the screen) on the screen rows top..bottom (all on the
// screen), dropping what lies left of column 0.
void stretchRow(const uint8_t* row, int32_t count, uint32_t readable, int16_t originX, int32_t n,
                int32_t top, int32_t bottom);
void stretchRowPortable(const uint8_t* row, int32_t count, int16_t originX, int32_t n,
                        int32_t top, int32_t bottom);

// Rebuilds the shuffle controls from the ColumnTable (setScale calls it).
void buildScalerShuffles();

// Makes stretchRow use the portable stretcher (true) or the fastest one the
// processor supports (false).
void forcePortableScaler(bool portable);

}  // namespace zoe

namespace zoe {
// The SourceLine, with 64 spare bytes.
extern uint8_t scalerSourceLine[];
}  // namespace zoe
