// An undo snapshot (push_undo of a copy, with 100 steps held) of a small
// project against a 2-hour one (2,000 clips, 3,000 zooms and 3,000 masks,
// 1,000 detached audio clips), per byte of compact project.json (target:
// large ÷ small ≤ 1.25); and a snapshot against the compact writer on the
// same project (target ≤ 1×).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "cw/core/json.hpp"
#include "cw/project/project.hpp"
#include "editor/editor.hpp"
#include "ratio_reporter.hpp"
#include "scene_items.hpp"

namespace {

using cw::project::Project;

// Spreads every kind of item over the same two hours whatever the counts, so the small project
// differs in the number of items and not in its time span. With 2,000 slices each lasts 3,600 ms;
// with 3, each lasts 40 minutes.
Project make_project(int slices, int effects, int audio) {
  Project p;
  p.name = "Bench";
  cw::project::Scene scene;
  scene.id = "scene";
  // A double on purpose: the products below reach about 14 billion (7,200,000 × 1,999), beyond a
  // 32-bit int.
  const double hour2 = 2 * 3600 * 1000.0;
  for (int i = 0; i < slices; ++i) {
    cw::project::Slice s;
    s.id = "slice-" + std::to_string(i);
    s.source_start_ms = hour2 * i / slices;
    s.source_end_ms = hour2 * (i + 1) / slices;
    scene.slices.push_back(s);
  }
  cw::bench::add_zooms_and_masks(scene, effects, hour2, 1000);
  std::vector<cw::project::AudioClip> clips;
  for (int i = 0; i < audio; ++i) {
    cw::project::AudioClip c;
    c.id = "audio-" + std::to_string(i);
    c.output_start_ms = hour2 * i / audio;
    c.source_start_ms = c.output_start_ms;
    c.source_end_ms = c.source_start_ms + 2000;
    clips.push_back(c);
  }
  if (!scene.set_audio_clips(clips)) std::abort();
  // The scene is copied in here, so it has to be complete by now.
  p.scenes = {scene};
  return p;
}

// The first call builds both projects, whichever is asked for. The benchmarks call it ahead of
// their loops, so that is never timed.
const Project& project_of(int which) {
  static const Project small = make_project(3, 3, 1);
  static const Project large = make_project(2000, 3000, 1000);
  return which == 0 ? small : large;
}

// The same serialization that BM_CompactWriter times, so the byte count belongs to the text
// written there.
std::size_t compact_bytes(const Project& p) {
  return cw::json::to_compact(cw::json::Value(*Project::serialize(p))).size();
}

// Keyed by the benchmark's argument as text, "0" for small and "1" for large; filled by
// PerByteReporter and read by the closing lambda in main.
std::map<std::string, double> per_byte_ns;

void BM_PushUndo(benchmark::State& state) {
  const Project& p = project_of(static_cast<int>(state.range(0)));
  cw::studio::Editor e;
  // Fills the history first, so the timed pushes do not include the cheaper case of a nearly empty
  // one.
  for (int i = 0; i < 100; ++i) e.push_undo(p);
  for (auto _ : state) e.push_undo(p);
  // Counted after the loop, since serializing the project would otherwise be timed as part of the
  // snapshot.
  const auto bytes = compact_bytes(p);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PushUndo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CompactWriter(benchmark::State& state) {
  const Project& p = project_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto text = cw::json::to_compact(cw::json::Value(*Project::serialize(p)));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_CompactWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Ratios per byte: the reporter's times are per iteration, so the byte
// counts of the two projects are folded in here.
class PerByteReporter : public cw::bench::RatioReporter {
 public:
  using RatioReporter::RatioReporter;
  // Divides the time per iteration by the project's bytes: 50 µs over 1,000 bytes gives 0.05. The
  // time is in the run's own unit, microseconds here, which cancels out in the ratio. Runs without
  // the counter are passed over, and the base class still gets every run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_name.function_name == "BM_PushUndo" && run.counters.count("bytes"))
        per_byte_ns[run.run_name.args] = run.GetAdjustedCPUTime() / run.counters.at("bytes");
    RatioReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PerByteReporter reporter(
      {{"snapshot / compact writer, small (target <= 1)", "BM_PushUndo/0", "BM_CompactWriter/0"},
       {"snapshot / compact writer, 2-hour project (target <= 1)", "BM_PushUndo/1", "BM_CompactWriter/1"}},
      [] {
        // Both sizes must have run, which a benchmark filter can prevent; otherwise operator[]
        // would insert a zero and the ratio would mean nothing.
        if (per_byte_ns.count("0") && per_byte_ns.count("1"))
          std::printf("snapshot per byte, 2-hour ÷ small (target <= 1.25): %.2f\n",
                      per_byte_ns["1"] / per_byte_ns["0"]);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
