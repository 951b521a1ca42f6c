// Packed sound blocks of arbitrary bytes and counts: the decoder reads only
// the block and writes exactly the count of samples (the sanitizers watch
// both buffers, each of exactly its size).
#include <cstdint>
#include <vector>

#include "display/picture.h"
#include "sound/sounddecode.h"

using namespace zoe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t count = readWord(data);
    const std::vector<uint8_t> packed(data + 2, data + size);
    std::vector<uint8_t> samples(count);
    decodeSoundBlock(packed.data(), uint32_t(packed.size()), samples.data(), count);
    // A literal always gives an even sample: a block of literals only shows it.
    bool literalsOnly = !packed.empty();
    for (size_t i = 1; i < packed.size(); ++i) literalsOnly = literalsOnly && (packed[i] & 0x80);
    if (literalsOnly)
        for (size_t i = 1; i < count && i < packed.size(); ++i)
            if (samples[i] != uint8_t(packed[i] << 1)) __builtin_trap();
    return 0;
}
