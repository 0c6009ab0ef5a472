/*
 * Builds the tray icon with its menu and translates between the tray and the shell. make_tray
 * stores the id of each menu item in the TrayState, and take_tray_actions later matches incoming
 * events against those ids. The text functions derive the tip from the recorder's state.
 */
#include "shell/tray.hpp"

#include <spdlog/spdlog.h>

#include "cw/image/image.hpp"
#include "start/recording_hud.hpp"

namespace cw::studio {

std::string tray_time_text(double recorded_ms) {
  return "\u25CF " + timer_text(recorded_ms);
}

std::optional<std::string> recording_time_text(const RecordingState& recording, double now_unix_ms) {
  const auto* rec = std::get_if<phase::Recording>(&recording.phase);
  // The recording phase can hold no recorder, which counts as no time to show.
  if (rec == nullptr || !rec->recorder) return std::nullopt;
  const auto kind = rec->recorder->state().kind;
  using Kind = recording::RecorderState::Kind;
  if (kind != Kind::Recording && kind != Kind::Paused) return std::nullopt;
  return tray_time_text(rec->recorder->recorded_ms(now_unix_ms));
}

std::string tray_tooltip(const std::optional<std::string>& time_text) {
  return time_text ? "Clipwright " + *time_text : std::string("Clipwright");
}

std::optional<TrayState> make_tray(std::span<const std::uint8_t> icon_png, std::function<void()> wake) {
  platform::TrayMenu menu;
  TrayState tray;
  // The ids are taken while the menu is being filled, because the menu itself is moved into the
  // icon below.
  tray.new_recording_id = menu.add_item(kTrayNewRecording);
  tray.open_project_id = menu.add_item(kTrayOpenProject);
  menu.add_separator();
  tray.quit_id = menu.add_item(kTrayQuit);
  auto decoded = image::decode_image(icon_png);
  // A picture that cannot be decoded or scaled means no tray at all, not a tray without a picture.
  if (!decoded) return std::nullopt;
  auto small = image::resize_lanczos3(*decoded, 32, 32);
  if (!small) return std::nullopt;
  platform::TrayOptions options;
  options.title = "Clipwright";
  options.tooltip = "Clipwright";
  options.icon_width = small->width;
  options.icon_height = small->height;
  options.icon_rgba = std::move(small->rgba);
  options.wake = std::move(wake);
  auto icon = platform::TrayIcon::create(std::move(menu), std::move(options));
  if (!icon) {
    // Not a failure the user sees: the program runs without a tray.
    spdlog::debug("no tray icon: {}", icon.error());
    return std::nullopt;
  }
  tray.icon = std::move(*icon);
  return tray;
}

std::vector<TrayAction> take_tray_actions(TrayState& tray) {
  std::vector<TrayAction> actions;
  // Empties the queue in one call. The icon must be set, which holds for a TrayState that
  // make_tray returned.
  while (auto id = tray.icon->try_next_event()) {
    if (*id == tray.new_recording_id)
      actions.push_back(TrayAction::NewRecording);
    else if (*id == tray.open_project_id)
      actions.push_back(TrayAction::OpenProject);
    else if (*id == tray.quit_id)
      actions.push_back(TrayAction::Quit);
  }
  return actions;
}

}  // namespace cw::studio
