// The VGA colour table (the DAC) in numbers, for every layer, platform and
// tool: its 256 registers of three components, each of which keeps 6 bits.
// A palette byte is 8 bits; these are the only conversions between the two:
//  - narrowing: what a palette write sends, the byte's top 6 bits (v >> 2);
//  - the read-back widening: what the BIOS gives back for a 6-bit value,
//    v x 4 + (v & 3), its two low bits filling the two bits freed, so that 0
//    stays 0, 63 becomes 255, and narrowing gives the value back;
//  - the shown colour: the intensity a 6-bit value shows, v x 255 / 63
//    rounded;
//  - the nearest value: the 6-bit value whose share of full scale is nearest
//    an 8-bit colour's, v x 63 / 255 rounded.
// Header-only, and it includes nothing of the tree's, so that the platforms
// below the seam use it too.
#pragma once

#include <cstdint>

namespace zoe {

constexpr int kDacRegisters = 256;
constexpr int kDacComponents = 3;  // red, green, blue
// A whole palette: every register's components, register by register.
constexpr int kPaletteBytes = kDacRegisters * kDacComponents;
constexpr uint8_t kDacMost = 63;

// The 6 bits a palette byte puts in a register.
constexpr uint8_t narrowToDac(uint8_t v) { return static_cast<uint8_t>(v >> 2); }

// The 8-bit byte the read-back gives for a register holding the low 6 bits
// of `v`.
constexpr uint8_t widenDacValue(uint8_t v) {
    const auto six = static_cast<uint8_t>(v & kDacMost);
    return static_cast<uint8_t>(six * 4 + (six & 3));
}

// The intensity, 0 to 255, that a register holding the low 6 bits of `v`
// shows.
constexpr uint8_t dacShown(uint8_t v) {
    const int six = v & kDacMost;
    return static_cast<uint8_t>((six * 255 + kDacMost / 2) / kDacMost);
}

// The 6-bit value nearest the 8-bit intensity `v`.
constexpr uint8_t nearestDacValue(uint8_t v) {
    return static_cast<uint8_t>((v * kDacMost + 127) / 255);
}

}  // namespace zoe
