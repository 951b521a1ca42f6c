// The run-length unpacker's second path, for tests and benchmarks: every code
// written as one exact move, no wide stores.
#pragma once

#include <cstdint>

namespace zoe {

uint16_t unpackRunsExact(const uint8_t* block, uint32_t blockSize, uint8_t* dest, uint32_t room,
                         bool* wellFormed);

}  // namespace zoe
