// Run-length unpacking of arbitrary blocks into a destination of arbitrary
// room: both paths stay inside the block and the destination (the sanitizers
// watch), agree on every byte and result, and leave the bytes past a short
// declared length untouched. Packing the input and unpacking it gives it back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/picture.h"
#include "video/runs.h"
#include "video/runs_simd.h"

using namespace zoe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t room = readWord(data);
    data += 2;
    size -= 2;
    const std::vector<uint8_t> block(data, data + size);
    std::vector<uint8_t> wide(room + kBufferPadding, 0xA7), exact(room + kBufferPadding, 0xA7);
    bool wideOk = false, exactOk = false;
    const uint16_t a = unpackRuns(block.data(), uint32_t(block.size()), wide.data(), room, &wideOk);
    const uint16_t b =
        unpackRunsExact(block.data(), uint32_t(block.size()), exact.data(), room, &exactOk);
    if (a != b || wideOk != exactOk) __builtin_trap();
    if (std::memcmp(wide.data(), exact.data(), a) != 0) __builtin_trap();
    // The exact path writes nothing past what it produced.
    for (size_t i = a; i < exact.size(); ++i)
        if (exact[i] != 0xA7) __builtin_trap();
    // Nothing past the declared length when it is short of the room.
    if (block.size() >= kPackedHead) {
        const uint32_t declared = readWord(block.data());
        if (declared < room)
            for (size_t i = declared; i < wide.size(); ++i)
                if (wide[i] != 0xA7) __builtin_trap();
    }
    if (wideOk && a != readWord(block.data())) __builtin_trap();

    // Round trip of the input through the writer.
    if (size >= 1 && size <= 65535) {
        std::vector<uint8_t> packed(packedBound(uint32_t(size)));
        const uint32_t n = packRuns(data, uint16_t(size), packed.data());
        if (n > packed.size()) __builtin_trap();
        packed.resize(n);
        std::vector<uint8_t> back(size + kBufferPadding);
        bool ok = false;
        if (unpackRuns(packed.data(), n, back.data(), uint32_t(size), &ok) != size || !ok)
            __builtin_trap();
        if (std::memcmp(back.data(), data, size) != 0) __builtin_trap();
    }
    return 0;
}
