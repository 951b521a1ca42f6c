// Expanded-memory services: one chunk of 64 KB is a handle of 4 pages, shown
// whole through the 4 physical pages of the page frame.
#include "stream/ems.h"

#include <cstring>

#include "platform/platform.h"

namespace zoe {

bool detectExpandedMemory() {
    if (!platform::emsDeviceNamePresent()) return false;
    if (platform::emsStatus() != 0) return false;
    uint8_t version = 0;
    if (platform::emsVersion(&version) != 0) return false;
    return version >= 0x32;  // 3.2 in binary-coded decimal
}

uint8_t* allocateChunk(uint16_t* handle) {
    uint16_t h = 0;
    if (platform::emsAllocatePages(platform::kEmsFramePages, &h) != 0) return nullptr;
    if (handle != nullptr) *handle = h;
    uint8_t* frame = nullptr;
    platform::emsPageFrame(&frame);
    if (frame == nullptr) {
        // No page frame to show the pages in: give them back rather than
        // keep pages that cannot be used.
        platform::emsFreePages(h);
        return nullptr;
    }
    return frame;
}

bool mapChunk(uint16_t handle) {
    for (int page = platform::kEmsFramePages - 1; page >= 0; --page) {
        if (platform::emsMapPage(static_cast<uint8_t>(page), static_cast<uint16_t>(page), handle) !=
            0) {
            return false;
        }
    }
    return true;
}

bool freeChunk(uint16_t handle) { return platform::emsFreePages(handle) == 0; }

void saveMapping() { platform::emsSaveContext(0); }
void restoreMapping() { platform::emsRestoreContext(0); }

void copyFromWindow(const uint8_t* window, uint32_t offset, uint8_t* dest, uint16_t count) {
    if (count > 0) std::memcpy(dest, window + offset, count);
}

}  // namespace zoe
