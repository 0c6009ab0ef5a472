// The settings panel's cost per frame in its busiest state (the agents
// section with a worker's answer pending, a download in progress) against a
// bare frame of the same window: whole frames in a real window (render and
// swap included; run under scripts/test-services), 2,000 of each kind
// interleaved, and the same frames headless.
#include <benchmark/benchmark.h>

#include <future>

#include "settings/settings_window.hpp"
#include "window_frames.hpp"

namespace {

void BM_SettingsFrames(benchmark::State& state) {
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
  cw::bench::FrameRun run;
  run.size = {420, 1000};
  run.setup = [](cw::ui::Context& ctx) { cw::ui::apply_palette(ctx); };
  const std::vector<cw::bench::FrameKind> kinds{
      cw::bench::bare_frame(), {"panel", [&](cw::ui::Ui& root) { cw::studio::settings_window(root, cx); }}};
  for (auto _ : state) cw::bench::bench_frames(state, run, kinds);
  done.set_value();
}
BENCHMARK(BM_SettingsFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
