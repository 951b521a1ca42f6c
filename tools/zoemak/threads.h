// The worker threads of libimagequant's parallel loops (OpenMP, libgomp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zoe::zoemak {

// Sets the number of threads every later parallel loop starts; called at the
// top of main, before the first of them. One thread, unless OMP_NUM_THREADS
// asks for more: libimagequant's loops over a frame of at most 320 x 200
// are too short to gain from more, and libgomp's idle threads spin between
// them (two to twelve times the processor time for a slower run). Never more
// threads than the address-space limit (ulimit -v) leaves room for: libgomp
// ends the process when it cannot start one.
void sizeWorkerThreads();

// The threads to start, of `wanted`, when each reserves `stackBytes` of the
// `addressLeft` the process may still map: the first thread runs on the
// process's own stack, and the others' stacks take at most an eighth of what
// is left, so that the work keeps the rest (its colour cache alone maps
// 32 MiB). At least 1.
int threadsThatFit(int wanted, size_t addressLeft, size_t stackBytes);

// A thread stack size as OMP_STACKSIZE gives it: a number and an optional
// unit B, K, M or G (K when none), in bytes; nothing when it is not one.
std::optional<size_t> parseStackSize(const std::string& text);

}  // namespace zoe::zoemak
