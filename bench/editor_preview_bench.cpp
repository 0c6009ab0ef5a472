// The editor's preview against the compositor alone, in the same run, on
// the compose bench's 1080p30 package:
//   (a) Editor::open on a loaded session up to the end of the first update
//       whose frame is finished on the GPU, against one cold render_frame of
//       a freshly opened session (target ≤ 1.5×, and under 250 ms);
//   (b) a playhead drag of 120 seeks, forward and back by 1–4 frames, each
//       with the update that draws it (p95 and median per step), against the
//       median render_frame of consecutive frames (target ≤ 1.5×); after each
//       step an update with the playhead left where it is times what a step
//       does besides composing (the panels, the drawing of the cached frame).
// Frames are waited for with glFinish, so each time holds the GPU's work.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cw/render/gpu/compositor.hpp"
#include "cw/session/compose.hpp"
#include "cw/ui/harness.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/editor_frame.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 30;
constexpr int kSeeks = 120;

struct Fixture : cw::bench::EditorBenchFixture {
  Fixture() : EditorBenchFixture("cw-editor-bench") {}
  cw::session::ProjectSession session() {
    auto s = cw::session::open_project_package(package, gpu.device, gpu.queue);
    if (!s) std::abort();
    return std::move(*s);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

cw::studio::EditorOptions silent() {
  cw::studio::EditorOptions o;
  o.audio.open_output = false;
  return o;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Figures {
  std::vector<double> open_ms, cold_ms;  // one per repetition
  double scrub_p95_ms = 0, scrub_median_ms = 0, consecutive_median_ms = 0;
  double still_median_ms = 0;  // an update whose playhead did not move
  int scrub_reopens = 0;       // steps that started a new decoder
} figures;

void BM_EditorOpenToFirstFrame(benchmark::State& state) {
  Fixture& f = fixture();
  cw::ui::testing::Harness harness{{1440, 900}};
  cw::ui::WindowFrame window;
  for (auto _ : state) {
    state.PauseTiming();
    auto session = f.session();
    state.ResumeTiming();
    const auto start = Clock::now();
    auto e = cw::studio::Editor::open(f.package, std::move(session), f.gpu.device, f.gpu.queue, silent());
    // The first frame's update; a frame that cannot be drawn ends the run.
    for (int frames = 0; !e->preview_texture; ++frames) {
      if (frames == 1000) {
        std::fprintf(stderr, "no preview frame: %s\n", e->status ? e->status->text.c_str() : "no status");
        std::abort();
      }
      harness.frame([&](cw::ui::Ui& root) { e->update(root, window); });
    }
    glFinish();
    figures.open_ms.push_back(ms_since(start));
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditorOpenToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();

void BM_ColdRenderFrame(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto session = f.session();
    auto compositor = cw::render::create_composite_pipeline(f.gpu.device, f.gpu.queue);
    if (!compositor) std::abort();
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!cw::session::render_frame(session, *compositor, 0, 1920, 1080)) std::abort();
    glFinish();
    figures.cold_ms.push_back(ms_since(start));
  }
}
BENCHMARK(BM_ColdRenderFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void BM_EditorScrub(benchmark::State& state) {
  Fixture& f = fixture();
  cw::ui::testing::Harness harness{{1440, 900}};
  cw::ui::WindowFrame window;
  auto e = cw::studio::Editor::open(f.package, f.session(), f.gpu.device, f.gpu.queue, silent());
  auto update = [&] { harness.frame([&](cw::ui::Ui& root) { e->update(root, window); }); };
  e->playhead_ms = 8000;
  update();
  std::vector<double> steps, forward, backward, still;
  auto decoder = [&] { return e->session->screen.reader ? e->session->screen.reader->pid() : pid_t{0}; };
  for (auto _ : state) {
    // A drag: mostly forward, now and then back, 1–4 frames a step.
    unsigned seed = 7;
    for (int i = 0; i < kSeeks; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int frames = 1 + static_cast<int>((seed >> 16) % 4);
      const bool back = (seed >> 20) % 3 == 0;
      e->playhead_ms += (back ? -frames : frames) * kFrameMs;
      const pid_t before = decoder();
      const auto start = Clock::now();
      update();
      glFinish();
      steps.push_back(ms_since(start));
      (back ? backward : forward).push_back(steps.back());
      if (decoder() != before) ++figures.scrub_reopens;
      const auto again = Clock::now();
      update();
      glFinish();
      still.push_back(ms_since(again));
    }
  }
  figures.still_median_ms = percentile(still, 0.5);
  state.counters["still_median_ms"] = figures.still_median_ms;
  figures.scrub_p95_ms = percentile(steps, 0.95);
  figures.scrub_median_ms = percentile(steps, 0.5);
  state.counters["p95_ms"] = figures.scrub_p95_ms;
  state.counters["forward_p95_ms"] = percentile(forward, 0.95);
  state.counters["backward_p95_ms"] = percentile(backward, 0.95);
  state.counters["decoder_reopens"] = figures.scrub_reopens;
}
BENCHMARK(BM_EditorScrub)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ConsecutiveRenderFrames(benchmark::State& state) {
  Fixture& f = fixture();
  auto session = f.session();
  auto compositor = cw::render::create_composite_pipeline(f.gpu.device, f.gpu.queue);
  if (!compositor) std::abort();
  std::vector<double> steps;
  for (auto _ : state) {
    for (int i = 0; i < kSeeks; ++i) {
      const auto start = Clock::now();
      if (!cw::session::render_frame(session, *compositor, 8000 + i * kFrameMs, 1920, 1080)) std::abort();
      glFinish();
      steps.push_back(ms_since(start));
    }
  }
  figures.consecutive_median_ms = percentile(steps, 0.5);
  state.counters["median_ms"] = figures.consecutive_median_ms;
}
BENCHMARK(BM_ConsecutiveRenderFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter(
      {{"editor open to first frame / cold render_frame (target <= 1.5)", "BM_EditorOpenToFirstFrame",
        "BM_ColdRenderFrame", true}},
      [] {
        if (!figures.open_ms.empty() && !figures.cold_ms.empty())
          std::printf(
              "editor open to first frame: median %.1f ms (target < 250); cold render_frame %.1f ms\n",
              percentile(figures.open_ms, 0.5), percentile(figures.cold_ms, 0.5));
        std::printf(
            "scrub step: median %.1f ms, p95 %.1f ms, %d of %d steps started a decoder; "
            "consecutive render_frame median %.1f ms\n",
            figures.scrub_median_ms, figures.scrub_p95_ms, figures.scrub_reopens, kSeeks,
            figures.consecutive_median_ms);
        std::printf("an update whose playhead did not move: median %.1f ms\n", figures.still_median_ms);
        if (figures.consecutive_median_ms > 0)
          std::printf(
              "scrub p95 / consecutive median (target <= 1.5): %.2f; scrub median / consecutive median: "
              "%.2f\n",
              figures.scrub_p95_ms / figures.consecutive_median_ms,
              figures.scrub_median_ms / figures.consecutive_median_ms);
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
