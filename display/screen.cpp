// The VGA screen: mode switches, palette output in step with the vertical
// retrace, palette read-back and scaling, and the Picture blit and fill.
#include "display/screen.h"

#include <algorithm>
#include <cstring>

#include "display/picture.h"
#include "platform/platform.h"

namespace zoe {

// The 6-bit values of the entries that setPalette is about to send; filled
// before the retrace wait so that only the port writes fall inside it.
uint8_t paletteStaging[kPaletteBytes];

void setGraphicsMode() { platform::setVideoMode(platform::kGraphicsMode); }

void setTextMode() { platform::setVideoMode(platform::kTextMode); }

void setPalette(const uint8_t* palette, int first, int count) {
    // Only registers 0..255 exist: entries aimed outside them are left out.
    int skip = 0;
    if (first < 0) {
        skip = -first;
        first = 0;
    }
    count -= skip;
    if (palette == nullptr || count <= 0 || first > 255) return;
    count = std::min(count, 256 - first);

    const uint8_t* source = palette + skip * 3;
    const int bytes = count * 3;
    for (int i = 0; i < bytes; ++i) paletteStaging[i] = narrowToDac(source[i]);

    // Let a retrace already under way pass, then wait for the next to begin.
    while (platform::retraceActive()) {
    }
    while (!platform::retraceActive()) {
    }

    platform::interruptsOff();
    platform::dacWriteIndex(static_cast<uint8_t>(first));
    for (int i = 0; i < bytes; ++i) platform::dacWriteData(paletteStaging[i]);
    platform::interruptsOn();
}

void widenPalette(const uint8_t* dac, uint8_t* palette768) {
    for (int i = 0; i < kPaletteBytes; ++i) palette768[i] = widenDacValue(dac[i]);
}

void readPalette(uint8_t* palette768) {
    platform::readDacBlock(0, kDacRegisters, palette768);
    widenPalette(palette768, palette768);
}

void scalePalette(const uint8_t* source, uint8_t* destination, int16_t level, uint32_t byteCount) {
    const unsigned l = static_cast<uint16_t>(level) & 0xFF;
    for (uint32_t i = 0; i < byteCount; ++i) {
        const unsigned p = source[i] * l;
        destination[i] = p < 8192 ? static_cast<uint8_t>(p >> 5) : 255;
    }
}

void blitPicture(const uint8_t* picture, int16_t x, int16_t y) {
    const int width = pictureWidth(picture);
    const int height = pictureHeight(picture);
    // Clip to the screen: the part of the picture that lies on it is copied.
    const int left = std::max(0, -int{x});
    const int top = std::max(0, -int{y});
    const int right = std::min(width, platform::kScreenWidth - int{x});
    const int bottom = std::min(height, platform::kScreenHeight - int{y});
    if (left >= right || top >= bottom) return;

    const uint8_t* row = picturePixels(picture) + static_cast<size_t>(top) * width + left;
    uint8_t* screen = platform::screenMemory() + (y + top) * platform::kScreenWidth + (x + left);
    const size_t span = static_cast<size_t>(right - left);
    for (int r = top; r < bottom; ++r) {
        std::memcpy(screen, row, span);
        row += width;
        screen += platform::kScreenWidth;
    }
}

void fillPicture(uint8_t* picture, uint16_t width, uint16_t height, uint8_t colour) {
    writeWord(picture, width);
    writeWord(picture + 2, height);
    // The pixel count is a 16-bit product, as the buffers are sized.
    const auto pixels = static_cast<uint16_t>(width * height);
    std::memset(picturePixels(picture), colour, pixels);
}

}  // namespace zoe
