// The heap with its real-mode far addresses. Expanded memory, which this
// platform does not offer, comes from the shared model.
//
// Far addresses: every live block of at most 64 KB gets a segment number of
// its own, so that segment:offset names a byte of exactly one block and the
// sound driver can find the samples and how many bytes follow them. Larger
// blocks have no far address, as a real-mode program could not name all of
// them through one segment either.
//
// Expanded memory: no manager is reported (platform/shared/absent_ems.cpp).
// The file is read from the system's page cache through the stream's
// read-ahead buffer, topped up while the sound plays; a copy of the whole
// file in memory would buy nothing here.
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/platform.h"

namespace zoe {
namespace {

constexpr uint32_t kSegmentBytes = 65536;

struct BlockInfo {
    uint32_t size = 0;
    uint16_t segment = 0;  // 0: no far address
};

std::map<uintptr_t, BlockInfo>& blocks() {
    static std::map<uintptr_t, BlockInfo> map;
    return map;
}

// Block base by segment number; slot 0 is never used.
std::vector<uintptr_t>& segments() {
    static std::vector<uintptr_t> table(65536, 0);
    return table;
}
uint16_t segmentCursor = 0;

uint16_t takeSegment(uintptr_t base) {
    auto& table = segments();
    for (int tries = 0; tries < 65535; ++tries) {
        segmentCursor = static_cast<uint16_t>(segmentCursor == 0xFFFF ? 1 : segmentCursor + 1);
        if (table[segmentCursor] == 0) {
            table[segmentCursor] = base;
            return segmentCursor;
        }
    }
    return 0;
}

// The live block that holds `address`, or end().
std::map<uintptr_t, BlockInfo>::iterator blockHolding(const void* address) {
    auto& map = blocks();
    const auto a = reinterpret_cast<uintptr_t>(address);
    auto it = map.upper_bound(a);
    if (it == map.begin()) return map.end();
    --it;
    if (a - it->first >= it->second.size) return map.end();
    return it;
}

}  // namespace

namespace platform {

void* allocateBlock(uint32_t size) {
    if (size == 0) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(block);
    BlockInfo info;
    info.size = size;
    if (size <= kSegmentBytes) info.segment = takeSegment(base);
    blocks()[base] = info;
    return block;
}

void releaseBlock(void* block) {
    if (block == nullptr) return;
    auto& map = blocks();
    const auto it = map.find(reinterpret_cast<uintptr_t>(block));
    if (it == map.end()) return;  // not one of ours: leave it alone
    if (it->second.segment != 0) segments()[it->second.segment] = 0;
    map.erase(it);
    std::free(block);
}

uint32_t pointerToFar(const void* address) {
    const auto it = blockHolding(address);
    if (it == blocks().end() || it->second.segment == 0) return 0;
    const auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - it->first);
    return (uint32_t{it->second.segment} << 16) | offset;
}

const uint8_t* farToPointer(uint32_t farAddress, uint32_t* bytesAvailable) {
    if (bytesAvailable != nullptr) *bytesAvailable = 0;
    const auto segment = static_cast<uint16_t>(farAddress >> 16);
    const uint32_t offset = farAddress & 0xFFFF;
    if (segment == 0) return nullptr;
    const uintptr_t base = segments()[segment];
    if (base == 0) return nullptr;
    const auto it = blocks().find(base);
    if (it == blocks().end() || offset >= it->second.size) return nullptr;
    if (bytesAvailable != nullptr) *bytesAvailable = it->second.size - offset;
    return reinterpret_cast<const uint8_t*>(base) + offset;
}

}  // namespace platform
}  // namespace zoe
