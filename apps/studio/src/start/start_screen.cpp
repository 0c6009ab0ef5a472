#include "start/start_screen.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cw/core/threads.hpp"

namespace cw::studio {

StartScreenState new_start_screen_state() {
  StartScreenState s;
  s.panel_open = s.templates_tab = std::getenv("CW_SHOW_TEMPLATES") != nullptr;
  return s;
}

void refresh_capture_sources(StartScreenState& state) {
  state.displays = platform::list_displays();
  state.windows.clear();
  state.microphones.clear();
  state.cameras.clear();
  state.scan_running = true;
  spawn_source_scan(state);
}

void scan_capture_sources(Sender<SourceScan> tx, const std::function<void()>& wake) {
  SourceScan scan;
  scan.cameras = recording::list_cameras();
  scan.microphones = recording::list_microphones();
  std::stable_partition(scan.microphones.begin(), scan.microphones.end(),
                        [](const recording::AudioDeviceInfo& m) { return m.is_default; });
  scan.windows = platform::list_windows(false);
  (void)tx.send(std::move(scan));  // a start screen that went away drops it
  if (wake) wake();
}

void spawn_source_scan(StartScreenState& state) {
  auto [tx, rx] = make_channel<SourceScan>();
  state.scan_rx = std::move(rx);
  state.scan_taken = false;
  // A scan that fails drops its sender: the screen sees the channel close.
  auto thread = start_thread("source-scan", [t = std::move(tx), wake = state.wake]() mutable {
    scan_capture_sources(std::move(t), wake);
  });
  if (!thread) {
    // The program cannot run without its threads.
    spdlog::critical("source scan: {}", thread.error().to_string());
    std::abort();
  }
  state.scan_thread = std::move(*thread);
}

bool take_source_scan(StartScreenState& state) {
  if (!state.scan_rx) return false;
  auto got = state.scan_rx->try_recv();
  if (auto* scan = std::get_if<SourceScan>(&got)) {
    state.windows = std::move(scan->windows);
    state.microphones = std::move(scan->microphones);
    state.cameras = std::move(scan->cameras);
    state.scan_running = false;
    state.scan_taken = true;
    state.scan_rx.reset();
    return true;
  }
  if (std::get<RecvError>(got) == RecvError::Disconnected) {
    state.scan_running = false;
    state.scan_rx.reset();
  }
  return false;
}

std::optional<StartAction> draw_start(ui::Ui& ui, StartScreenState& state, const Prefs& /*prefs*/) {
  ui::Context& ctx = ui.ctx();
  // The start screen's own drawing comes with its module; meanwhile its
  // source lists are kept up to date here.
  if (state.scan_running && take_source_scan(state)) ctx.request_repaint();
  // A drag on the background moves the window; a press alone is a click.
  const auto r = ui.interact(ui.clip_rect(), ui.make_id("start-drag"), ui::Sense::Click);
  const auto& in = ctx.input();
  if (r.hovered && ctx.button_pressed(0) && in.pointer) state.press_at = in.pointer;
  if (!in.buttons[0]) state.press_at.reset();
  if (state.press_at && in.pointer) {
    const ui::Vec2 d{in.pointer->x - state.press_at->x, in.pointer->y - state.press_at->y};
    if (std::hypot(d.x, d.y) >= kDragThreshold) {
      state.press_at.reset();
      return start_action::MoveWindow{};
    }
  }
  return std::nullopt;
}

}  // namespace cw::studio
