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

FrameTimes empty_times(std::size_t kinds, int frames) {
  FrameTimes t;
  t.us.resize(kinds);
  for (auto& v : t.us) v.reserve(static_cast<std::size_t>(frames));
  return t;
}

}  // namespace

FrameKind bare_frame(std::optional<ui::Rect> region) {
  if (!region) return {"bare", [](ui::Ui&) {}};
  return {"bare", [r = *region](ui::Ui& root) { root.child(r, ui::Layout::top_down(), [](ui::Ui&) {}); }};
}

double FrameTimes::percentile(std::size_t kind, double p) const {
  std::vector<double> v = us.at(kind);
  if (v.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

double FrameTimes::ratio(std::size_t kind, std::size_t base, double p) const {
  const double b = percentile(base, p);
  return b > 0 ? percentile(kind, p) / b : 0;
}

std::expected<FrameTimes, std::string> window_frames(const FrameRun& run,
                                                     const std::vector<FrameKind>& kinds) {
  const std::size_t n = kinds.size();
  if (n == 0) return std::unexpected(std::string("no kinds of frame to run"));
  const long warm = static_cast<long>(run.warmup) * static_cast<long>(n);
  const long total = warm + static_cast<long>(run.frames) * static_cast<long>(n);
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
    last = Clock::now();
  };
  hooks.update = [&](ui::Ui& root, ui::WindowFrame& window) {
    // Counted here, so that the run ends even if no swap is ever reported.
    if (++drawn >= total) window.send(ui::window_command::Close{});
    // The runner sleeps until a repaint is due; this keeps it drawing.
    root.ctx().request_repaint();
    kinds[static_cast<std::size_t>(drawn - 1) % n].draw(root);
  };
  hooks.presented = [&] {
    glFinish();
    const auto now = Clock::now();
    // Each update is followed by its swap, so this frame drew kind drawn - 1.
    if (drawn > warm) times.us[static_cast<std::size_t>(drawn - 1) % n].push_back(micros(now - last));
    last = now;
    ++presented;
  };
  auto result = ui::run_window(options, std::move(hooks));
  if (!result) return std::unexpected(result.error().to_string());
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
  for (int round = 0; round < run.warmup + run.frames; ++round) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      in.time += 1.0 / 60;
      const auto t0 = Clock::now();
      ctx.run_frame(in, kinds[k].draw);
      const auto t1 = Clock::now();
      if (round >= run.warmup) times.us[k].push_back(micros(t1 - t0));
    }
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
  BothTimes both{std::move(*window), headless_frames(run, kinds)};
  report_frames(state, kinds, both.window);
  report_frames(state, kinds, both.headless, "headless_");
  state.SetLabel(both.window.renderer);
  return both;
}

}  // namespace cw::bench
