#include "threads.h"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "platform/posix/process.h"

namespace zoe::zoemak {

namespace {

// What a started thread maps besides its stack: the guard page and its
// thread-local storage, with room to spare.
constexpr size_t kThreadExtra = size_t(64) << 10;

// The stack libgomp gives each thread it starts: OMP_STACKSIZE (or its
// older name GOMP_STACKSIZE) when set and valid, else the C library's
// default.
size_t workerStack() {
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"})
        if (const char* value = std::getenv(name))
            if (const auto bytes = parseStackSize(value)) return *bytes;
    return posix::defaultThreadStack();
}

}  // namespace

std::optional<size_t> parseStackSize(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t value = 0;
    const size_t first = i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const size_t digit = static_cast<size_t>(text[i] - '0');
        if (value > (std::numeric_limits<size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (i == first) return std::nullopt;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    int shift = 10;  // K when no unit is given
    if (i < text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[i]))) {
            case 'B': shift = 0; break;
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            default: return std::nullopt;
        }
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i != text.size()) return std::nullopt;
    }
    if (value > (std::numeric_limits<size_t>::max() >> shift)) return std::nullopt;
    return value << shift;
}

int threadsThatFit(int wanted, size_t addressLeft, size_t stackBytes) {
    if (wanted <= 1 || stackBytes > std::numeric_limits<size_t>::max() - kThreadExtra) return 1;
    const size_t perThread = stackBytes + kThreadExtra;
    const size_t others = addressLeft / 8 / perThread;
    return static_cast<int>(std::min<size_t>(static_cast<size_t>(wanted), others + 1));
}

void sizeWorkerThreads() {
    const int wanted = std::getenv("OMP_NUM_THREADS") ? omp_get_max_threads() : 1;
    omp_set_num_threads(threadsThatFit(wanted, posix::addressSpaceLeft(), workerStack()));
}

}  // namespace zoe::zoemak
