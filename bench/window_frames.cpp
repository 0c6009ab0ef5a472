/*
 * Runs a list of frame kinds first in a real window and then on a headless context, and turns the
 * times into percentile and ratio counters. Both runs ask slot_of which kind a frame number
 * belongs to and whether it is timed, so they follow one schedule. In the window, the update hook
 * advances the count and draws, and the presented hook uses that same count to file the time, so
 * the two have to alternate. A window run that fails ends the benchmark before any headless frame
 * is drawn.
 */
#include "window_frames.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "cw/ui/window.hpp"

namespace cw::bench {

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Reserving up front matters because the window run stores a sample after reading the clock, so a
// reallocation there would be charged to the next frame.
FrameTimes empty_times(std::size_t kinds, int frames) {
  FrameTimes t;
  t.us.resize(kinds);
  for (auto& v : t.us) v.reserve(static_cast<std::size_t>(frames));
  return t;
}

// Which kind the frame at `i` (0-based, of all kinds) draws, how many of
// that kind ran before it, and whether it is timed.
struct Slot {
  std::size_t kind;
  int index;
  bool timed;
};
// Interleaved with 3 kinds, frame 7 is kind 1 with index 2. In blocks with 60 warm-up and 2,000
// timed frames, each block is 2,060 long, so frame 2,100 is kind 1 with index 40 and still
// untimed.
Slot slot_of(const FrameRun& run, std::size_t kinds, long i) {
  const long n = static_cast<long>(kinds);
  if (run.interleaved) {
    const int index = static_cast<int>(i / n);
    return {static_cast<std::size_t>(i % n), index, index >= run.warmup};
  }
  const long per = static_cast<long>(run.warmup) + run.frames;
  const int index = static_cast<int>(i % per);
  return {static_cast<std::size_t>(i / per), index, index >= run.warmup};
}

}  // namespace

FrameKind bare_frame(std::optional<ui::Rect> region) {
  if (!region) return {"bare", [](ui::Ui&) {}};
  // The region is captured by value, since the function is called long after the parameter is
  // gone.
  return {"bare", [r = *region](ui::Ui& root) { root.child(r, ui::Layout::top_down(), [](ui::Ui&) {}); }};
}

