// classify_frame_change on 640 x 360 grey frames, still and wholly changed,
// against a plain loop that only counts the pixels differing by 15 or more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cw/agent/frame_change.hpp"
#include "ratio_reporter.hpp"

namespace {

constexpr std::size_t W = 640, H = 360;

struct Pair {
  std::vector<std::uint8_t> a, b;
};

// The pattern stays within 0 to 199, so adding 40 reaches at most 239 and never wraps a byte.
// Pixel 641 is (4487 + 1) % 200 = 88 and becomes 128. A changed pair thus differs by exactly 40
// everywhere, a still pair by 0.
Pair frames(bool changed) {
  Pair p{std::vector<std::uint8_t>(W * H), {}};
  for (std::size_t i = 0; i < p.a.size(); ++i) p.a[i] = static_cast<std::uint8_t>((i * 7 + i / W) % 200);
  p.b = p.a;
  if (changed)
    for (auto& v : p.b) v = static_cast<std::uint8_t>(v + 40);
  return p;
}

// Indexes both frames by the first one's size, so b must be at least as long. The count is 0 for
// the still pair and 230400 for the changed one.
std::size_t count_changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += std::abs(int(a[i]) - int(b[i])) >= 15 ? 1 : 0;
  return n;
}

void BM_Classify(benchmark::State& state) {
  const Pair p = frames(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(cw::agent::classify_frame_change(p.a, p.b, W));
}

void BM_CountLoop(benchmark::State& state) {
  const Pair p = frames(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(count_changed(p.a, p.b));
}

// The argument selects the pair and becomes part of the name, as in BM_Classify/0, which the
// reporter's rows rely on.
BENCHMARK(BM_Classify)->Arg(0)->Arg(1);
BENCHMARK(BM_CountLoop)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"still pair (classify / count loop, target <= 1.5)", "BM_Classify/0", "BM_CountLoop/0"},
      {"wholly changed pair (classify / count loop, target <= 2)", "BM_Classify/1", "BM_CountLoop/1"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
