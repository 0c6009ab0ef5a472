// The timeline engine's hot paths: mapping times through scenes of 10, 500
// and 10,000 slices (against the plain linear scan of the segment list, in
// the same run), and through 10,000 unevenly spread slices (a few hours-long
// ones among many of a few milliseconds, the worst case of an index that
// guesses a place from the time), a 10-second spring jump (every sub-step
// simulated, against one 16 ms frame) and building the input log of 500,000
// mouse moves (against a copy of the same moves and clicks and the merge of
// the two time-ordered runs that the log needs as well).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cw/engine/input_log.hpp"
#include "cw/engine/motion.hpp"
#include "cw/engine/timeline.hpp"
#include "ratio_reporter.hpp"

namespace {

using cw::engine::Timeline;

constexpr std::size_t query_count = 4096;  // a power of two

// An edited recording: cuts in order with gaps, mixed speeds, a few cards.
std::vector<cw::project::Slice> make_slices(std::size_t n) {
  std::mt19937_64 rng(n);
  std::uniform_real_distribution<double> length(200, 8000);
  std::uniform_real_distribution<double> gap(0, 2000);
  const double scales[] = {1, 1, 0.5, 2};
  std::vector<cw::project::Slice> slices(n);
  double at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto& s = slices[i];
    s.id = "s" + std::to_string(i);
    s.source_start_ms = at;
    if (i % 20 == 7) {
      s.source_end_ms = at;
      s.cw_card = cw::project::Card{1500, std::nullopt};
      continue;
    }
    s.source_end_ms = at + length(rng);
    s.time_scale = scales[rng() % std::size(scales)];
    at = s.source_end_ms + gap(rng);
  }
  return slices;
}

// A few long slices (an hour each, one in a thousand) among many short ones
// (5 to 50 ms), so nearly all slices crowd into a sliver of the time line.
std::vector<cw::project::Slice> make_uneven_slices(std::size_t n) {
  std::mt19937_64 rng(n + 1);
  std::uniform_real_distribution<double> short_length(5, 50);
  std::vector<cw::project::Slice> slices(n);
  double at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto& s = slices[i];
    s.id = "u" + std::to_string(i);
    s.source_start_ms = at;
    s.source_end_ms = at + (i % 1000 == 500 ? 3'600'000 : short_length(rng));
    s.time_scale = i % 3 == 0 ? 2 : 1;
    at = s.source_end_ms + 1;
  }
  return slices;
}

// Times in segments picked at random (so the crowded stretches are asked
// about as often as the long ones): the middle of each segment, on the time
// line and in the source.
struct SegmentQueries {
  std::vector<double> timeline, source;
};
SegmentQueries segment_queries(const Timeline& timeline) {
  std::mt19937_64 rng(98);
  const auto& segs = timeline.segments();
  SegmentQueries q;
  for (std::size_t i = 0; i < query_count; ++i) {
    const auto& s = segs[rng() % segs.size()];
    q.timeline.push_back((s.timeline_start_ms + s.timeline_end_ms) / 2);
    q.source.push_back((s.source_start_ms + s.source_end_ms) / 2);
  }
  return q;
}

std::vector<double> queries(double lo, double hi) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> q(query_count);
  for (auto& v : q) v = d(rng);
  return q;
}

void BM_TimelineToSource(benchmark::State& state) {
  Timeline timeline(make_slices(static_cast<std::size_t>(state.range(0))));
  auto q = queries(0, timeline.length_ms());
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(timeline.to_source(q[i++ & (query_count - 1)]));
}

void BM_SourceToTimeline(benchmark::State& state) {
  Timeline timeline(make_slices(static_cast<std::size_t>(state.range(0))));
  auto q = queries(0, timeline.segments().back().source_end_ms);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(timeline.to_timeline(q[i++ & (query_count - 1)]));
}

// Baseline: the first segment whose range holds the time, by a scan.
void BM_SourceToTimelineScan(benchmark::State& state) {
  Timeline timeline(make_slices(static_cast<std::size_t>(state.range(0))));
  auto q = queries(0, timeline.segments().back().source_end_ms);
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(cw::engine::source_to_timeline(timeline.segments(), q[i++ & (query_count - 1)]));
}

void BM_TimelineToSourceUneven(benchmark::State& state) {
  Timeline timeline(make_uneven_slices(static_cast<std::size_t>(state.range(0))));
  auto q = segment_queries(timeline).timeline;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(timeline.to_source(q[i++ & (query_count - 1)]));
}

void BM_SourceToTimelineUneven(benchmark::State& state) {
  Timeline timeline(make_uneven_slices(static_cast<std::size_t>(state.range(0))));
  auto q = segment_queries(timeline).source;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(timeline.to_timeline(q[i++ & (query_count - 1)]));
}

void BM_SourceToTimelineUnevenScan(benchmark::State& state) {
  Timeline timeline(make_uneven_slices(static_cast<std::size_t>(state.range(0))));
  auto q = segment_queries(timeline).source;
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(cw::engine::source_to_timeline(timeline.segments(), q[i++ & (query_count - 1)]));
}

