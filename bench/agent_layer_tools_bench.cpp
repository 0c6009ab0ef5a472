// The assistant's layer and chapter tools through run_tool against the direct
// edit on the same project: 300 slices, 500 titles over 20 text tracks and
// 100 chapters. Every iteration starts from a fresh copy of the context, made
// outside the timing; both sides re-pack the audio lanes as run_tool does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cw/agent/platform_formats.hpp"
#include "cw/agent/title_args.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "ratio_reporter.hpp"
#include "tool_context_copies.hpp"

namespace {

using namespace cw;

// Builds the scene in memory with times in milliseconds. Slices, tracks and chapters are filled in
// completely before the scene is moved into the project as its one scene, which the direct edits
// then reach with scenes.front().
agent::ToolContext layered_context() {
  agent::ToolContext c;
  project::Scene scene;
  for (int i = 0; i < 300; ++i) {
    project::Slice s;
    s.id = "slice" + std::to_string(i);
    s.source_start_ms = i * 12000.0;  // 2 s cut between slices
    s.source_end_ms = s.source_start_ms + 10000;
    scene.slices.push_back(s);
  }
  // Title i on track i % 20, the tracks' titles staggered by 1 s.
  std::vector<project::Track> tracks(20);
  for (int k = 0; k < 20; ++k) {
    tracks[k].id = "track" + std::to_string(k);
    tracks[k].kind = project::TrackKind::Text;
  }
  for (int i = 0; i < 500; ++i) {
    // The integer division picks the row before the multiplication: title 45 gives 45 / 20 = 2 and
    // 45 % 20 = 5, so it starts at 205000 on track 5. Titles of one track start 100 s apart and
    // last 3 s, so they never overlap there.
    auto clip = project::new_title_clip((i / 20) * 100000.0 + (i % 20) * 1000.0, 3000, "A title line");
    clip.id = "title" + std::to_string(i);
    clip.text->position01 = {0.06, 0.9};  // below the platforms' safe areas
    tracks[i % 20].clips.push_back(std::move(clip));
  }
  (void)scene.set_tracks(std::move(tracks));
  std::vector<project::Chapter> chapters;
  for (int i = 0; i < 100; ++i) {
    // Chapter i has the same time as the source start of slice 3 * i, so none lands in a cut:
    // chapter 10 at 360000 matches slice 30.
    chapters.push_back(project::Chapter{
        "ch" + std::to_string(i), "Chapter " + std::to_string(i), i * 36000.0, std::nullopt, {}});
  }
  (void)scene.set_chapters(std::move(chapters));
  c.project.scenes.push_back(std::move(scene));
  return c;
}

// Built once, on the first call, and then shared by all the benchmarks here. It is const because
// an edit to it would leak into later iterations.
const agent::ToolContext& base() {
  static const agent::ToolContext c = layered_context();
  return c;
}

using bench::repack;

template <typename Body>
void on_copies(benchmark::State& state, Body body) {
  bench::on_copies(state, base(), std::move(body));
}

// The text must be valid JSON, since the parse result is dereferenced unchecked; the callers pass
// literals.
json::Value input(const char* text) {
  return *json::parse(text);
}

// The tool's call on each copy; a refused call ends the benchmark.
void tool(benchmark::State& state, const char* name, const json::Value& in) {
  // The input arrives already parsed, so the timed body holds the tool call and not the parsing of
  // its JSON text.
  on_copies(state, [&](agent::ToolContext& c) {
    auto r = agent::run_tool(c, name, in);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  });
}

void BM_ToolAddTitle(benchmark::State& state) {
  const auto in = input(R"({"content": "Hello", "start_ms": 150500})");
  tool(state, "add_title", in);
}

void BM_DirectAddTitle(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    // An edit works on this copy of the tracks and takes effect through set_tracks, which both
    // sides need before the lanes are packed again.
    auto tracks = scene.tracks();
    // The second row of titles ends at 122000 and the third starts at 200000, so 150500 is free on
    // all 20 tracks.
    project::add_clip_to_tracks(tracks, project::new_title_clip(150500, 3000, "Hello"));
    (void)scene.set_tracks(std::move(tracks));
    repack(c.project);
  });
}

