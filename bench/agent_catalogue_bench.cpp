// The tool catalogue as every model call writes it: built anew and written
// compact, against writing a catalogue built once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "cw/agent/tool_catalogue.hpp"
#include "ratio_reporter.hpp"

namespace {

// Serialises the same definitions with to_compact in both benchmarks, so the gap between them is
// the cost of calling tool_definitions() anew. main hands their names to a RatioReporter, which
// relates the two times.
void BM_BuildAndWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = cw::json::to_compact(cw::agent::tool_definitions());
    benchmark::DoNotOptimize(text);
  }
}

void BM_WriteBuiltOnce(benchmark::State& state) {
  // Made before the loop, so the timed part holds the write alone.
  const cw::json::Value catalogue = cw::agent::tool_definitions();
  for (auto _ : state) {
    std::string text = cw::json::to_compact(catalogue);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_BuildAndWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBuiltOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The two names must stay equal to the functions registered above, since BENCHMARK registers a
  // benchmark under its function's name.
  cw::bench::RatioReporter reporter(
      {{"catalogue ratio (build + write time / write time)", "BM_BuildAndWrite", "BM_WriteBuiltOnce"}}, [] {
        std::printf("catalogue: %zu bytes compact, %zu bytes pretty\n",
                    cw::json::to_compact(cw::agent::tool_definitions()).size(),
                    cw::json::to_pretty(cw::agent::tool_definitions()).size());
      });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
