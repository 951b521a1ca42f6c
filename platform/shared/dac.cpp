/*
 * Works on a table the caller owns: writes go through its index and component, which together pick
 * one byte, while block reads leave both as they are.
 */
#include "platform/shared/dac.h"

#include <cstring>

#include "platform/shared/bios_palette.h"

namespace zoe::shared {

void dacSetIndex(Dac& dac, uint8_t index) {
    dac.index = index;
    dac.component = 0;
}

void dacWrite(Dac& dac, uint8_t value) {
    dac.registers[dac.index * 3 + dac.component] = value & kDacMost;
    if (++dac.component == 3) {
        dac.component = 0;
        dac.index = static_cast<uint8_t>(dac.index + 1);
    }
}

void dacReadBlock(const Dac& dac, uint16_t first, uint16_t count, uint8_t* dest) {
    if (dest == nullptr) return;
    // The sum is made in 32 bits, so it cannot wrap; from 250 a count of 10 copies 6 registers,
    // leaving the rest of `dest` alone.
    for (uint32_t r = first; r < 256u && r < uint32_t{first} + count; ++r) {
        std::memcpy(dest + (r - first) * 3, dac.registers.data() + r * 3, 3);
    }
}

void dacLoadDefault(Dac& dac) {
    dac.registers = biosDefaultPalette();
    dac.index = 0;
    dac.component = 0;
}

}  // namespace zoe::shared
