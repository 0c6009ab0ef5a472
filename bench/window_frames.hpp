// Whole frames of a screen as the program shows them, against a bare frame
// of the same window in the same run.
//
// A window frame is timed from the end of the previous frame to the end of
// its own: the runner's event poll, the facade frame with the kind's draw
// function, the toolkit's OpenGL 3 draw of the draw lists and the buffer
// swap, with glFinish before the clock stops so GPU work counts. It runs
// through the program's own window runner (cw::ui::run_window: GLFW, the
// toolkit's GLFW and OpenGL 3 back-ends, swap interval 0), so it needs an X
// server on DISPLAY: run the benchmark under scripts/test-services. Headless
// frames (cw::ui::Context::run_frame alone) of the same kinds tell the CPU
// part apart.
//
// Use:
//   cw::bench::FrameRun run;
//   run.size = {420, 1000};                       // the window's inner size, points
//   run.frames = 2000;                            // timed frames of each kind
//   run.setup = [](cw::ui::Context& ctx) { cw::ui::apply_palette(ctx); };
//   const std::vector<cw::bench::FrameKind> kinds{
//       cw::bench::bare_frame(),                  // kind 0: the baseline
//       {"panel", [&](cw::ui::Ui& root) { draw_panel(root); }}};
//   cw::bench::bench_frames(state, run, kinds);   // in the benchmark's loop
// which sets the counters "<name>_p50_us", "<name>_p99_us" of every kind,
// "<name>_p50_ratio", "<name>_p99_ratio" of every later kind against kind 0,
// and the same of the headless frames under "headless_". The kinds run
// interleaved (one frame of each in turn), after untimed warm-up rounds,
// unless the run asks for blocks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/ui/context.hpp"
#include "cw/ui/geometry.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {
struct WindowFrame;
}

namespace cw::bench {

struct FrameRun {
  ui::Vec2 size{1200, 800};  // the window's inner size (and the headless screen), points
  int frames = 2000;         // timed frames of each kind
  int warmup = 60;           // untimed rounds first: fonts, textures, layout memory settle
  // Once on each context before its first frame (palette, fonts, textures).
  std::function<void(ui::Context&)> setup;
  // Window runs: once after the last frame, while the window's GL context is
  // still current (what setup made on it goes here).
  std::function<void()> teardown;
  // Interleaved: one frame of each kind in turn. Otherwise each kind runs
  // as one block (its warm-up, then its timed frames), in order: for screens
  // whose state does not outlive a frame drawn without it (an open popup
  // closes on a frame that does not draw it).
  bool interleaved = true;
  // Headless only: sets the input before each frame of kind `kind`, given
  // how many frames of that kind ran before it (warm-up included); e.g. the
  // click a window frame gets from XTest.
  std::function<void(ui::FrameInput&, std::size_t kind, int index)> headless_input;
};

// One kind of frame: what it draws on the frame's root. The same function
// runs on the window's context and on the headless one.
struct FrameKind {
  std::string name;  // counter prefix
  std::function<void(ui::Ui& root)> draw;
  // When set, the window run calls this instead, with the frame's window,
  // for screens that show extra OS windows; headless frames use `draw`.
  std::function<void(ui::Ui& root, ui::WindowFrame& window)> draw_in_window = nullptr;
};

// "bare": an empty root, or an empty child over `region` when the screen
// draws in one.
FrameKind bare_frame(std::optional<ui::Rect> region = std::nullopt);

// Microseconds of each timed frame, per kind in the order given.
struct FrameTimes {
  std::vector<std::vector<double>> us;
  std::string renderer;  // the window's GL_RENDERER; empty headless
  // The p-quantile (0..1) of one kind's frames.
  [[nodiscard]] double percentile(std::size_t kind, double p) const;
  // percentile(kind, p) / percentile(base, p)
  [[nodiscard]] double ratio(std::size_t kind, std::size_t base, double p) const;
};

// The frames in a real window; the error says why no window opened or why
// it closed early.
std::expected<FrameTimes, std::string> window_frames(const FrameRun& run,
                                                     const std::vector<FrameKind>& kinds);
// The same frames on a headless context (no rendering).
FrameTimes headless_frames(const FrameRun& run, const std::vector<FrameKind>& kinds);

// The counters described above, each name after `prefix`.
void report_frames(benchmark::State& state, const std::vector<FrameKind>& kinds, const FrameTimes& times,
                   std::string_view prefix = "");

// Window frames (plain counters) and headless frames ("headless_"), with
// the GL renderer as the benchmark's label (the ratios depend on it); skips
// the benchmark with the error when no window opens. Returns both, for
// further ratios of the caller's own, or nothing when skipped.
struct BothTimes {
  FrameTimes window;
  FrameTimes headless;
};
std::optional<BothTimes> bench_frames(benchmark::State& state, const FrameRun& run,
                                      const std::vector<FrameKind>& kinds);

}  // namespace cw::bench
