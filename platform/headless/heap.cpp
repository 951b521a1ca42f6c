// The heap: blocks with 32-bit sizes in the shared far-address table,
// counted, with an allocation failure that tests can arm.
#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"
#include "platform/shared/heap_table.h"

namespace zoe {
namespace {

shared::HeapTable heap;
int failCountdown = 0;

}  // namespace

namespace platform {

void* allocateBlock(uint32_t size) {
    if (size == 0) return nullptr;
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    return shared::heapAllocate(heap, size);
}

void releaseBlock(void* block) { shared::heapRelease(heap, block); }

uint32_t pointerToFar(const void* address) { return shared::heapPointerToFar(heap, address); }

const uint8_t* farToPointer(uint32_t farAddress, uint32_t* bytesAvailable) {
    return shared::heapFarToPointer(heap, farAddress, bytesAvailable);
}

}  // namespace platform

namespace headless {

void failAllocation(int n) { failCountdown = n < 0 ? 0 : n; }
int liveBlocks() { return static_cast<int>(heap.blocks.size()); }
uint64_t liveBytes() { return heap.bytesLive; }
uint64_t peakBytes() { return heap.bytesPeak; }

namespace detail {
void resetHeap() {
    failCountdown = 0;
    heap.bytesPeak = heap.bytesLive;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe
