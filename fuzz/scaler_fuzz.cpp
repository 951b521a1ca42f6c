// Scaled drawing of arbitrary pictures at arbitrary positions and scales:
// nothing is written past the screen (its spare bytes stay as they were) and
// the shuffle stretcher gives the portable one's screen.
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/picture.h"
#include "display/scaler.h"
#include "display/scaler_paths.h"
#include "platform/platform.h"

using namespace zoe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const uint16_t w = readWord(data) % 2100, h = readWord(data + 2) % 300;
    const int16_t x = int16_t(readWord(data + 4)), y = int16_t(readWord(data + 6));
    const int16_t sx = int16_t(readWord(data + 8)), sy = int16_t(readWord(data + 10));
    data += 12;
    size -= 12;
    std::vector<uint8_t> pic(kPictureHead + size_t(w) * h);
    writeWord(pic.data(), w);
    writeWord(pic.data() + 2, h);
    for (size_t i = kPictureHead; i < pic.size(); ++i)
        pic[i] = size ? data[(i - kPictureHead) % size] : uint8_t(i);

    uint8_t* screen = platform::screenMemory();
    std::vector<uint8_t> shown[2];
    for (int portable = 0; portable < 2; ++portable) {
        selectScalerPath(portable ? ScalerPath::Portable : bestScalerPath());
        std::memset(screen, 0x5A, platform::kScreenBytes + platform::kScreenPadding);
        drawScaled(pic.data(), x, y, sx, sy);
        for (int i = 0; i < platform::kScreenPadding; ++i)
            if (screen[platform::kScreenBytes + i] != 0x5A) __builtin_trap();
        shown[portable].assign(screen, screen + platform::kScreenBytes);
    }
    selectScalerPath(bestScalerPath());
    if (shown[0] != shown[1]) __builtin_trap();
    return 0;
}
