// The heap with its real-mode far addresses (the shared table), and expanded
// memory, which this platform does not offer: the video is read from the
// page's in-memory files through the stream's read-ahead buffer.
#include "platform/platform.h"
#include "platform/shared/heap_table.h"

namespace zoe {
namespace {

shared::HeapTable heap;

// The status an EMS call gets when no manager is installed.
constexpr uint8_t kNoManager = 0x80;

}  // namespace

namespace platform {

void* allocateBlock(uint32_t size) { return shared::heapAllocate(heap, size); }
void releaseBlock(void* block) { shared::heapRelease(heap, block); }
uint32_t pointerToFar(const void* address) { return shared::heapPointerToFar(heap, address); }
const uint8_t* farToPointer(uint32_t farAddress, uint32_t* bytesAvailable) {
    return shared::heapFarToPointer(heap, farAddress, bytesAvailable);
}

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

}  // namespace platform
}  // namespace zoe
