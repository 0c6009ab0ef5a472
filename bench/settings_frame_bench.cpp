// The settings panel's cost per frame in its busiest state (the agents
// section with a worker's answer pending, a download in progress) against a
// bare toolkit frame on the same context: percentiles of 2,000 frames each,
// interleaved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "settings/settings_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_SettingsFrames(benchmark::State& state) {
  cw::ui::Context ctx;
  cw::ui::apply_palette(ctx);
  std::uint64_t countdown_ms = 5000;
  std::optional<std::string> notice;
  double notice_time = 0;
  cw::studio::AgentSetup setup;
  cw::studio::Prefs prefs;
  std::optional<cw::studio::StartAction> action;
  const cw::studio::UpdateStatus update =
      cw::studio::update_state::Downloading{"0.2.0", 31'457'280, 67'108'864};
  // A check that answers only once the frames are done: the section polls every frame.
  std::promise<void> done;
  auto finished = done.get_future().share();
  cw::studio::AgentRegistration agents;
  agents.find_cli_tool = [] { return std::optional<std::filesystem::path>("/opt/clipwright/cw"); };
  agents.check = [finished](cw::Sender<cw::studio::McpSetupMsg>, std::stop_token) { finished.wait(); };
  cw::studio::SettingsContext cx{countdown_ms, notice, notice_time, setup, prefs,
                                 action,       update, agents,      {},    {}};
  cw::ui::FrameInput in;
  in.screen_size = {420, 1000};
  std::vector<double> bare, panel;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      in.time += 1.0 / 60;
      const auto t0 = Clock::now();
      ctx.run_frame(in, [](cw::ui::Ui&) {});
      const auto t1 = Clock::now();
      in.time += 1.0 / 60;
      ctx.run_frame(in, [&](cw::ui::Ui& root) { cw::studio::settings_window(root, cx); });
      const auto t2 = Clock::now();
      bare.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      panel.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
  }
  done.set_value();
  state.counters["bare_p50_us"] = percentile(bare, 0.5);
  state.counters["panel_p50_us"] = percentile(panel, 0.5);
  state.counters["panel_p99_us"] = percentile(panel, 0.99);
  state.counters["p50_ratio"] = percentile(panel, 0.5) / percentile(bare, 0.5);
}
BENCHMARK(BM_SettingsFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
