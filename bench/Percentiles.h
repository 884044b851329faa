/*
 * Sorts nanosecond samples and sets p50, p99 and max benchmark counters in microseconds, each name
 * led by the given prefix.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace veltrix::bench {

// Adds p50/p99/max counters (microseconds) for a set of samples (nanoseconds).
class Percentiles {
 public:
  static void Report(benchmark::State& state, std::vector<double> samples_ns, const char* prefix = "") {
    // No counters are set for no samples; this also keeps size() - 1 below from wrapping.
    if (samples_ns.empty()) return;
    std::sort(samples_ns.begin(), samples_ns.end());
    // The rank is truncated, not interpolated: with 101 samples, q = 0.50 picks index 50.
    auto at = [&](double q) { return samples_ns[static_cast<std::size_t>(q * (samples_ns.size() - 1))] / 1000.0; };
    std::string p(prefix);
    state.counters[p + "p50_us"] = at(0.50);
    state.counters[p + "p99_us"] = at(0.99);
    state.counters[p + "max_us"] = samples_ns.back() / 1000.0;
  }
};

}  // namespace veltrix::bench
