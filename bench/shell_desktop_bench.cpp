// The desktop around the window at rest: App::update on the idle start
// screen with the tray icon registered on a private bus (a test tray
// watching it) and three share jobs each sending 1,000 progress messages a
// second, against the same frame of an App without them (CW_NO_TRAY, no
// jobs). Percentiles of 2,000 frames each, interleaved, a 60 Hz frame's
// time apart, each App on a toolkit context of its own (about 70 s in all).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "cw/image/image.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/tray_watcher.hpp"
#include "frame_percentiles.hpp"
#include "shell/app.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPauseUs = 16'000;

std::unique_ptr<cw::studio::App> make_app(cw::ui::Context& ctx, const cw::render::GpuDevice& gpu,
                                          std::span<const std::uint8_t> icon) {
  cw::studio::CreateContext cc;
  cc.ctx = &ctx;
  cc.repaint = [] {};
  cc.gpu_device = gpu.device;
  cc.gpu_queue = gpu.queue;
  cc.args = {"clipwright"};
  cc.icon_png = icon;
  return cw::studio::create_app(std::move(cc));
}

// Progress at 1,000 messages a second until asked to stop.
void chatty_share_body(cw::studio::ShareJobInputs in) {
  auto next = Clock::now();
  for (std::uint32_t n = 0; !in.cancel.stop_requested(); ++n) {
    in.sender.send(cw::studio::share_msg::Progress{1, static_cast<float>(n % 1000) / 1000});
    next += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(next);
  }
  in.sender.send(cw::studio::share_msg::Done{std::unexpected(std::string("cancelled"))});
}

void BM_IdleStartWithTrayAndShares(benchmark::State& state) {
  setenv("XDG_CONFIG_HOME", "/tmp/cw-bench-config", 1);
  auto gpu = cw::render::create_gpu_device();
  if (!gpu) {
    state.SkipWithError("no EGL device");
    return;
  }
  cw::testing::TrayDesktop desktop;
  if (desktop.bus.address().empty()) {
    state.SkipWithError("no dbus-daemon");
    return;
  }
  cw::image::Image picture{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 180)};
  const auto icon = cw::image::encode_png(picture).value();

  cw::ui::Context plain_ctx, busy_ctx;
  auto plain = make_app(plain_ctx, *gpu, icon);
  auto busy = make_app(busy_ctx, *gpu, icon);
  cw::ui::FrameInput in;
  in.screen_size = {1200, 720};
  const auto run = [&](cw::ui::Context& ctx, cw::studio::App& app) {
    cw::ui::WindowFrame frame;
    ctx.run_frame(in, [&](cw::ui::Ui& root) { app.update(root, frame); });
  };
  // The first frames decide about the tray.
  setenv("CW_NO_TRAY", "", 1);
  run(plain_ctx, *plain);
  unsetenv("CW_NO_TRAY");
  run(busy_ctx, *busy);
  if (!busy->tray || desktop.watcher.wait_for(1).size() != 1) {
    state.SkipWithError("the tray did not register");
    return;
  }
  const bool with_shares = state.range(0) == 1;
  if (with_shares)
    busy->shares = std::make_unique<cw::studio::ShareJobs>(
        chatty_share_body, [](std::string, std::string) {}, [] {});
  for (const char* name : {"/p/A.clipwright", "/p/B.clipwright", "/p/C.clipwright"}) {
    if (!with_shares) break;
    cw::studio::ExportDialog dialog;
    dialog.share_request = cw::studio::ShareRequest{"/out/a.mp4", {}, std::nullopt};
    if (!busy->shares->take_from_editor(dialog, name, {})) {
      state.SkipWithError("share jobs did not start");
      return;
    }
  }
  std::vector<double> bare, ours;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      in.time += 1.0 / 60;
      // Each goes first in turn: the first after the pause finds colder caches.
      const bool plain_first = i % 2 == 0;
      const auto t0 = Clock::now();
      if (plain_first)
        run(plain_ctx, *plain);
      else
        run(busy_ctx, *busy);
      const auto t1 = Clock::now();
      if (plain_first)
        run(busy_ctx, *busy);
      else
        run(plain_ctx, *plain);
      const auto t2 = Clock::now();
      const double first = std::chrono::duration<double, std::micro>(t1 - t0).count();
      const double second = std::chrono::duration<double, std::micro>(t2 - t1).count();
      bare.push_back(plain_first ? first : second);
      ours.push_back(plain_first ? second : first);
      // A 60 Hz frame's time between frames, so the jobs' messages pile up as they would.
      std::this_thread::sleep_for(std::chrono::microseconds(kPauseUs));
    }
  }
  state.counters["share_jobs"] = with_shares ? static_cast<double>(busy->shares->jobs().size()) : 0;
  cw::bench::frame_counters(state, bare, ours, "desktop");
}
// 1: the tray and the share jobs (the figure that counts); 0: the tray alone.
BENCHMARK(BM_IdleStartWithTrayAndShares)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
