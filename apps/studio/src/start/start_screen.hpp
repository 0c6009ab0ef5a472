// The start screen: its state, the scan of the capture sources, and the
// actions it hands the shell.
//
// Threads: the state lives on the UI thread. It owns its source scan
// ("cw-source-scan"), which lists, sends once and ends; a new scan or the
// state's end joins it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/platform/displays.hpp"
#include "cw/platform/windows.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/ui.hpp"
#include "settings/agents.hpp"
#include "shell/prefs.hpp"
#include "start/recording_request.hpp"

namespace cw::studio {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline const ui::Rect kEmptyRect{{kInf, kInf}, {-kInf, -kInf}};

// One scan of the capture sources besides the displays.
struct SourceScan {
  std::vector<platform::WindowInfo> windows;            // minimised ones too, with their flag
  std::vector<recording::AudioDeviceInfo> microphones;  // the system default first
  std::vector<recording::CameraInfo> cameras;
};

struct StartScreenState {
  std::vector<platform::DisplayInfo> displays;
  std::vector<platform::WindowInfo> windows;
  std::vector<recording::AudioDeviceInfo> microphones;
  std::vector<recording::CameraInfo> cameras;
  bool scan_running = false;
  std::optional<Receiver<SourceScan>> scan_rx;
  bool scan_taken = false;     // raised once a scan's result is in the lists
  std::function<void()> wake;  // asks the UI for a frame (any thread); may be empty
  // The scan's thread; a new scan or the state's end joins the previous
  // one, which only lists and sends.
  std::jthread scan_thread;
  std::uint64_t countdown_ms = 5000;
  // The settings panel's outside-agent section, checked afresh with each state.
  AgentSetup agent_setup;
  ui::Rect bar_rect = kEmptyRect;
  ui::Rect panel_rect = kEmptyRect;
  ui::Vec2 wanted_size{950, 82};
  bool panel_open = false;
  bool templates_tab = false;
  std::optional<std::string> notice;
  double notice_time = 0;
  // Where the primary button went down on the background, until it is
  // released or the drag has begun.
  std::optional<ui::Vec2> press_at;
  void set_notice(std::string text, double now) {
    notice = std::move(text);
    notice_time = now;
  }
};

StartScreenState new_start_screen_state();
// Lists the displays now and starts the scan of the other sources.
void refresh_capture_sources(StartScreenState& state);
// Starts the scan thread and installs its channel in the state.
void spawn_source_scan(StartScreenState& state);
// The scan thread's body: lists cameras, microphones and windows, sends them once.
void scan_capture_sources(Sender<SourceScan> tx, const std::function<void()>& wake);
// The start screen's receiving step (UI thread, never blocks): takes a
// finished scan into the lists. Gives whether one was taken.
bool take_source_scan(StartScreenState& state);

namespace start_action {
struct OpenRecent {
  std::filesystem::path path;
};
struct OpenProject {};
struct NewProject {};
struct UseTemplate {
  std::string key;
};
struct UseTemplateFile {
  std::filesystem::path path;
};
struct TrashTemplate {
  std::filesystem::path path;
};
struct Record {
  RecordingRequest request;
};
struct PickArea {
  RecordingRequest request;
};
struct PickWindow {
  RecordingRequest request;
};
struct SetAppearance {
  ui::Appearance appearance;
};
struct SetCheckUpdates {
  bool on;
};
struct CheckForUpdates {};
struct TrashRecent {
  std::filesystem::path path;
};
struct Quit {};
// A drag begun on the bar's background: the window system moves the window.
struct MoveWindow {};
}  // namespace start_action
using StartAction =
    std::variant<start_action::OpenRecent, start_action::OpenProject, start_action::NewProject,
                 start_action::UseTemplate, start_action::UseTemplateFile, start_action::TrashTemplate,
                 start_action::Record, start_action::PickArea, start_action::PickWindow,
                 start_action::SetAppearance, start_action::SetCheckUpdates, start_action::CheckForUpdates,
                 start_action::TrashRecent, start_action::Quit, start_action::MoveWindow>;

// How far the pointer moves, held down, before a press becomes a drag (the
// toolkit's own threshold), in points.
inline constexpr float kDragThreshold = 6;

// One frame of the start screen over `ui`'s whole area: keeps the source
// lists up to date and senses a drag on the background. Its action, if any.
std::optional<StartAction> draw_start(ui::Ui& ui, StartScreenState& state, const Prefs& prefs);

}  // namespace cw::studio
