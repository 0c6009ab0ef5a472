// The caption shown for each drawn frame: caption_at over the lines of
// transcripts of 200, 2,000 and 20,000 words (the last one two hours of
// speech), against a linear scan for the line over the same 20,000 words in
// the same run. Writing the whole two hours as WebVTT is measured too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cw/engine/captions.hpp"
#include "ratio_reporter.hpp"

namespace {

using cw::engine::CaptionLine;
using cw::engine::CaptionWord;

constexpr std::size_t query_count = 4096;  // a power of two
constexpr double two_hours_ms = 2 * 3'600'000.0;

// Speech at a steady pace over two hours' worth of words for 20,000 words:
// words of 3 to 9 letters, a sentence end every 6 to 14 words, a pause now
// and then.
std::vector<CaptionLine> make_lines(std::size_t word_count) {
  std::mt19937_64 rng(word_count);
  std::uniform_int_distribution<int> letters(3, 9);
  std::uniform_int_distribution<int> sentence(6, 14);
  std::uniform_real_distribution<double> length(150, 300);
  std::vector<CaptionWord> words;
  words.reserve(word_count);
  const double pace = two_hours_ms / 20'000;
  int until_stop = sentence(rng);
  for (std::size_t i = 0; i < word_count; ++i) {
    std::string text(static_cast<std::size_t>(letters(rng)), static_cast<char>('a' + i % 26));
    if (--until_stop == 0) {
      text += '.';
      until_stop = sentence(rng);
    }
    const double start = static_cast<double>(i) * pace + (i % 97 == 0 ? 200 : 0);
    words.push_back({std::move(text), start, start + length(rng)});
  }
  return cw::engine::caption_lines(words, 42, cw::engine::no_limit);
}

std::vector<double> queries(double end_ms) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(0, end_ms);
  std::vector<double> q(query_count);
  for (auto& v : q) v = d(rng);
  return q;
}

const cw::engine::CaptionAnimation animation{true, cw::engine::CaptionEntrance::slide,
                                             cw::engine::CaptionGrowth::left_anchored};

void BM_CaptionAt(benchmark::State& state) {
  const auto lines = make_lines(static_cast<std::size_t>(state.range(0)));
  const auto q = queries(lines.back().end_ms);
  std::size_t i = 0;
  for (auto _ : state) {
    auto view = cw::engine::caption_at(lines, q[i++ & (query_count - 1)], animation);
    benchmark::DoNotOptimize(view);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_CaptionAt)->Arg(200)->Arg(2000)->Arg(20'000);

// The baseline: the same view, the line found by looking at every line.
void BM_CaptionAtLinearScan(benchmark::State& state) {
  const auto lines = make_lines(static_cast<std::size_t>(state.range(0)));
  const auto q = queries(lines.back().end_ms);
  std::size_t i = 0;
  for (auto _ : state) {
    const double t = q[i++ & (query_count - 1)];
    const CaptionLine* found = nullptr;
    for (const auto& line : lines)
      if (line.start_ms <= t) found = &line;
    auto view = found ? cw::engine::caption_at(std::span(found, 1), t, animation) : std::nullopt;
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_CaptionAtLinearScan)->Arg(20'000);

void BM_CaptionsToVtt(benchmark::State& state) {
  const auto lines = make_lines(20'000);
  // The two hours cut into 40 slices played in order, every other one at double speed.
  std::vector<cw::project::Slice> slices(40);
  for (std::size_t k = 0; k < slices.size(); ++k) {
    slices[k].source_start_ms = static_cast<double>(k) * 180'000;
    slices[k].source_end_ms = slices[k].source_start_ms + 170'000;
    slices[k].time_scale = k % 2 ? 0.5 : 1;
  }
  const auto segments = cw::engine::build_timeline_segments(slices);
  for (auto _ : state) {
    auto text = cw::engine::captions_to_vtt(lines, segments);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_CaptionsToVtt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"caption_at, 20,000 words / 200 words", "BM_CaptionAt/20000", "BM_CaptionAt/200"},
      {"caption_at, 20,000 words / 2,000 words", "BM_CaptionAt/20000", "BM_CaptionAt/2000"},
      {"linear scan / caption_at, 20,000 words", "BM_CaptionAtLinearScan/20000", "BM_CaptionAt/20000"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
