// Reading and writing the kitchen-sink configuration through the records
// against the bare JSON parse and write of the same bytes, in the same run.
// The ratios printed are record-layer time over bare-JSON time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"
#include "ratio_reporter.hpp"

namespace {

using cw::project::Config;

// The file is read on the first call and kept for the rest of the run, so both sides of a ratio
// work on the same bytes. Binary mode keeps them as they are on disk.
const std::string& text() {
  static const std::string t = [] {
    std::ifstream in(CW_CONFIG_KITCHEN_SINK, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return t;
}

// Parses anew on each call, so the caller owns the value it gets. A failed parse ends the program,
// since nothing could be measured.
cw::json::Value parsed() {
  auto v = cw::json::parse(text());
  if (!v) std::abort();
  return std::move(*v);
}

Config config() {
  auto c = Config::deserialize(parsed());
  if (!c) std::abort();
  return std::move(*c);
}

void BM_ReadJson(benchmark::State& state) {
  for (auto _ : state) {
    auto v = cw::json::parse(text());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

// The parse is timed here as well, so the ratio compares a whole read with its first half: 1 would
// mean that deserialize costs nothing, 2 that it costs as much as the parse.
void BM_ReadRecords(benchmark::State& state) {
  for (auto _ : state) {
    auto v = cw::json::parse(text());
    auto c = Config::deserialize(*v);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_WriteJson(benchmark::State& state) {
  // Built before the loop, so that only the writing is timed.
  const cw::json::Value v = parsed();
  for (auto _ : state) {
    std::string out = cw::json::to_pretty(v);
    benchmark::DoNotOptimize(out);
  }
}

void BM_WriteRecords(benchmark::State& state) {
  // Parsing and deserializing stay outside the loop, as in BM_WriteJson.
  const Config c = config();
  for (auto _ : state) {
    std::string out = cw::json::serialize_pretty(c);
    benchmark::DoNotOptimize(out);
  }
}

void BM_RoundTripJson(benchmark::State& state) {
  for (auto _ : state) {
    auto v = cw::json::parse(text());
    std::string out = cw::json::to_pretty(*v);
    benchmark::DoNotOptimize(out);
  }
}

// Two more steps than BM_RoundTripJson: the value becomes a Config, and the text is written from
// that Config.
void BM_RoundTripRecords(benchmark::State& state) {
  for (auto _ : state) {
    auto v = cw::json::parse(text());
    auto c = Config::deserialize(*v);
    std::string out = cw::json::serialize_pretty(*c);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_ReadJson);
BENCHMARK(BM_ReadRecords);
BENCHMARK(BM_WriteJson);
BENCHMARK(BM_WriteRecords);
BENCHMARK(BM_RoundTripJson);
BENCHMARK(BM_RoundTripRecords);

}  // namespace

int main(int argc, char** argv) {
  // Each row names the benchmark to divide, then the one to divide by.
  cw::bench::RatioReporter reporter(
      {{"read ratio (records time / bare JSON time, target <= 2)", "BM_ReadRecords", "BM_ReadJson"},
       {"write ratio (records time / bare JSON time, target <= 2)", "BM_WriteRecords", "BM_WriteJson"},
       {"read and write ratio (records time / bare JSON time, target <= 2)", "BM_RoundTripRecords",
        "BM_RoundTripJson"}},
      [] { std::printf("configuration: %zu bytes\n", text().size()); });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
