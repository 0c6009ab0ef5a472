// The start screen's cost per frame against a bare frame of the same
// 1200 × 720 window: whole frames in a real window (render and swap
// included), 2,000 of each kind interleaved, and the same frames headless:
//   meter:   the bar with the microphone meter live on a real stream (the
//            tests' sound server; a tone in its pipe source), nothing hovered;
//   busiest: an 8-row camera popup open (clicked open with XTest in the
//            window), the notice and the recent strip;
//   cards:   the recent strip with 12 project cards and their thumbnails;
//   templates: the templates tab with 3 user templates and their pictures.
// Run under scripts/test-services (it needs DISPLAY and PULSE_SERVER).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cw/image/image.hpp"
#include "cw/session/templates.hpp"
#include "cw/ui/popup.hpp"
#include "pipe_tone.hpp"
#include "start/start_screen.hpp"
#include "window_frames.hpp"

// Last: Xlib's macros clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
using cw::studio::StartScreenState;

// Where the pointer rests between clicks: off the window (at the screen's
// origin), so nothing is hovered.
constexpr int kAwayX = 1910;
constexpr int kAwayY = 1070;

struct Screen {
  StartScreenState s;
  cw::studio::Prefs prefs;
  Screen() {
    s.displays = {{"Display 1", 0, 0, 1920, 1080, 1, 60, 1, true}};
    s.system_audio_available = true;
  }
  void draw(cw::ui::Ui& root) {
    (void)cw::studio::draw_start(root, s, cw::studio::StartView{prefs, {}, false});
  }
};

struct XDisplay {
  Display* d = XOpenDisplay(nullptr);
  XDisplay() = default;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay() {
    if (d != nullptr) XCloseDisplay(d);
  }
  void move(int x, int y) const {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
  }
  void button(bool down) const {
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XSync(d, False);
  }
};

cw::bench::FrameRun start_run() {
  cw::bench::FrameRun run;
  run.size = {1200, 720};
  return run;
}

