// The part of Google Benchmark's interface that the codec benchmarks use,
// for em++, for which Debian builds no benchmark library: the benchmarks
// registered, each run for rounds of doubling iterations until a round takes
// a quarter of a second, and printed as time per iteration, bytes per second
// and counters (a rate counter divided by the round's time), in the library's
// words. The first argument, when given, keeps only the benchmarks whose name
// holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

inline void ClobberMemory() { asm volatile("" : : : "memory"); }

template <class T>
inline void DoNotOptimize(T& value) {
    asm volatile("" : : "r"(&value) : "memory");
}

struct Counter {
    enum Flags { kDefaults = 0, kIsRate = 1 };
    double value = 0;
    Flags flags = kDefaults;
    Counter(double v = 0, Flags f = kDefaults) : value(v), flags(f) {}
};

class State {
public:
    explicit State(int64_t iterations) : iterations_(iterations) {}
    // What `for (auto _ : state)` takes each turn, unused by design.
    struct __attribute__((unused)) Value {};
    struct Iterator {
        int64_t left;
        bool operator!=(const Iterator&) const { return left > 0; }
        void operator++() { --left; }
        Value operator*() const { return {}; }
    };
    Iterator begin() { return Iterator{skipped_ ? 0 : iterations_}; }
    Iterator end() { return Iterator{0}; }
    int64_t iterations() const { return iterations_; }
    void SetBytesProcessed(int64_t bytes) { bytes_ = bytes; }
    void SkipWithError(const char* why) {
        skipped_ = true;
        error_ = why;
    }
    std::map<std::string, Counter> counters;
    int64_t bytes_ = 0;
    bool skipped_ = false;
    std::string error_;

private:
    int64_t iterations_;
};

namespace internal {

struct Benchmark {
    std::string name;
    std::function<void(State&)> run;
    Benchmark* Name(const std::string& n) {
        name = n;
        return this;
    }
};

inline std::vector<std::unique_ptr<Benchmark>>& registered() {
    static std::vector<std::unique_ptr<Benchmark>> list;
    return list;
}

inline Benchmark* add(std::string name, std::function<void(State&)> run) {
    registered().push_back(std::make_unique<Benchmark>(Benchmark{std::move(name), std::move(run)}));
    return registered().back().get();
}

inline int runAll(int argc, char** argv) {
    const char* filter = argc > 1 ? argv[1] : "";
    std::printf("%-44s %14s %12s  %s\n", "Benchmark", "Time", "Iterations", "UserCounters...");
    for (const auto& b : registered()) {
        if (b->name.find(filter) == std::string::npos) continue;
        for (int64_t n = 1;; n *= 2) {
            State state(n);
            const auto t0 = std::chrono::steady_clock::now();
            b->run(state);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (state.skipped_) {
                std::printf("%-44s ERROR OCCURRED: '%s'\n", b->name.c_str(), state.error_.c_str());
                break;
            }
            if (s < 0.25 && n < (int64_t{1} << 40)) continue;
            std::printf("%-44s %11.0f ns %12lld ", b->name.c_str(), s * 1e9 / double(n),
                        static_cast<long long>(n));
            if (state.bytes_)
                std::printf(" bytes_per_second=%.4gG/s", double(state.bytes_) / s / 1073741824.0);
            for (const auto& [key, c] : state.counters)
                std::printf(" %s=%.4g%s", key.c_str(),
                            c.flags == Counter::kIsRate ? c.value / s : c.value,
                            c.flags == Counter::kIsRate ? "/s" : "");
            std::printf("\n");
            break;
        }
    }
    return 0;
}

}  // namespace internal
}  // namespace benchmark

#define ZOE_BENCH_JOIN2(a, b) a##b
#define ZOE_BENCH_JOIN(a, b) ZOE_BENCH_JOIN2(a, b)
#define ZOE_BENCH_REGISTER \
    [[maybe_unused]] static ::benchmark::internal::Benchmark* ZOE_BENCH_JOIN(zoeBenchmark, __LINE__)
#define BENCHMARK(fn) ZOE_BENCH_REGISTER = ::benchmark::internal::add(#fn, fn)
#define BENCHMARK_CAPTURE(fn, label, ...)            \
    ZOE_BENCH_REGISTER = ::benchmark::internal::add( \
        #fn "/" #label, [](::benchmark::State& st) { fn(st, __VA_ARGS__); })
#define BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return ::benchmark::internal::runAll(argc, argv); }
