// The New project screen (a long link in its field and the drop hint over
// it) against a bare frame of the same 1440 x 900 window: whole frames in a
// real window (render and swap included; run under scripts/test-services),
// 2,000 of each kind interleaved, and the same frames headless as the
// "headless_" counters. Target: new_project_p50_ratio ≤ 1.5.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/drops.hpp"
#include "shell/new_project.hpp"
#include "window_frames.hpp"

namespace {

void BM_NewProjectFrames(benchmark::State& state) {
  cw::bench::FrameRun run;
  run.size = {1440, 900};
  run.setup = [](cw::ui::Context& ctx) {
    cw::ui::apply_palette(ctx);
    ctx.memory_put(
        cw::studio::new_project_link_key,
        std::string("https://www.loom.com/share/a-very-long-title-of-a-recording-that-goes-on-and-on-"
                    "0123456789abcdef0123456789abcdef?sid=0123456789abcdef"));
  };
  const cw::studio::DropHint hint{"Drop the video to make a project", 16};
  const std::vector<cw::bench::FrameKind> kinds{cw::bench::bare_frame(),
                                                {"new_project", [&](cw::ui::Ui& root) {
                                                   (void)cw::studio::new_project_screen(root);
                                                   cw::studio::paint_drop_hint(root, hint);
                                                 }}};
  for (auto _ : state) cw::bench::bench_frames(state, run, kinds);
}
BENCHMARK(BM_NewProjectFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
