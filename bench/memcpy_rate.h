// The yardstick of the benchmarks: memcpy's speed for a given size, timed in
// this process.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

namespace zoe {

// memcpy's bytes per second for `size` bytes (at most 65536), best of several
// rounds. The two buffers lie half a page apart modulo 4096: copies whose
// source and destination are a small distance apart modulo 4096 run many
// times slower.
inline double memcpyRate(size_t size) {
    static std::map<size_t, double> rates;
    if (auto it = rates.find(size); it != rates.end()) return it->second;
    static uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(4096, 2 * 65536 + 8192));
    uint8_t* src = block;
    uint8_t* dst = block + 65536 + 4096 + 2048;
    std::memset(src, 1, size);
    std::memset(dst, 2, size);
    double best = 0;
    for (int round = 0; round < 7; ++round) {
        const int reps = static_cast<int>(std::max<size_t>(1, (64u << 20) / size));
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) {
            std::memcpy(dst, src, size);
            benchmark::ClobberMemory();
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, static_cast<double>(size) * reps / s);
    }
    rates[size] = best;
    return best;
}

}  // namespace zoe
