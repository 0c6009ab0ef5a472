// The tray icon and its menu: made once in the first frame, its tip kept
// to the recording's time, its menu's clicks turned into the shell's
// actions (tray_step in app.hpp).
//
// Threads: UI thread. The icon's bus thread ("cw-tray") belongs to the
// icon; dropping the TrayState stops it and takes the icon out of the tray.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/platform/tray.hpp"
#include "start/recording_screen.hpp"

namespace cw::studio {

inline constexpr const char* kTrayNewRecording = "New Recording\u2026";
inline constexpr const char* kTrayOpenProject = "Open Project\u2026";
inline constexpr const char* kTrayQuit = "Quit Clipwright";

struct TrayState {
  // The ids the menu gave its items; menu events carry one of them.
  std::string new_recording_id;
  std::string open_project_id;
  std::string quit_id;
  std::unique_ptr<platform::TrayIcon> icon;
  // The time the tip shows now; none while it shows the plain name.
  std::optional<std::string> last_time_text;
};

enum class TrayAction : std::uint8_t { NewRecording, OpenProject, Quit };

// "● m:ss" for a recorded time: whole seconds, fractions dropped, negative as 0.
std::string tray_time_text(double recorded_ms);
// tray_time_text of a recording that runs or is paused on the recording screen
// (its recorder's time up to `now_unix_ms`); none in any other phase.
std::optional<std::string> recording_time_text(const RecordingState& recording, double now_unix_ms);
// The tip: "Clipwright" with the time after it when there is one.
std::string tray_tooltip(const std::optional<std::string>& time_text);

// The tray with its three items and the window icon (`icon_png`, scaled
// to 32 × 32); none when anything fails (no bus, no watcher, no icon).
// `wake` is called from the bus thread after each menu event.
std::optional<TrayState> make_tray(std::span<const std::uint8_t> icon_png, std::function<void()> wake);
// The waiting menu events as actions, in arrival order; other ids dropped.
std::vector<TrayAction> take_tray_actions(TrayState& tray);

}  // namespace cw::studio