BENCHMARK(BM_TimelineToSource)->Arg(10)->Arg(500)->Arg(10'000);
BENCHMARK(BM_TimelineToSourceUneven)->Arg(10'000);
BENCHMARK(BM_SourceToTimelineUneven)->Arg(10'000);
BENCHMARK(BM_SourceToTimelineUnevenScan)->Arg(10'000);
BENCHMARK(BM_SourceToTimeline)->Arg(10)->Arg(500)->Arg(10'000);
BENCHMARK(BM_SourceToTimelineScan)->Arg(10)->Arg(500)->Arg(10'000);

// An undamped spring never comes to rest, so all 10,000 sub-steps run.
cw::engine::SpringValue restless_spring() {
  cw::engine::SpringValue s;
  s.damping = 0;
  s.clamp = false;
  return s;
}

void BM_SpringJump10s(benchmark::State& state) {
  auto s = restless_spring();
  for (auto _ : state) {
    s.place(0);
    benchmark::DoNotOptimize(s.step(1000, 10'000));
  }
}

void BM_SpringFrame16ms(benchmark::State& state) {
  auto s = restless_spring();
  for (auto _ : state) {
    s.place(0);
    benchmark::DoNotOptimize(s.step(1000, 16));
  }
}

BENCHMARK(BM_SpringJump10s);  // same unit as the frame, for the ratio
BENCHMARK(BM_SpringFrame16ms);

constexpr std::size_t mouse_moves = 500'000;

struct Session {
  std::vector<cw::project::InputEvent> moves;
  std::vector<cw::project::InputEvent> clicks;
  std::vector<cw::project::InputEvent> keys;
};

const Session& session() {
  static const Session s = [] {
    Session out;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> jitter(0, 3);
    out.moves.reserve(mouse_moves);
    double x = 500;
    double y = 400;
    for (std::size_t i = 0; i < mouse_moves; ++i) {
      cw::project::InputEvent e;
      e.type = "mouseMoved";
      e.process_time_ms = 10'000 + static_cast<double>(i) * 8;
      x = std::clamp(x + jitter(rng) * 4, 0.0, 1920.0);
      y = std::clamp(y + jitter(rng) * 4, 0.0, 1080.0);
      e.x = x;
      e.y = y;
      e.cursor_id = i % 5000 < 4000 ? "arrow" : "pointer";
      out.moves.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < mouse_moves / 500; ++i) {
      for (const char* type : {"mouseDown", "mouseUp"}) {
        cw::project::InputEvent e;
        e.type = type;
        e.process_time_ms = 10'000 + static_cast<double>(i) * 4000 + (type[5] == 'U' ? 90 : 0);
        e.x = 100;
        e.y = 100;
        out.clicks.push_back(std::move(e));
      }
      cw::project::InputEvent k;
      k.type = "keyDown";
      k.process_time_ms = 10'000 + static_cast<double>(i) * 4000 + 500;
      k.character = "a";
      out.keys.push_back(std::move(k));
    }
    return out;
  }();
  return s;
}

void BM_BuildInputLog(benchmark::State& state) {
  const Session& s = session();
  const cw::project::BoundsMove bounds[] = {{1'000'000, 50, 0}, {2'000'000, 0, 0}};
  for (auto _ : state) {
    auto log =
        cw::engine::build_input_log({s.moves, s.clicks, s.keys, {0, 0, 1920, 1080}, bounds, 10'000, 8});
    benchmark::DoNotOptimize(log);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.moves.size()));
}

// Baseline: copy the moves' and clicks' times and positions and merge the
// two runs, each already in time order, as the log must.
void BM_CopyMergeMoves(benchmark::State& state) {
  const Session& s = session();
  struct Move {
    double t, x, y;
  };
  for (auto _ : state) {
    std::vector<Move> m;
    m.reserve(s.moves.size() + s.clicks.size());
    for (const auto& e : s.moves) m.push_back({e.process_time_ms, *e.x, *e.y});
    auto mid = static_cast<std::ptrdiff_t>(m.size());
    for (const auto& e : s.clicks) m.push_back({e.process_time_ms, *e.x, *e.y});
    std::inplace_merge(m.begin(), m.begin() + mid, m.end(),
                       [](const Move& a, const Move& b) { return a.t < b.t; });
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.moves.size()));
}

BENCHMARK(BM_BuildInputLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyMergeMoves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<cw::bench::Ratio> ratios;
  for (std::string f : {"BM_TimelineToSource", "BM_SourceToTimeline", "BM_SourceToTimelineScan"})
    ratios.push_back({f + " 10,000 slices / 10 slices (log n: within 3)", f + "/10000", f + "/10"});
  ratios.push_back({"source_to_timeline at 10,000 slices, scan / index", "BM_SourceToTimelineScan/10000",
                    "BM_SourceToTimeline/10000"});
  ratios.push_back({"10-second spring jump / one 16 ms frame", "BM_SpringJump10s", "BM_SpringFrame16ms"});
  ratios.push_back({"to_source at 10,000 uneven slices / 10 even slices", "BM_TimelineToSourceUneven/10000",
                    "BM_TimelineToSource/10"});
  ratios.push_back({"to_timeline at 10,000 uneven slices / 10 even slices", "BM_SourceToTimelineUneven/10000",
                    "BM_SourceToTimeline/10"});
  ratios.push_back({"source_to_timeline at 10,000 uneven slices, scan / index",
                    "BM_SourceToTimelineUnevenScan/10000", "BM_SourceToTimelineUneven/10000"});
  ratios.push_back(
      {"build_input_log / copy of the moves and clicks plus merge of the two runs (target <= 1.3)",
       "BM_BuildInputLog", "BM_CopyMergeMoves"});
  cw::bench::RatioReporter reporter(std::move(ratios));
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
