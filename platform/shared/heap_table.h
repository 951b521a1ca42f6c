// The heap's blocks with their real-mode far addresses, shared by the
// platforms that keep the heap in a table: every block gets a segment number
// of its own, so that segment:offset names a byte of exactly one block and
// the sound driver can find the samples and how many bytes follow them.
#pragma once

#include <cstdint>
#include <map>

namespace zoe::shared {

struct HeapBlock {
    uint32_t size = 0;
    uint16_t segment = 0;
};

struct HeapTable {
    std::map<const uint8_t*, HeapBlock> blocks;   // by address
    std::map<uint16_t, const uint8_t*> segments;  // segment -> block
    uint16_t nextSegment = 0x1000;
    uint64_t bytesLive = 0;
    uint64_t bytesPeak = 0;
};

// A fresh block of `size` bytes, all zero (so that runs are the same every
// time), with a segment of its own; nullptr for a size of 0, when memory
// runs out or when every segment is taken.
void* heapAllocate(HeapTable& table, uint32_t size);
// Releases a block of the table; false (and nothing done) for any other
// address, as DOS answers an error for a block it did not give.
bool heapRelease(HeapTable& table, void* block);
// segment:offset of `address`; 0 outside a live block or beyond the 65536
// bytes its segment reaches.
uint32_t heapPointerToFar(const HeapTable& table, const void* address);
// The byte a far address names and how many bytes of its block follow it
// (itself included); nullptr and 0 when it names no live block's byte.
const uint8_t* heapFarToPointer(const HeapTable& table, uint32_t farAddress,
                                uint32_t* bytesAvailable);

}  // namespace zoe::shared
