// Expanded-memory services: 64 KB chunks of 4 pages, shown through the page
// frame.
#pragma once

#include <cstdint>

namespace zoe {

constexpr uint32_t kChunkBytes = 65536;

bool detectExpandedMemory();
// Allocates 4 pages; the handle through `handle`; returns the page frame's
// address, or nullptr.
uint8_t* allocateChunk(uint16_t* handle);
bool mapChunk(uint16_t handle);
bool freeChunk(uint16_t handle);
void saveMapping();
void restoreMapping();
void copyFromWindow(const uint8_t* window, uint32_t offset, uint8_t* dest, uint16_t count);

}  // namespace zoe
