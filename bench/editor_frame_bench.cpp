// The editor's frame (preview cached) in its busiest controls state against
// a bare frame of the same window, in the same run, on the compose bench's
// 1080p30 package (targets: p50 ≤ 3×, p99 ≤ 5×):
//   busy: a fresh status text and the update pill, the sidebar column with
//     its twelve tabs, the crop overlay, and the preview short enough that
//     the tool bar ends in "More tools", whose drop-down is open;
//   crop drag: the same with the crop's right edge dragged instead of the
//     drop-down open (a press outside a drop-down closes it, so the two do
//     not meet in one frame).
// Whole frames in a real window (bench/window_frames: the toolkit's draw of
// the lists, the preview's texture, the swap; run under
// scripts/test-services), the editor on the window's own GL context as the
// program has it and XTest giving the click or the drag; then the same
// frames headless ("headless_": the CPU part against a bare headless frame
// of a few microseconds), on the headless device. The bare frames and the
// editor's run as two blocks: a drop-down closes on a frame that does not
// draw it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cw/render/gpu/device.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/popup.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/editor_frame.hpp"
#include "editor_screen/preview.hpp"
#include "editor_screen/tool_bar.hpp"
#include "settings/update/self_update.hpp"
#include "window_frames.hpp"

// Last: Xlib's macros clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr int kFrames = 2000;
const cw::ui::Vec2 kWindow{1440, 640};

