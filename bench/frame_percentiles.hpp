// Percentiles of per-frame times, and the counters that compare a frame
// against a bare one measured interleaved with it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cw::bench {

inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// bare_p50_us, bare_p99_us, <name>_p50_us, <name>_p99_us, p50_ratio, p99_ratio.
inline void frame_counters(benchmark::State& state, const std::vector<double>& bare_us,
                           const std::vector<double>& ours_us, const std::string& name) {
  state.counters["bare_p50_us"] = percentile(bare_us, 0.5);
  state.counters["bare_p99_us"] = percentile(bare_us, 0.99);
  state.counters[name + "_p50_us"] = percentile(ours_us, 0.5);
  state.counters[name + "_p99_us"] = percentile(ours_us, 0.99);
  state.counters["p50_ratio"] = percentile(ours_us, 0.5) / percentile(bare_us, 0.5);
  state.counters["p99_ratio"] = percentile(ours_us, 0.99) / percentile(bare_us, 0.99);
}

}  // namespace cw::bench
