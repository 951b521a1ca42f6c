// The heap: blocks with 32-bit sizes, counted, with an allocation failure that
// tests can arm, and a real-mode far address (a segment of its own) for each
// block.
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/headless/headless.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace zoe {
namespace {

struct Block {
    uint32_t size;
    uint16_t segment;
};

std::map<const uint8_t*, Block> blocks;       // by address
std::map<uint16_t, const uint8_t*> segments;  // segment -> block
uint16_t nextSegment = 0x1000;
int failCountdown = 0;
uint64_t bytesLive = 0;
uint64_t bytesPeak = 0;

uint16_t takeSegment() {
    for (int tries = 0; tries < 0x10000; ++tries) {
        const uint16_t s = nextSegment++;
        if (s != 0 && segments.count(s) == 0) return s;
    }
    return 0;
}

// The live block holding `address`, or blocks.end().
std::map<const uint8_t*, Block>::const_iterator blockHolding(const uint8_t* address) {
    auto it = blocks.upper_bound(address);
    if (it == blocks.begin()) return blocks.end();
    --it;
    // Compare as integers: the address may belong to no block at all.
    const auto start = reinterpret_cast<uintptr_t>(it->first);
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at - start < it->second.size ? it : blocks.end();
}

}  // namespace

namespace platform {

void* allocateBlock(uint32_t size) {
    if (size == 0) return nullptr;
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    const uint16_t segment = takeSegment();
    if (segment == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) return nullptr;
    // Fresh blocks read as zero, so that runs are the same every time.
    std::memset(block, 0, size);
    blocks[block] = Block{size, segment};
    segments[segment] = block;
    bytesLive += size;
    if (bytesLive > bytesPeak) bytesPeak = bytesLive;
    return block;
}

void releaseBlock(void* block) {
    if (block == nullptr) return;
    const auto it = blocks.find(static_cast<const uint8_t*>(block));
    if (it == blocks.end()) return;  // not ours: DOS would answer an error
    bytesLive -= it->second.size;
    segments.erase(it->second.segment);
    blocks.erase(it);
    std::free(block);
}

uint32_t pointerToFar(const void* address) {
    const auto* at = static_cast<const uint8_t*>(address);
    const auto it = blockHolding(at);
    if (it == blocks.end()) return 0;
    const auto offset = reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(it->first);
    if (offset > 0xFFFF) return 0;  // beyond the reach of the block's segment
    return static_cast<uint32_t>(it->second.segment) << 16 | static_cast<uint32_t>(offset);
}

const uint8_t* farToPointer(uint32_t farAddress, uint32_t* bytesAvailable) {
    if (bytesAvailable != nullptr) *bytesAvailable = 0;
    const auto it = segments.find(static_cast<uint16_t>(farAddress >> 16));
    if (it == segments.end()) return nullptr;
    const uint32_t offset = farAddress & 0xFFFF;
    const uint32_t size = blocks.at(it->second).size;
    if (offset >= size) return nullptr;
    if (bytesAvailable != nullptr) *bytesAvailable = size - offset;
    return it->second + offset;
}

}  // namespace platform

namespace headless {

void failAllocation(int n) { failCountdown = n < 0 ? 0 : n; }
int liveBlocks() { return static_cast<int>(blocks.size()); }
uint64_t liveBytes() { return bytesLive; }
uint64_t peakBytes() { return bytesPeak; }

namespace detail {
void resetHeap() {
    failCountdown = 0;
    bytesPeak = bytesLive;
}
}  // namespace detail

}  // namespace headless
}  // namespace zoe
