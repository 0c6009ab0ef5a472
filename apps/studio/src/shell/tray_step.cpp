// The shell's tray step, every frame after the first: the tip follows the
// recording's time and the menu's clicks are carried out. While a
// recording runs every item only brings the window forward, so nothing
// (not even Quit) can lose the recording.
#include <cstdlib>

#include "cw/recording/capture/input_recorder.hpp"
#include "shell/app.hpp"

namespace cw::studio {

namespace wc = ui::window_command;

void App::tray_step(ui::Context& ctx, ui::WindowFrame& frame) {
  if (!tray_set_up) {
    tray_set_up = true;
    if (std::getenv("CW_NO_TRAY") == nullptr) tray = make_tray(icon_png, window.repaint);
  }
  if (!tray) return;
  const auto* rec = std::get_if<screen::Recording>(&screen);
  auto time_text = rec ? recording_time_text(rec->state, recording::unix_clock_ms()) : std::nullopt;
  if (time_text != tray->last_time_text) {
    tray->icon->set_tooltip(tray_tooltip(time_text));
    tray->last_time_text = std::move(time_text);
  }
  for (const TrayAction action : take_tray_actions(*tray)) {
    const bool recording = std::holds_alternative<screen::Recording>(screen);
    switch (action) {
      case TrayAction::NewRecording:
        if (!recording) show_start_screen(ctx, frame);
        break;
      case TrayAction::OpenProject:
        if (!recording) open_project_dialog();
        break;
      case TrayAction::Quit:
        if (recording) break;
        window.quitting = true;
        frame.send(wc::Close{});
        continue;
    }
    frame.send(wc::Focus{});
  }
}

}  // namespace cw::studio