void BM_MeterIdle(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER") == nullptr) {
    state.SkipWithError("needs the tests' sound server (scripts/test-services)");
    return;
  }
  XDisplay x;
  if (x.d == nullptr) {
    state.SkipWithError("needs an X server on DISPLAY (scripts/test-services)");
    return;
  }
  x.move(kAwayX, kAwayY);
  cw::studio::testing::PipeTone tone(0.2);
  Screen screen;
  screen.s.microphones = {{"default", "System default (Pipe-Input)"}, {"cw_pipe_source", "Pipe-Input"}};
  screen.s.microphone = "default";
  {
    // Opens the meter's stream before the timed runs; the state keeps it.
    cw::ui::Context ctx;
    cw::ui::FrameInput in;
    in.screen_size = {1200, 720};
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while ((!screen.s.mic_meter || !screen.s.mic_meter->meter()) && Clock::now() < give_up) {
      in.time += 1.0 / 60;
      ctx.run_frame(in, [&](cw::ui::Ui& root) { screen.draw(root); });
    }
  }
  if (!screen.s.mic_meter || !screen.s.mic_meter->meter()) {
    state.SkipWithError("the meter did not open");
    return;
  }
  cw::bench::FrameRun run = start_run();
  run.setup = [](cw::ui::Context& ctx) { cw::ui::apply_palette(ctx); };
  const std::vector<cw::bench::FrameKind> kinds{cw::bench::bare_frame(),
                                                {"screen", [&](cw::ui::Ui& root) { screen.draw(root); }}};
  for (auto _ : state) cw::bench::bench_frames(state, run, kinds);
}
BENCHMARK(BM_MeterIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Busiest(benchmark::State& state) {
  XDisplay x;
  if (x.d == nullptr) {
    state.SkipWithError("needs an X server on DISPLAY (scripts/test-services)");
    return;
  }
  x.move(kAwayX, kAwayY);
  Screen screen;
  for (int i = 0; i < 8; ++i)
    screen.s.cameras.push_back({"/dev/video" + std::to_string(i), "Camera number " + std::to_string(i)});
  const auto root_dir = std::filesystem::temp_directory_path() / "cw-bench-recent";
  for (int i = 0; i < 6; ++i) {
    std::filesystem::create_directories(root_dir / ("Project " + std::to_string(i) + ".clipwright"));
    screen.prefs.recent.push_back(root_dir / ("Project " + std::to_string(i) + ".clipwright"));
  }

  // The camera chooser's popup is clicked open during the screen's warm-up
  // and then the pointer leaves. A popup closes on any frame that does not
  // draw it, so the bare frames and the screen's run as two blocks here.
  constexpr int kMove = 10, kPress = 20, kRelease = 30, kAway = 40;
  int seen = 0;           // screen frames drawn on this context
  bool headless = false;  // the window runs first, then the headless frames
  int contexts = 0;
  long closed_frames = 0;  // timed screen frames without the popup
  // The camera chooser's button follows the tiles.
  auto anchor = [&] {
    return cw::ui::Vec2{screen.s.bar_rect.min.x + 14 + 366 + 20, screen.s.bar_rect.center().y};
  };
  cw::bench::FrameRun run = start_run();
  run.interleaved = false;
  run.setup = [&](cw::ui::Context& ctx) {
    cw::ui::apply_palette(ctx);
    seen = 0;
    headless = contexts++ > 0;
  };
  run.headless_input = [&](cw::ui::FrameInput& in, std::size_t kind, int index) {
    if (kind != 1) return;
    if (index == kMove) in.pointer = anchor();
    if (index == kPress) in.buttons[0] = true;
    if (index == kRelease) in.buttons[0] = false;
    if (index == kAway) in.pointer.reset();
  };
  const std::vector<cw::bench::FrameKind> kinds{
      cw::bench::bare_frame(), {"screen", [&](cw::ui::Ui& root) {
                                  if (!headless) {
                                    if (seen == kMove)
                                      x.move(static_cast<int>(anchor().x), static_cast<int>(anchor().y));
                                    if (seen == kPress) x.button(true);
                                    if (seen == kRelease) x.button(false);
                                    if (seen == kAway) x.move(kAwayX, kAwayY);
                                  }
                                  if (seen++ >= run.warmup && !cw::ui::any_popup_open(root.ctx()))
                                    ++closed_frames;
                                  // The strip and the notice held open, as if just opened and just set.
                                  screen.s.panel_open = true;
                                  screen.s.set_notice("Connect an iPhone or iPad with a cable",
                                                      root.ctx().input_time());
                                  screen.draw(root);
                                }}};
  for (auto _ : state) cw::bench::bench_frames(state, run, kinds);
  if (closed_frames > 0) state.SkipWithError("the camera popup was not open in every timed frame");
  std::filesystem::remove_all(root_dir);
}
BENCHMARK(BM_Busiest)->Iterations(1)->Unit(benchmark::kMillisecond);

// Folders named "<stem> <i><extension>" under `root`, each with a
// project.json and a solid 960 x 540 preview.
std::vector<std::filesystem::path> folders_with_previews(const std::filesystem::path& root, const char* stem,
                                                         const char* extension, int count) {
  std::vector<std::filesystem::path> out;
  for (int i = 0; i < count; ++i) {
    const auto folder = root / (std::string(stem) + " " + std::to_string(i) + extension);
    std::filesystem::create_directories(folder / "QuickLook");
    std::ofstream(folder / "project.json") << "{}";
    cw::image::Image img{960, 540, {}};
    const auto shade = static_cast<std::uint8_t>(40 + 15 * i);
    for (std::uint32_t p = 0; p < 960 * 540; ++p) img.rgba.insert(img.rgba.end(), {shade, 90, 160, 255});
    const auto png = cw::image::encode_png({img.width, img.height, img.rgba});
    if (png)
      std::ofstream(folder / "QuickLook" / "Preview.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    out.push_back(folder);
  }
  return out;
}

// The strip held open over `recent` (on the templates tab when asked), a
// fresh screen for each context, its pictures freed by the last window frame
// while that context's textures still exist; skipped when a timed window
// frame lacked any of the `pictures`.
void bench_strip(benchmark::State& state, const std::vector<std::filesystem::path>& recent,
                 bool templates_tab, std::size_t pictures) {
  XDisplay x;
  if (x.d == nullptr) {
    state.SkipWithError("needs an X server on DISPLAY (scripts/test-services)");
    return;
  }
  x.move(kAwayX, kAwayY);
  std::unique_ptr<Screen> screen;
  int seen = 0;
  int contexts = 0;
  long missing = 0;  // timed window frames without every picture
  cw::bench::FrameRun run = start_run();
  // The loaders decode off the UI thread: the warm-up gives them time.
  run.warmup = 400;
  run.setup = [&](cw::ui::Context& ctx) {
    cw::ui::apply_palette(ctx);
    screen = std::make_unique<Screen>();
    screen->prefs.recent = recent;
    screen->s.panel_open = true;
    screen->s.templates_tab = templates_tab;
    seen = 0;
    ++contexts;
  };
  const auto loaded = [&] {
    const StartScreenState& s = screen->s;
    if (templates_tab) return s.user_template_textures ? s.user_template_textures->size() : 0;
    return s.thumbnails ? s.thumbnails->textures.size() : 0;
  };
  const std::vector<cw::bench::FrameKind> kinds{cw::bench::bare_frame(),
                                                {"screen", [&](cw::ui::Ui& root) {
                                                   screen->draw(root);
                                                   ++seen;
                                                   if (contexts != 1) return;
                                                   if (seen > run.warmup && loaded() < pictures) ++missing;
                                                   if (seen == run.warmup + run.frames) screen.reset();
                                                 }}};
  for (auto _ : state) cw::bench::bench_frames(state, run, kinds);
  screen.reset();
  if (missing > 0) state.SkipWithError("a timed frame lacked some of the pictures");
}

void BM_RecentCards(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("cw-bench-cards-" + std::to_string(::getpid()));
  bench_strip(state, folders_with_previews(root, "Project", ".clipwright", 12), false, 12);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_RecentCards)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TemplatesTab(benchmark::State& state) {
  const auto root =
      std::filesystem::temp_directory_path() / ("cw-bench-templates-" + std::to_string(::getpid()));
  ::setenv("XDG_DOCUMENTS_DIR", root.c_str(), 1);
  const auto folder = cw::session::templates_dir();
  if (!folder) {
    state.SkipWithError("no templates folder");
    return;
  }
  (void)folders_with_previews(*folder, "Template", ".clipwrighttemplate", 3);
  bench_strip(state, {}, true, 3);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_TemplatesTab)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
