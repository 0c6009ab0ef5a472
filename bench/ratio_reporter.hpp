// The console table of Google Benchmark, followed by ratios between the CPU
// times of pairs of benchmarks run in the same process (ours against the
// baseline, large input against small).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cw::bench {

struct Ratio {
  std::string label;      // printed as "<label>: <numerator / denominator>"
  std::string numerator;  // benchmark names, with their arguments ("BM_Map/10000")
  std::string denominator;
  // Compare wall-clock times instead of CPU times (for work that waits on
  // the network, the disk or child processes).
  bool real_time = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::vector<Ratio> ratios, std::function<void()> preamble = {})
      : ratios_(std::move(ratios)), preamble_(std::move(preamble)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // One run per benchmark, or the median when repeated.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
      {
        const auto name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        times_[name] = run.GetAdjustedCPUTime();
        real_times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (preamble_) preamble_();
    for (const auto& r : ratios_) {
      const auto& times = r.real_time ? real_times_ : times_;
      auto n = times.find(r.numerator);
      auto d = times.find(r.denominator);
      if (n == times.end() || d == times.end() || d->second <= 0) continue;
      std::printf("%s: %.2f\n", r.label.c_str(), n->second / d->second);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::function<void()> preamble_;
  std::map<std::string, double> times_;
  std::map<std::string, double> real_times_;
};

// The main of a benchmark program that prints ratios after its table.
inline int run_with_ratios(int argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace cw::bench