double FrameTimes::percentile(std::size_t kind, double p) const {
  // Works on a copy because nth_element reorders its range. The rank is truncated, not
  // interpolated: for 2,000 samples, p = 0.99 gives 0.99 * 1999 = 1979.01, so element 1979.
  std::vector<double> v = us.at(kind);
  if (v.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

double FrameTimes::ratio(std::size_t kind, std::size_t base, double p) const {
  const double b = percentile(base, p);
  // A baseline without samples has percentile 0, and the ratio is then reported as 0 instead of
  // dividing by it.
  return b > 0 ? percentile(kind, p) / b : 0;
}

std::expected<FrameTimes, std::string> window_frames(const FrameRun& run,
                                                     const std::vector<FrameKind>& kinds) {
  const std::size_t n = kinds.size();
  if (n == 0) return std::unexpected(std::string("no kinds of frame to run"));
  const long total = (static_cast<long>(run.warmup) + run.frames) * static_cast<long>(n);
  FrameTimes times = empty_times(n, run.frames);
  long drawn = 0;      // frames whose update ran
  long presented = 0;  // frames swapped and timed
  Clock::time_point last;

  ui::WindowOptions options;
  options.title = "cw frame bench";
  options.x11_class = "cw-frame-bench";
  options.size = run.size;
  options.position = ui::Vec2{0, 0};
  options.decorated = false;
  options.resizable = false;
  ui::WindowHooks hooks;
  hooks.start = [&](ui::Context& ctx, ui::Waker) {
    if (run.setup) run.setup(ctx);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer != nullptr) times.renderer = renderer;
    // Started last, so that setup is not counted in the first frame's interval.
    last = Clock::now();
  };
  hooks.update = [&](ui::Ui& root, ui::WindowFrame& window) {
    // Counted here, so that the run ends even if no swap is ever reported.
    if (++drawn >= total) window.send(ui::window_command::Close{});
    // The runner sleeps until a repaint is due; this keeps it drawing.
    root.ctx().request_repaint();
    // `drawn` was already raised above, so the 0-based number of this frame is one less.
    const FrameKind& kind = kinds[slot_of(run, n, drawn - 1).kind];
    if (kind.draw_in_window)
      kind.draw_in_window(root, window);
    else
      kind.draw(root);
  };
  hooks.presented = [&] {
    glFinish();
    const auto now = Clock::now();
    // Each update is followed by its swap, so this frame is the one at drawn - 1.
    const Slot slot = slot_of(run, n, drawn - 1);
    if (slot.timed) times.us[slot.kind].push_back(micros(now - last));
    // Takes the reading made before the sample was stored, so intervals join without gaps and the
    // bookkeeping falls into the next one.
    last = now;
    ++presented;
  };
  if (run.teardown) hooks.exit = run.teardown;
  auto result = ui::run_window(options, std::move(hooks));
  if (!result) return std::unexpected(result.error().to_string());
  // A window closed early leaves `drawn` short of the total; an update without a swap leaves
  // `presented` behind, and the next interval would then span two frames. Either way the times are
  // discarded.
  if (drawn < total || presented != drawn)
    return std::unexpected("the window ran " + std::to_string(drawn) + " and showed " +
                           std::to_string(presented) + " of " + std::to_string(total) + " frames");
  return times;
}

FrameTimes headless_frames(const FrameRun& run, const std::vector<FrameKind>& kinds) {
  ui::Context ctx;
  if (run.setup) run.setup(ctx);
  ui::FrameInput in;
  in.screen_size = run.size;
  FrameTimes times = empty_times(kinds.size(), run.frames);
  const long total = (static_cast<long>(run.warmup) + run.frames) * static_cast<long>(kinds.size());
  for (long i = 0; i < total; ++i) {
    const Slot slot = slot_of(run, kinds.size(), i);
    // `in` lives across frames, so whatever this function sets stays until it changes it. It runs
    // before the clock starts and sees the time of the previous frame.
    if (run.headless_input) run.headless_input(in, slot.kind, slot.index);
    in.time += 1.0 / 60;
    const auto t0 = Clock::now();
    ctx.run_frame(in, kinds[slot.kind].draw);
    const auto t1 = Clock::now();
    if (slot.timed) times.us[slot.kind].push_back(micros(t1 - t0));
  }
  return times;
}

void report_frames(benchmark::State& state, const std::vector<FrameKind>& kinds, const FrameTimes& times,
                   std::string_view prefix) {
  const std::string pre(prefix);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const std::string name = pre + kinds[k].name;
    state.counters[name + "_p50_us"] = times.percentile(k, 0.5);
    state.counters[name + "_p99_us"] = times.percentile(k, 0.99);
    // Kind 0 is the base of the ratios, so it gets only its percentiles.
    if (k == 0) continue;
    state.counters[name + "_p50_ratio"] = times.ratio(k, 0, 0.5);
    state.counters[name + "_p99_ratio"] = times.ratio(k, 0, 0.99);
  }
}

std::optional<BothTimes> bench_frames(benchmark::State& state, const FrameRun& run,
                                      const std::vector<FrameKind>& kinds) {
  auto window = window_frames(run, kinds);
  if (!window) {
    state.SkipWithError(window.error().c_str());
    return std::nullopt;
  }
  // Braced initialisers are evaluated in order, so the window's times are moved in before the
  // headless run starts.
  BothTimes both{std::move(*window), headless_frames(run, kinds)};
  report_frames(state, kinds, both.window);
  report_frames(state, kinds, both.headless, "headless_");
  state.SetLabel(both.window.renderer);
  return both;
}

}  // namespace cw::bench
