// The heap with its real-mode far addresses (the shared table). Expanded
// memory is not offered (platform/shared/absent_ems.cpp): the video is read
// from the page's in-memory files through the stream's read-ahead buffer.
#include "platform/platform.h"
#include "platform/shared/heap_table.h"

namespace zoe {
namespace {

shared::HeapTable heap;

}  // namespace

namespace platform {

void* allocateBlock(uint32_t size) { return shared::heapAllocate(heap, size); }
void releaseBlock(void* block) { shared::heapRelease(heap, block); }
uint32_t pointerToFar(const void* address) { return shared::heapPointerToFar(heap, address); }
const uint8_t* farToPointer(uint32_t farAddress, uint32_t* bytesAvailable) {
    return shared::heapFarToPointer(heap, farAddress, bytesAvailable);
}

}  // namespace platform
}  // namespace zoe
