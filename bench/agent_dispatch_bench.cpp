// The assistant's tool calls through run_tool against the direct edit each
// performs (the audio lane re-pack included), on a busy generated project:
// 300 slices, 500 zooms, 200 masks, 500 titles and 1,000 audio clips. Every
// iteration starts from a fresh copy of the context, made outside the timing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/slices.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "ratio_reporter.hpp"
#include "tool_context_copies.hpp"

namespace {

using namespace cw;

// Times five timeline edits twice each: as a named tool call with JSON input, and as the same edit
// written straight against the engine and project types. Both sides work on copies of the one
// context held here, which is built on first use and never changed. A direct edit changes the
// first scene and then calls repack, and main sets each tool time against its direct twin.
const agent::ToolContext& base() {
  static const agent::ToolContext c = cw::bench::busy_tool_context();
  return c;
}

// The body gets its own context by reference and may change it freely, because base() is const and
// only copied.
template <typename Body>
void on_copies(benchmark::State& state, Body body) {
  cw::bench::on_copies(state, base(), body);
}

void tool(benchmark::State& state, const char* name, const char* input) {
  cw::bench::tool_on_copies(state, base(), name, input);
}

// Timeline 0-10 s is slice 0 at speed 1; its zooms sit at 0-1 s and 7.2-8.2 s.
void BM_ToolSplit(benchmark::State& s) {
  tool(s, "split", R"({"at_ms": 5000})");
}
// The range 2-4 s lies in the gap between the first two zooms, so the new zoom overlaps neither.
void BM_ToolAddZoom(benchmark::State& s) {
  tool(s, "add_zoom", R"({"start_ms": 2000, "end_ms": 4000})");
}
void BM_ToolSetSpeed(benchmark::State& s) {
  tool(s, "set_speed", R"({"start_ms": 2000, "end_ms": 4000, "speed": 2})");
}
void BM_ToolCut(benchmark::State& s) {
  tool(s, "cut", R"({"ranges": [{"start_ms": 1000, "end_ms": 2000}, {"start_ms": 50000, "end_ms": 61000},
                                {"start_ms": 900000, "end_ms": 905000}]})");
}
void BM_ToolAddChapter(benchmark::State& s) {
  tool(s, "add_chapter", R"({"start_ms": 5000, "title": "Intro"})");
}

void BM_DirectSplit(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& slices = c.project.scenes.front().slices;
    slices = engine::split_slice_at(slices, 5000);
    // Last in each direct edit, because repack builds its timeline from the slices as they stand;
    // called earlier, it would pack against the old ones.
    cw::bench::repack(c.project);
  });
}

void BM_DirectAddZoom(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    const engine::Timeline timeline(scene.slices);
    // The end is looked up half a millisecond early and the half added back, which keeps the
    // lookup inside the range when its end falls on a slice boundary. At speed 1, 3999.5 + 0.5
    // lands exactly 4,000 ms into the slice.
    scene.zooms.push_back(
        project::new_zoom(*timeline.to_source(2000), *timeline.to_source(3999.5) + 0.5, 1.5));
    cw::bench::repack(c.project);
  });
}

void BM_DirectSetSpeed(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& slices = c.project.scenes.front().slices;
    // Slice 0 covers 0-10 s, so the two splits leave 0-2 s, 2-4 s and 4-10 s; index 1 below is
    // therefore the middle piece, which speed 2 shortens from 2 s to 1 s.
    auto split = engine::split_slice_at(engine::split_slice_at(slices, 4000), 2000);
    slices = engine::set_slice_speed(split, 1, 2);
    cw::bench::repack(c.project);
  });
}

void BM_DirectCut(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& slices = c.project.scenes.front().slices;
    const auto segments = engine::build_timeline_segments(slices);
    // One list per slice, found by slice_index; a slice that no range touches keeps an empty list.
    std::vector<std::vector<engine::SourceCut>> cuts(slices.size());
    for (auto [a, b] :
         {std::pair{1000.0, 2000.0}, std::pair{50000.0, 61000.0}, std::pair{900000.0, 905000.0}}) {
      // The segments date from before any cut, so all three ranges are read on the same uncut
      // timeline and an earlier one does not shift the later ones.
      for (const auto& seg : segments) {
        const double lo = std::max(a, seg.timeline_start_ms);
        const double hi = std::min(b, seg.timeline_end_ms);
        if (hi <= lo) continue;
        // Offsets on the timeline are divided by time_scale to get source time: 2,000 ms into a
        // segment with time_scale 0.5 is 4,000 ms into its source.
        cuts[seg.slice_index].push_back(
            {seg.source_start_ms + (lo - seg.timeline_start_ms) / seg.time_scale,
             seg.source_start_ms + (hi - seg.timeline_start_ms) / seg.time_scale});
      }
    }
    slices = engine::cut_source_ranges(slices, cuts);
    cw::bench::repack(c.project);
  });
}

void BM_DirectAddChapter(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    const auto segments = engine::build_timeline_segments(scene.slices);
    auto chapters = scene.chapters();
    // The chapter is stored by the anchor's source time and card, not by the timeline position
    // 5000.
    const auto anchor = engine::chapter_anchor_at(scene, segments, 5000);
    chapters.push_back(project::Chapter{project::new_id(), "Intro", anchor.source_ms, anchor.card, {}});
    (void)scene.set_chapters(std::move(chapters));
    cw::bench::repack(c.project);
  });
}

BENCHMARK(BM_ToolSplit);
BENCHMARK(BM_DirectSplit);
BENCHMARK(BM_ToolAddZoom);
BENCHMARK(BM_DirectAddZoom);
BENCHMARK(BM_ToolSetSpeed);
BENCHMARK(BM_DirectSetSpeed);
BENCHMARK(BM_ToolCut);
BENCHMARK(BM_DirectCut);
BENCHMARK(BM_ToolAddChapter);
BENCHMARK(BM_DirectAddChapter);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"split (run_tool / direct edit, target <= 1.3)", "BM_ToolSplit", "BM_DirectSplit"},
      {"add_zoom (run_tool / direct edit, target <= 1.3)", "BM_ToolAddZoom", "BM_DirectAddZoom"},
      {"set_speed (run_tool / direct edit, target <= 1.3)", "BM_ToolSetSpeed", "BM_DirectSetSpeed"},
      {"cut, three ranges (run_tool / direct edit, target <= 1.3)", "BM_ToolCut", "BM_DirectCut"},
      {"add_chapter (run_tool / direct edit, target <= 1.3)", "BM_ToolAddChapter", "BM_DirectAddChapter"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
