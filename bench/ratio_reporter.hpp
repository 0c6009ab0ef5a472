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
        times_[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
            run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (preamble_) preamble_();
    for (const auto& r : ratios_) {
      auto n = times_.find(r.numerator);
      auto d = times_.find(r.denominator);
      if (n == times_.end() || d == times_.end() || d->second <= 0) continue;
      std::printf("%s: %.2f\n", r.label.c_str(), n->second / d->second);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::function<void()> preamble_;
  std::map<std::string, double> times_;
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
