// The export window's result view with every row (the share links with the
// QR code shown, and the details) against a bare toolkit frame holding an
// empty region of the same 440-point window, both on one context
// (percentiles of 2,000 frames each, interleaved), and against the same view
// with the QR code hidden.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "export/export_window.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace studio = cw::studio;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_ResultView(benchmark::State& state) {
  cw::ui::Context ctx;
  cw::ui::FrameInput in;
  in.screen_size = {1200, 900};
  const cw::ui::Rect window{{380, 40}, {380 + studio::kExportWindowWidth, 880}};

  studio::ExportDialog dialog;
  dialog.result = std::filesystem::path("/home/user/Clipwright Projects/Demo.mp4");
  dialog.share_after_export = true;
  dialog.show_qr = true;
  dialog.share_outcome = studio::ShareDone{"https://cw.example/s/0123456789abcdef",
                                           "https://cdn.cw.example/v/0123456789abcdef.mp4",
                                           "https://cdn.cw.example/p/0123456789abcdef.jpg"};
  dialog.details = cw::engine::VideoDetails{"Demo [beta] & more",
                                            "A walk through the new export window.\n\nChapters\n0:00 Start",
                                            {"export", "window", "demo"},
                                            true};
  studio::ExportProject project;
  project.name = "Demo";
  const studio::ShareServices services = studio::program_share_services();

  // The same view with the QR code hidden, to tell what the code costs.
  std::vector<double> bare, view, no_qr;
  auto draw_view = [&](cw::ui::Ui& root) {
    root.child(window, cw::ui::Layout::top_down(),
               [&](cw::ui::Ui& ui) { studio::export_progress_dialog(ui, dialog, project, services); });
  };
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      in.time += 1.0 / 60;
      auto t0 = Clock::now();
      ctx.run_frame(
          in, [&](cw::ui::Ui& root) { root.child(window, cw::ui::Layout::top_down(), [](cw::ui::Ui&) {}); });
      auto t1 = Clock::now();
      in.time += 1.0 / 60;
      ctx.run_frame(in, draw_view);
      auto t2 = Clock::now();
      dialog.show_qr = false;
      in.time += 1.0 / 60;
      ctx.run_frame(in, draw_view);
      auto t3 = Clock::now();
      dialog.show_qr = true;
      bare.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      view.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      no_qr.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
  }
  state.counters["bare_p50_us"] = percentile(bare, 0.5);
  state.counters["view_p50_us"] = percentile(view, 0.5);
  state.counters["view_p99_us"] = percentile(view, 0.99);
  state.counters["no_qr_p50_us"] = percentile(no_qr, 0.5);
  state.counters["p50_ratio"] = percentile(view, 0.5) / percentile(bare, 0.5);
  state.counters["qr_p50_ratio"] = percentile(view, 0.5) / percentile(no_qr, 0.5);
}
BENCHMARK(BM_ResultView)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
