// The VGA's colour table (the DAC) as a model shared by the platforms that
// keep it in memory: 256 registers of three 6-bit values, loaded through a
// write index that moves on by one after every third data byte, and read back
// as the BIOS gives the registers.
#pragma once

#include <array>
#include <cstdint>

#include "base/dac.h"

namespace zoe::shared {

struct Dac {
    std::array<uint8_t, kPaletteBytes> registers{};
    uint8_t index = 0;
    int component = 0;  // 0 red, 1 green, 2 blue of the register being loaded
};

// Port 0x3C8: the register the next data bytes load, from its red value.
void dacSetIndex(Dac& dac, uint8_t index);
// Port 0x3C9: one component, its low 6 bits kept; after blue the index moves
// on by one, wrapping from 255 to 0.
void dacWrite(Dac& dac, uint8_t value);
// Interrupt 0x10 function 0x1017: `count` registers from `first`, three
// 6-bit values each; registers past 255 are not read.
void dacReadBlock(const Dac& dac, uint16_t first, uint16_t count, uint8_t* dest);
// Mode 0x13's start: the VGA BIOS's default table, the index at 0.
void dacLoadDefault(Dac& dac);

}  // namespace zoe::shared
