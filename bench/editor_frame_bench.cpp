// The editor's frame (preview cached) in its busiest controls state against
// a bare frame of a same-sized harness window, interleaved in the same run,
// on the compose bench's 1080p30 package (targets: p50 ≤ 3×, p99 ≤ 5×):
//   busy: a fresh status text and the update pill, the sidebar column with
//     its twelve tabs, the crop overlay, and the preview short enough that
//     the tool bar ends in "More tools", whose drop-down is open;
//   crop drag: the same with the crop's right edge dragged instead of the
//     drop-down open (a press outside a drop-down closes it, so the two do
//     not meet in one frame).
// Headless toolkit frames: the CPU part of the frame, against a headless
// bare frame of a few microseconds (no GL draw of the lists, no swap). A
// real window's frames are not timed here: the window's GLX context and the
// editor's own EGL device do not share one thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "cw/session/session.hpp"
#include "cw/ui/harness.hpp"
#include "editor/editor.hpp"
#include "editor/preview.hpp"
#include "editor/tool_bar.hpp"
#include "editor/update.hpp"
#include "editor_bench_fixture.hpp"
#include "frame_percentiles.hpp"
#include "settings/update.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFrames = 2000;
const cw::ui::Vec2 kWindow{1440, 640};

struct Fixture : cw::bench::EditorBenchFixture {
  Fixture() : EditorBenchFixture("cw-editor-frame-bench") {}
};

double us_since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

void run(benchmark::State& state, bool drag) {
  static Fixture f;
  auto session = cw::session::open_project_package(f.package, f.gpu.device, f.gpu.queue);
  if (!session) std::abort();
  cw::studio::EditorOptions options;
  options.audio.open_output = false;
  auto e =
      cw::studio::Editor::open(f.package, std::move(*session), f.gpu.device, f.gpu.queue, std::move(options));
  for (std::size_t i = 0; i < 12; ++i)
    e->sidebar_content[i] = [](cw::ui::Ui& ui) { ui.label("Section settings", 14, {230, 231, 240, 255}); };
  cw::studio::set_update_status(cw::studio::update_state::Available{"9.9", "https://example.com/release"});
  e->crop_dialog = cw::studio::CropEdit{{0, 0, 1, 1}, std::nullopt};

  cw::ui::testing::Harness editor{kWindow};
  cw::ui::testing::Harness bare{kWindow};
  cw::ui::WindowFrame window;
  auto draw = [&](cw::ui::Ui& root) { e->update(root, window); };
  auto empty = [](cw::ui::Ui&) {};
  auto step = [&] {
    editor.advance(1.0 / 60);
    bare.advance(1.0 / 60);
  };
  // Settle: the preview renders once; the status stays fresh by its time.
  for (int i = 0; i < 30; ++i) {
    step();
    editor.frame(draw);
    bare.frame(empty);
  }
  // Where the controls are, from the layout's own numbers.
  const cw::ui::Rect area{{16, 56 + 4 + 30}, {kWindow.x - 430 - 8, kWindow.y - 280 - 8}};
  const int slots = cw::studio::tool_slots(area.height());
  const auto bar = cw::studio::tool_bar_rect(area, slots);
  if (!bar || slots >= 6) std::abort();  // the window must leave "More tools"
  if (drag) {
    const cw::ui::Rect image = cw::studio::fit_preview(area, 1920.0 / 1080.0, 1);
    editor.move_to({image.max.x - 2, image.center().y});
    editor.frame(draw);
    editor.press();
    editor.frame(draw);
    editor.move_to({image.max.x - 40, image.center().y});
    editor.frame(draw);
    if (!e->crop_dialog || !e->crop_dialog->drag) std::abort();
  } else {
    editor.click({bar->center().x, bar->max.y - 30}, draw);
  }
  std::vector<double> ours, plain;
  float wiggle = 1;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      step();
      if (drag) {
        wiggle = -wiggle;
        const cw::ui::Rect image = cw::studio::fit_preview(area, 1920.0 / 1080.0, 1);
        editor.move_to({image.max.x - 40 + wiggle, image.center().y});
      }
      e->set_status("Saved", editor.time());
      auto t = Clock::now();
      editor.frame(draw);
      ours.push_back(us_since(t));
      t = Clock::now();
      bare.frame(empty);
      plain.push_back(us_since(t));
    }
  }
  if (!drag && !editor.frame(draw).text("Voice-over")) std::abort();  // More tools still open
  cw::bench::frame_counters(state, plain, ours, drag ? "crop_drag" : "busy");
  editor.release();
  cw::studio::set_update_status(cw::studio::update_state::Idle{});
}

void BM_EditorFrameBusy(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(BM_EditorFrameBusy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_EditorFrameCropDrag(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_EditorFrameCropDrag)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
