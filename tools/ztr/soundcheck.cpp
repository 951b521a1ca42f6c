#include "soundcheck.h"

namespace zoe::ztr {

SoundBlockShape soundBlockShape(const uint8_t* packed, uint32_t size, uint16_t count) {
    SoundBlockShape shape;
    if (size == 0 || count == 0) return shape;
    // The first byte is the first sample.
    uint32_t at = 1;
    uint32_t made = 1;
    while (made < count) {
        if (at >= size) break;  // the bytes ran out before the count
        const uint8_t code = packed[at];
        uint32_t samples = 0;
        uint32_t bytes = 1;
        if (code & 0x80) {
            samples = 1;  // literal
        } else if (code & 0x40) {
            samples = code & 0x3F;  // repeat of the current sample
        } else {
            samples = 32;  // a delta group: 4, 8 or 16 data bytes
            const uint8_t kind = code & 0x30;
            bytes += kind == 0x10 ? 4 : kind == 0x20 ? 8 : 16;
        }
        if (made + samples > count) {
            shape.passesCount = true;
            break;
        }
        if (at + bytes > size) break;  // a group cut short by the block's end
        at += bytes;
        made += samples;
    }
    shape.samples = made;
    shape.bytesUsed = at;
    shape.wellFormed = made == count;
    return shape;
}

}  // namespace zoe::ztr
