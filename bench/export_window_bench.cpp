// The export window's result view with every row (the share links with the
// QR code shown, and the details) against a bare frame holding an empty
// region of the same 440-point window, and against the same view with the
// QR code hidden: whole frames in a real window (render and swap included;
// run under scripts/test-services), 2,000 of each kind interleaved, and the
// same frames headless.
#include <benchmark/benchmark.h>

#include "export/export_window.hpp"
#include "window_frames.hpp"

namespace {

namespace studio = cw::studio;

void BM_ResultView(benchmark::State& state) {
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

  auto view_with_qr = [&](bool qr) {
    return [&, qr](cw::ui::Ui& root) {
      dialog.show_qr = qr;
      root.child(window, cw::ui::Layout::top_down(),
                 [&](cw::ui::Ui& ui) { studio::export_progress_dialog(ui, dialog, project, services); });
    };
  };
  cw::bench::FrameRun run;
  run.size = {1200, 900};
  // The view with the QR code hidden tells what the code costs.
  const std::vector<cw::bench::FrameKind> kinds{
      cw::bench::bare_frame(window), {"view", view_with_qr(true)}, {"no_qr", view_with_qr(false)}};
  for (auto _ : state) {
    const auto times = cw::bench::bench_frames(state, run, kinds);
    if (!times) return;
    state.counters["qr_p50_ratio"] = times->window.ratio(1, 2, 0.5);
    state.counters["headless_qr_p50_ratio"] = times->headless.ratio(1, 2, 0.5);
  }
}
BENCHMARK(BM_ResultView)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
