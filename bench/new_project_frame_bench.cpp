// One frame of the New project screen (a long link in its field and the
// drop hint over it) against a bare frame of the same 1440 x 900 window in
// the same headless context. Target: the screen's frame ≤ 1.5 × the bare one.
#include <benchmark/benchmark.h>

#include <string>

#include "cw/ui/ui.hpp"
#include "null_textures.hpp"
#include "ratio_reporter.hpp"
#include "shell/drops.hpp"
#include "shell/new_project.hpp"

namespace {

using namespace cw::ui;

using cw::bench::NullTextures;

struct Fixture {
  Context ctx;
  NullTextures textures;
  FrameInput input;
  Fixture() {
    ctx.set_texture_manager(&textures);
    apply_palette(ctx);
    input.screen_size = {1440, 900};
    input.pointer = Vec2{-100, -100};
  }
  void frame(const std::function<void(Ui&)>& draw) {
    input.time += 1.0 / 60;
    ctx.run_frame(input, draw);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BareFrame(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.frame([](Ui&) {});
}

void BM_NewProjectFrame(benchmark::State& state) {
  Fixture& f = fixture();
  f.ctx.memory_put(
      cw::studio::new_project_link_key,
      std::string("https://www.loom.com/share/a-very-long-title-of-a-recording-that-goes-on-and-on-"
                  "0123456789abcdef0123456789abcdef?sid=0123456789abcdef"));
  const cw::studio::DropHint hint{"Drop the video to make a project", 16};
  for (auto _ : state)
    f.frame([&](Ui& root) {
      (void)cw::studio::new_project_screen(root);
      cw::studio::paint_drop_hint(root, hint);
    });
}

BENCHMARK(BM_BareFrame)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_NewProjectFrame)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter(
      {{"new project frame / bare frame (median)", "BM_NewProjectFrame/repeats:5_median",
        "BM_BareFrame/repeats:5_median"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
