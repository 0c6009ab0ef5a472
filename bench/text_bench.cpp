// Text-side work against bare baselines in the same run:
//   cube: parsing a 65³ .cube table against std::from_chars over the same
//         numbers (the words already split out).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <vector>

#include "cw/render/lut.hpp"
#include "ratio_reporter.hpp"

namespace {

const std::string& cube_text() {
  static const std::string text = [] {
    std::string t = "TITLE \"Bench\"\nLUT_3D_SIZE 65\n";
    for (int b = 0; b < 65; ++b)
      for (int g = 0; g < 65; ++g)
        for (int r = 0; r < 65; ++r)
          t += fmt::format("{:.6f} {:.6f} {:.6f}\n", r / 64.0, g / 64.0 * 0.9, b / 64.0);
    return t;
  }();
  return text;
}

void BM_ParseCube(benchmark::State& state) {
  const std::string& text = cube_text();
  for (auto _ : state) {
    auto lut = cw::render::parse_cube_lut(text);
    if (!lut) state.SkipWithError(lut.error().to_string().c_str());
    benchmark::DoNotOptimize(lut->entries.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCube)->Unit(benchmark::kMillisecond);

// The baseline: the numbers alone, found by a plain scan for spaces and
// line ends and read with from_chars into a reserved list.
void BM_FromChars(benchmark::State& state) {
  const std::string& full = cube_text();
  const std::string_view text = std::string_view(full).substr(full.find("LUT_3D_SIZE 65\n") + 15);
  std::vector<float> values;
  for (auto _ : state) {
    values.clear();
    values.reserve(3 * 65 * 65 * 65);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      if (p >= end) break;
      float v = 0;
      auto r = std::from_chars(p, end, v);
      values.push_back(v);
      p = r.ptr;
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"parse_cube_lut / from_chars (at most 1.3)", "BM_ParseCube", "BM_FromChars"}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
