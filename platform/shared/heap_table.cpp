/*
 * Takes each block from malloc and enters it in two maps, one by address and one by segment, which
 * must change together. Allocation adds to both and release removes from both; the two
 * translations only read them. A far address goes through the segment map to the block's start,
 * then to its size with at(), which would throw if the two maps disagreed.
 */
#include "platform/shared/heap_table.h"

#include <cstdlib>
#include <cstring>

namespace zoe::shared {
namespace {

// The counter wraps from 0xFFFF to 0, so 65536 tries meet every number once. 0 is passed over
// because it means failure here.
uint16_t takeSegment(HeapTable& table) {
    for (int tries = 0; tries < 0x10000; ++tries) {
        const uint16_t s = table.nextSegment++;
        if (s != 0 && table.segments.count(s) == 0) return s;
    }
    return 0;
}

// The live block holding `address`, or blocks.end().
std::map<const uint8_t*, HeapBlock>::const_iterator blockHolding(const HeapTable& table,
                                                                 const uint8_t* address) {
    // upper_bound finds the first block starting above the address, so only the one before it can
    // hold the address. With 16 bytes from 1000, 1015 is inside and 1016 is not.
    auto it = table.blocks.upper_bound(address);
    if (it == table.blocks.begin()) return table.blocks.end();
    --it;
    // Compare as integers: the address may belong to no block at all.
    const auto start = reinterpret_cast<uintptr_t>(it->first);
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at - start < it->second.size ? it : table.blocks.end();
}

}  // namespace

void* heapAllocate(HeapTable& table, uint32_t size) {
    if (size == 0) return nullptr;
    // Nothing is entered until malloc succeeds, so a failure there only skips a number.
    const uint16_t segment = takeSegment(table);
    if (segment == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    table.blocks[block] = HeapBlock{size, segment};
    table.segments[segment] = block;
    table.bytesLive += size;
    if (table.bytesLive > table.bytesPeak) table.bytesPeak = table.bytesLive;
    return block;
}

bool heapRelease(HeapTable& table, void* block) {
    if (block == nullptr) return false;
    const auto it = table.blocks.find(static_cast<const uint8_t*>(block));
    if (it == table.blocks.end()) return false;
    // The size and segment are read through `it` before erasing the entry invalidates it.
    table.bytesLive -= it->second.size;
    table.segments.erase(it->second.segment);
    table.blocks.erase(it);
    std::free(block);
    return true;
}

uint32_t heapPointerToFar(const HeapTable& table, const void* address) {
    const auto* at = static_cast<const uint8_t*>(address);
    const auto it = blockHolding(table, at);
    if (it == table.blocks.end()) return 0;
    const auto offset = reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(it->first);
    if (offset > 0xFFFF) return 0;  // beyond the reach of the block's segment
    return static_cast<uint32_t>(it->second.segment) << 16 | static_cast<uint32_t>(offset);
}

const uint8_t* heapFarToPointer(const HeapTable& table, uint32_t farAddress,
                                uint32_t* bytesAvailable) {
    if (bytesAvailable != nullptr) *bytesAvailable = 0;
    const auto it = table.segments.find(static_cast<uint16_t>(farAddress >> 16));
    if (it == table.segments.end()) return nullptr;
    const uint32_t offset = farAddress & 0xFFFF;
    const uint32_t size = table.blocks.at(it->second).size;
    if (offset >= size) return nullptr;
    if (bytesAvailable != nullptr) *bytesAvailable = size - offset;
    return it->second + offset;
}

}  // namespace zoe::shared
