// Expanded memory where no manager is installed: every call answers the
// status DOS programs get then. Built into zoetron_no_ems, for the platforms
// that offer no expanded memory: the window, whose video is read from the
// system's page cache, and the page, whose video is read from its in-memory
// files, both through the stream's read-ahead buffer, topped up while the
// sound plays; a copy of the whole file in memory would buy nothing there.
#include "platform/platform.h"

namespace zoe::platform {
namespace {

constexpr uint8_t kNoManager = 0x80;

}  // namespace

bool emsDeviceNamePresent() { return false; }
uint8_t emsStatus() { return kNoManager; }
uint8_t emsVersion(uint8_t* version) {
    if (version != nullptr) *version = 0;
    return kNoManager;
}
uint8_t emsPageFrame(uint8_t** frame) {
    if (frame != nullptr) *frame = nullptr;
    return kNoManager;
}
uint8_t emsAllocatePages(uint16_t, uint16_t* handle) {
    if (handle != nullptr) *handle = 0;
    return kNoManager;
}
uint8_t emsMapPage(uint8_t, uint16_t, uint16_t) { return kNoManager; }
uint8_t emsFreePages(uint16_t) { return kNoManager; }
uint8_t emsSaveContext(uint16_t) { return kNoManager; }
uint8_t emsRestoreContext(uint16_t) { return kNoManager; }

}  // namespace zoe::platform
