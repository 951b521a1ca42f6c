// The heap calls over one shared far-address table (heap_table.h), for a
// platform that adds nothing to them (the window and the page): every live
// block has a segment of its own, which reaches its first 65536 bytes.
// Built into zoetron_table_heap.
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