// title0 onto the time of title20 on its own track: it moves to another track.
void BM_ToolUpdateClip(benchmark::State& state) {
  // The moved title would span 100000 to 103000. That overlaps the titles at 100000, 101000 and
  // 102000 on the first three tracks, while the fourth track's title starts just at 103000.
  const auto in = input(R"({"id": "title0", "start_ms": 100000})");
  tool(state, "update_clip", in);
}

void BM_DirectUpdateClip(benchmark::State& state) {
  on_copies(state, [](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    auto tracks = scene.tracks();
    auto& clips = tracks.front().clips;
    // A copy, not a reference, because the erase below destroys the original. Track 0 received
    // title0 first, so it is the front clip.
    project::Clip moved = clips.front();
    moved.output_start_ms = 100000;
    // Erasing before adding keeps two clips with the id title0 from existing at once. The
    // reference clips points into tracks and is not used after this, whatever the add does to that
    // vector.
    clips.erase(clips.begin());
    project::add_clip_to_tracks(tracks, std::move(moved));
    (void)scene.set_tracks(std::move(tracks));
    repack(c.project);
  });
}

void BM_ToolSetFormat(benchmark::State& state) {
  const auto in = input(R"({"platform": "tiktok"})");
  tool(state, "set_format", in);
}

void BM_DirectSetFormat(benchmark::State& state) {
  // Looked up once, outside the timed body, whereas the tool gets the platform's name on each
  // call.
  const agent::PlatformFormat* format = agent::find_platform_format("tiktok");
  on_copies(state, [&](agent::ToolContext& c) {
    auto& scene = c.project.scenes.front();
    auto tracks = scene.tracks();
    // Visits all 500 titles, 25 on each of the 20 tracks.
    for (auto& t : tracks) {
      for (auto& clip : t.clips) {
        if (clip.text) benchmark::DoNotOptimize(agent::fit_title_to_safe_area(format, *clip.text));
      }
    }
    (void)scene.set_tracks(std::move(tracks));
    repack(c.project);
  });
}

void BM_ToolGetChapters(benchmark::State& state) {
  tool(state, "get_chapters", json::Value());
}

void BM_DirectGetChapters(benchmark::State& state) {
  // This side changes nothing, so it needs no repack, but it still runs on copies to share the
  // tool side's harness.
  on_copies(state, [](agent::ToolContext& c) {
    const auto& scene = c.project.scenes.front();
    // The order matters: the segments place the chapters on the timeline, and both the placed
    // chapters and the timeline's length go into the text.
    const auto segments = engine::build_timeline_segments(scene.slices);
    const auto placed = engine::chapters_on_timeline(scene, segments);
    const auto text = engine::chapters_text(placed, engine::timeline_length_ms(segments));
    json::Array list;
    for (const auto& ch : placed) {
      list.emplace_back(json::Object{{"id", ch.id}, {"title", ch.title}, {"start_ms", ch.time_ms}});
    }
    json::Object result{{"chapters", std::move(list)},
                        {"youtube", text.text},
                        {"warnings", json::Array(text.warnings.begin(), text.warnings.end())}};
    benchmark::DoNotOptimize(json::to_compact(result));
  });
}

BENCHMARK(BM_ToolAddTitle);
BENCHMARK(BM_DirectAddTitle);
BENCHMARK(BM_ToolUpdateClip);
BENCHMARK(BM_DirectUpdateClip);
BENCHMARK(BM_ToolSetFormat);
BENCHMARK(BM_DirectSetFormat);
BENCHMARK(BM_ToolGetChapters);
BENCHMARK(BM_DirectGetChapters);

}  // namespace

int main(int argc, char** argv) {
  // Each row names its two benchmarks as registered above, the tool first and the direct version
  // second; a renamed function must be renamed here too.
  cw::bench::RatioReporter reporter({
      {"add_title (run_tool / direct edit, target <= 1.5)", "BM_ToolAddTitle", "BM_DirectAddTitle"},
      {"update_clip onto a busy track (run_tool / direct edit, target <= 1.5)", "BM_ToolUpdateClip",
       "BM_DirectUpdateClip"},
      {"set_format (run_tool / direct edit, target <= 1.5)", "BM_ToolSetFormat", "BM_DirectSetFormat"},
      {"get_chapters, 100 chapters (run_tool / direct read, target <= 1.3)", "BM_ToolGetChapters",
       "BM_DirectGetChapters"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
