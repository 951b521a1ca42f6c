// Little-endian words, low byte first, as the PC keeps them in memory and the
// video, background and sound-record layouts store them. Header-only, for
// every layer, platform and tool.
#pragma once

#include <cstdint>
#include <vector>

namespace zoe {

inline uint16_t readWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void writeWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// A 32-bit long, low word first.
inline uint32_t readLong(const uint8_t* p) { return uint32_t{readWord(p + 2)} << 16 | readWord(p); }
inline void writeLong(uint8_t* p, uint32_t v) {
    writeWord(p, static_cast<uint16_t>(v));
    writeWord(p + 2, static_cast<uint16_t>(v >> 16));
}
// The word after the bytes already in `out`.
inline void appendWord(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace zoe