struct Fixture : cw::bench::EditorBenchFixture {
  // The headless device is made after the window has gone: a context of
  // it current on this thread refuses the window's its own.
  Fixture() : EditorBenchFixture("cw-editor-frame-bench", false) {}
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Where the controls are, from the layout's own numbers.
const cw::ui::Rect kArea{{16, 56 + 4 + 30}, {kWindow.x - 430 - 8, kWindow.y - 280 - 8}};
cw::ui::Rect image_rect() {
  return cw::studio::fit_preview(kArea, 1920.0 / 1080.0, 1);
}
cw::ui::Vec2 more_tools_button() {
  const auto bar = cw::studio::tool_bar_rect(kArea, cw::studio::tool_slots(kArea.height()));
  return {bar->center().x, bar->max.y - 30};
}
cw::ui::Vec2 crop_edge(float inset) {
  return {image_rect().max.x - inset, image_rect().center().y};
}

// The editor in its busiest state, on a session opened on `device`.
std::unique_ptr<cw::studio::Editor> busy_editor(const cw::render::gpu::DeviceHandle& device,
                                                const cw::render::gpu::QueueHandle& queue) {
  Fixture& f = fixture();
  auto session = cw::session::open_project_package(f.package, device, queue);
  if (!session) std::abort();
  cw::studio::EditorOptions options;
  options.audio.open_output = false;
  auto e = cw::studio::Editor::open(f.package, std::move(*session), device, queue, std::move(options));
  e->crop_dialog = cw::studio::CropEdit{{0, 0, 1, 1}, std::nullopt};
  // Past the start-up growth: the window keeps its size and place, so the
  // controls stay where the layout's numbers put them.
  e->toolbar_frames = 7;
  return e;
}

struct XDisplay {
  Display* d = XOpenDisplay(nullptr);
  XDisplay() = default;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay() {
    if (d != nullptr) XCloseDisplay(d);
  }
  void move(cw::ui::Vec2 at, bool wait = true) const {
    XTestFakeMotionEvent(d, -1, static_cast<int>(at.x), static_cast<int>(at.y), CurrentTime);
    wait ? XSync(d, False) : XFlush(d);
  }
  void button(bool down) const {
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XSync(d, False);
  }
};

// Frames of the editor in a real window (on the window's GL context, XTest
// giving the click or the drag) and then headless (on the headless device,
// the same input given directly): the bare block, then the editor's, whose
// warm-up clicks More tools open or starts the drag; a timed frame out of
// that state fails the run.
void editor_frames(benchmark::State& state, bool drag) {
  XDisplay x;
  if (x.d == nullptr) {
    state.SkipWithError("needs an X server on DISPLAY (scripts/test-services)");
    return;
  }
  x.move({kWindow.x + 100, kWindow.y + 100});
  (void)fixture();  // the package, made before the window opens
  std::optional<cw::render::GpuDevice> headless_gpu;
  std::unique_ptr<cw::studio::Editor> e;
  cw::render::gpu::DeviceHandle window_device;
  constexpr int kMove = 20, kPress = 25, kDrag = 30, kRelease = 35;
  int seen = 0, contexts = 0;
  bool headless = false;
  long off_state = 0;
  cw::bench::FrameRun run;
  run.size = kWindow;
  run.frames = kFrames;
  run.interleaved = false;
  run.setup = [&](cw::ui::Context& ctx) {
    cw::ui::apply_palette(ctx);
    seen = 0;
    headless = contexts++ > 0;
    if (headless) {
      auto made = cw::render::create_gpu_device();
      if (!made) std::abort();
      headless_gpu = std::move(*made);
      e = busy_editor(headless_gpu->device, headless_gpu->queue);
      return;
    }
    auto adopted = cw::render::gpu::Device::adopt_current();
    if (!adopted) std::abort();
    window_device = *adopted;
    e = busy_editor(window_device, std::make_shared<cw::render::gpu::Queue>(window_device));
  };
  run.teardown = [&] {
    if (drag) x.button(false);
    e.reset();
    window_device.reset();
  };
  auto wiggle = [](int index) { return crop_edge(40 + (index % 2 == 0 ? 1.0f : -1.0f)); };
  run.headless_input = [&](cw::ui::FrameInput& in, std::size_t kind, int index) {
    if (kind != 1) return;
    if (index == kMove) in.pointer = drag ? crop_edge(2) : more_tools_button();
    if (index == kPress) in.buttons[0] = true;
    if (drag && index == kDrag) in.pointer = crop_edge(40);
    if (drag && index > kDrag) in.pointer = wiggle(index);
    if (!drag && index == kRelease) in.buttons[0] = false;
  };
  auto draw = [&](cw::ui::Ui& root, cw::ui::WindowFrame& window) {
    if (!headless) {
      if (seen == kMove) x.move(drag ? crop_edge(2) : more_tools_button());
      if (seen == kPress) x.button(true);
      if (drag && seen == kDrag) x.move(crop_edge(40));
      if (drag && seen > kDrag) x.move(wiggle(seen), false);
      if (!drag && seen == kRelease) x.button(false);
    }
    e->set_status("Saved", root.ctx().input_time());
    (void)e->update(root, window);
    if (seen++ >= run.warmup) {
      const bool in_state =
          drag ? e->crop_dialog && e->crop_dialog->drag : cw::ui::any_popup_open(root.ctx());
      if (!in_state) ++off_state;
    }
  };
  cw::ui::WindowFrame headless_window;
  const std::vector<cw::bench::FrameKind> kinds{
      cw::bench::bare_frame(),
      {drag ? "crop_drag" : "busy", [&](cw::ui::Ui& root) { draw(root, headless_window); }, draw},
  };
  (void)cw::bench::bench_frames(state, run, kinds);
  e.reset();
  headless_gpu.reset();
  if (off_state > 0) state.SkipWithError("a timed frame was not in the busiest state");
}

void run(benchmark::State& state, bool drag) {
  // The update pill shows; the window's context is never the headless one.
  cw::studio::set_update_status(cw::studio::update_state::Available{"9.9", "https://example.com/release"});
  const int slots = cw::studio::tool_slots(kArea.height());
  if (!cw::studio::tool_bar_rect(kArea, slots) || slots >= 6)
    std::abort();  // the window must leave "More tools"
  for (auto _ : state) editor_frames(state, drag);
  cw::studio::set_update_status(cw::studio::update_state::Idle{});
}

void BM_EditorFrameBusy(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(BM_EditorFrameBusy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_EditorFrameCropDrag(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_EditorFrameCropDrag)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
