// The start screen's cost per frame against a bare toolkit frame of the same
// 1200 × 720 context, interleaved frame by frame (percentiles of 2,000
// frames each):
//   meter:   the bar with the microphone meter live on a real stream (the
//            tests' sound server; a tone in its pipe source), nothing hovered;
//   busiest: an 8-row camera popup open, the notice and the recent strip;
//   cards:   the recent strip with 12 project cards and their thumbnails;
//   templates: the templates tab with 3 user templates (with previews) and
//            the nine built-in miniatures.
// Run under scripts/test-services (it needs PULSE_SERVER).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/image/image.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/popup.hpp"
#include "frame_percentiles.hpp"
#include "pipe_tone.hpp"
#include "start/start_screen.hpp"
#include "start/thumbnails.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using cw::studio::StartScreenState;

struct Bench {
  cw::ui::Context ctx;
  cw::ui::FrameInput in;
  StartScreenState s;
  cw::studio::Prefs prefs;
  cw::ui::testing::RecordingTextures textures;
  Bench() {
    cw::ui::apply_palette(ctx);
    ctx.set_texture_manager(&textures);
    in.screen_size = {1200, 720};
    s.displays = {{"Display 1", 0, 0, 1920, 1080, 1, 60, 1, true}};
    s.system_audio_available = true;
  }
  void frame() {
    in.time += 1.0 / 60;
    ctx.run_frame(in, [&](cw::ui::Ui& ui) {
      (void)cw::studio::draw_start(ui, s, cw::studio::StartView{prefs, {}, false});
    });
  }
  void bare() {
    in.time += 1.0 / 60;
    ctx.run_frame(in, [](cw::ui::Ui&) {});
  }
  // Interleaved frames: the bare one, then the screen's, `before` running
  // ahead of each screen frame.
  template <class F>
  void measure(benchmark::State& state, F before) {
    std::vector<double> bare_us, screen_us;
    for (auto _ : state) {
      for (int i = 0; i < 2000; ++i) {
        const auto t0 = Clock::now();
        bare();
        const auto t1 = Clock::now();
        before();
        frame();
        const auto t2 = Clock::now();
        bare_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        screen_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      }
    }
    cw::bench::frame_counters(state, bare_us, screen_us, "screen");
  }
};

void BM_MeterIdle(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER") == nullptr) {
    state.SkipWithError("needs the tests' sound server (scripts/test-services)");
    return;
  }
  cw::studio::testing::PipeTone tone(0.2);
  Bench b;
  b.s.microphones = {{"default", "System default (Pipe-Input)"}, {"cw_pipe_source", "Pipe-Input"}};
  b.s.microphone = "default";
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while ((!b.s.mic_meter || !b.s.mic_meter->meter()) && Clock::now() < give_up) b.frame();
  if (!b.s.mic_meter->meter()) {
    state.SkipWithError("the meter did not open");
    return;
  }
  for (int i = 0; i < 30; ++i) b.frame();
  b.measure(state, [] {});
}
BENCHMARK(BM_MeterIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Busiest(benchmark::State& state) {
  Bench b;
  for (int i = 0; i < 8; ++i)
    b.s.cameras.push_back({"/dev/video" + std::to_string(i), "Camera number " + std::to_string(i)});
  const auto root = std::filesystem::temp_directory_path() / "cw-bench-recent";
  for (int i = 0; i < 6; ++i) {
    std::filesystem::create_directories(root / ("Project " + std::to_string(i) + ".clipwright"));
    b.prefs.recent.push_back(root / ("Project " + std::to_string(i) + ".clipwright"));
  }
  for (int i = 0; i < 3; ++i) b.frame();
  // Opens the camera chooser's popup: its button follows the tiles.
  const cw::ui::Vec2 at{b.s.bar_rect.min.x + 14 + 366 + 20, b.s.bar_rect.center().y};
  b.in.pointer = at;
  b.frame();
  b.in.buttons[0] = true;
  b.frame();
  b.in.buttons[0] = false;
  b.frame();
  b.in.pointer = cw::ui::Vec2{5, 5};
  for (int i = 0; i < 3; ++i) b.frame();
  if (!cw::ui::any_popup_open(b.ctx)) {
    state.SkipWithError("the popup did not open");
    return;
  }
  b.measure(state, [&] {
    // The strip and the notice held open, as if just opened and just set.
    b.s.panel_open = true;
    b.s.set_notice("Connect an iPhone or iPad with a cable", b.in.time);
  });
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_Busiest)->Iterations(1)->Unit(benchmark::kMillisecond);

// A package folder with project.json and a solid 960 x 540 preview.
std::filesystem::path write_package(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "QuickLook");
  std::FILE* f = std::fopen((folder / "project.json").c_str(), "wb");
  std::fputs("{}", f);
  std::fclose(f);
  cw::image::Image img{960, 540, std::vector<std::uint8_t>(std::size_t{960} * 540 * 4, 200)};
  const auto png = cw::image::encode_png(img);
  f = std::fopen((folder / "QuickLook" / "Preview.png").c_str(), "wb");
  std::fwrite(png->data(), 1, png->size(), f);
  std::fclose(f);
  return folder;
}

void BM_TwelveCards(benchmark::State& state) {
  Bench b;
  const auto root = std::filesystem::temp_directory_path() / "cw-bench-cards";
  for (int i = 0; i < 12; ++i)
    b.prefs.recent.push_back(write_package(root / ("Project " + std::to_string(i) + ".clipwright")));
  b.s.panel_open = true;
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while ((!b.s.thumbnails || b.s.thumbnails->textures.size() < 12) && Clock::now() < give_up) b.frame();
  if (b.s.thumbnails->textures.size() < 12) {
    state.SkipWithError("the thumbnails did not load");
    return;
  }
  b.measure(state, [&] { b.s.panel_open = true; });
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_TwelveCards)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TemplatesTab(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "cw-bench-templates";
  setenv("XDG_DOCUMENTS_DIR", root.c_str(), 1);
  for (const char* name : {"Alpha", "beta", "gamma"})
    write_package(root / "Clipwright Templates" / (std::string(name) + ".clipwrighttemplate"));
  Bench b;
  b.s.panel_open = b.s.templates_tab = true;
  for (int i = 0; i < 3; ++i) b.frame();
  b.measure(state, [&] { b.s.panel_open = b.s.templates_tab = true; });
  std::filesystem::remove_all(root);
  unsetenv("XDG_DOCUMENTS_DIR");
}
BENCHMARK(BM_TemplatesTab)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
