// Change masks of arbitrary pictures, positions and bits, within the
// appliers' precondition (the mask holds the bytes of its kind and the
// change bytes one per set bit, each in a buffer of exactly that size): every
// processor path gives the portable path's bytes, and the screen applier
// stays on the screen.
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/picture.h"
#include "platform/platform.h"
#include "video/changemask.h"
#include "video/changemask_paths.h"

using namespace zoe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const uint16_t w = readWord(data) % 400, h = readWord(data + 2) % 260;
    const int16_t x = int16_t(readWord(data + 4)), y = int16_t(readWord(data + 6));
    const uint8_t kind = data[8] % 3;
    data += 9;
    size -= 9;
    const uint32_t area = uint32_t(w) * h;
    if (kind == 0 && (area < 8 || area > 65535)) return 0;
    const uint32_t maskBytes = kind == 0 ? plainMaskBytes(w, h) : rowMaskBytes(w, h);
    if (size < maskBytes) return 0;
    const std::vector<uint8_t> mask(data, data + maskBytes);
    const uint32_t used = countMaskBits(mask.data(), maskBytes);
    // The change bytes: the rest of the input, repeated as needed.
    std::vector<uint8_t> changes(used);
    const size_t rest = size - maskBytes;
    for (uint32_t i = 0; i < used; ++i) changes[i] = rest ? data[maskBytes + i % rest] : uint8_t(i);

    std::vector<uint8_t> start(kPictureHead + area);
    writeWord(start.data(), w);
    writeWord(start.data() + 2, h);
    for (uint32_t i = 0; i < area; ++i) start[kPictureHead + i] = uint8_t(i * 13);

    buildMaskSteps();
    uint8_t* screen = platform::screenMemory();
    std::vector<uint8_t> firstPicture, firstScreen;
    for (MaskPath path :
         {MaskPath::Portable, MaskPath::Ssse3, MaskPath::Avx2, MaskPath::WasmSimd}) {
        if (!selectMaskPath(path)) continue;
        std::vector<uint8_t> pic = start;
        std::memset(screen, 0x5A, platform::kScreenBytes + platform::kScreenPadding);
        if (kind == 0) applyChangeMask(pic.data(), mask.data(), changes.data());
        if (kind == 1) applyRowChangeMask(pic.data(), mask.data(), changes.data());
        if (kind == 2) drawChangeMask(pic.data(), mask.data(), changes.data(), x, y);
        for (int i = 0; i < platform::kScreenPadding; ++i)
            if (screen[platform::kScreenBytes + i] != 0x5A) __builtin_trap();
        std::vector<uint8_t> shown(screen, screen + platform::kScreenBytes);
        if (firstPicture.empty()) {
            firstPicture = pic;
            firstScreen = shown;
        } else if (pic != firstPicture || shown != firstScreen) {
            __builtin_trap();
        }
    }
    selectMaskPath(bestMaskPath());
    return 0;
}
