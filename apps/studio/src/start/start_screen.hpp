// The start screen: its state, the scan of the capture sources, and the
// actions it hands the shell.
//
// Threads: the state lives on the UI thread. Its source scan
// ("cw-source-scan") is a task of the program's task runner, which lists,
// answers once and ends; the state owns its microphone meter's opener
// ("cw-mic-meter"), which its end stops and joins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/mic_meter.hpp"
#include "cw/core/channel.hpp"
#include "cw/core/tasks.hpp"
#include "cw/platform/displays.hpp"
#include "cw/platform/windows.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/ui.hpp"
#include "pieces/agent_setup.hpp"
#include "pieces/prefs.hpp"
#include "start/recording_request.hpp"
#include "start/sources.hpp"
#include "start/thumbnails.hpp"

namespace cw::studio {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline const ui::Rect kEmptyRect{{kInf, kInf}, {-kInf, -kInf}};

struct StartScreenState {
  std::vector<platform::DisplayInfo> displays;  // as last listed
  // The displays' listing under way (a task of its own: quicker than the scan).
  std::optional<Receiver<std::vector<platform::DisplayInfo>>> displays_rx;
  std::vector<platform::WindowInfo> windows;
  std::vector<SourceEntry> microphones;  // ("default", its label) first
  std::vector<SourceEntry> cameras;
  std::vector<SourceEntry> devices;  // devices by cable
  bool system_audio_available = false;
  bool scan_running = false;
  // Where the scan runs: the program's task runner (the App lends it; a
  // state of its own otherwise).
  std::shared_ptr<TaskRunner> tasks = std::make_shared<TaskRunner>();
  std::optional<Receiver<SourceScan>> scan_rx;
  bool scan_taken = false;     // raised once a scan's result is in the lists
  std::function<void()> wake;  // asks the UI for a frame (any thread); may be empty
  // The recording choices (the microphone and system audio are kept in the
  // preferences, the camera is not).
  std::optional<std::string> camera;
  std::optional<std::string> microphone;
  bool system_audio = false;
  // The microphone came from the preferences: the next scan checks that it
  // is still there.
  bool check_kept_choices = false;
  std::uint64_t countdown_ms = 5000;
  // The settings panel's outside-agent section, checked afresh with each state.
  AgentSetup agent_setup;
  SourceKind source = SourceKind::None;  // the tile last clicked
  // The meter on the chosen microphone, opened off the UI thread.
  std::optional<MicMeterKeeper> mic_meter;
  ui::Rect bar_rect = kEmptyRect;
  ui::Rect panel_rect = kEmptyRect;  // the recent strip's, while it is open
  // x: the bar's width (the contents' of the last frame); y: the window
  // height the screen asks of the shell.
  ui::Vec2 wanted_size{950, 82};
  bool panel_open = false;  // the recent strip
  bool templates_tab = false;
  std::optional<double> recent_closed_at;
  std::optional<std::size_t> scroll_to_card;
  // The recent projects' pictures, made on the first frame.
  std::unique_ptr<ThumbnailCache> thumbnails;
  // The user templates' pictures, made when the templates tab first shows.
  std::unique_ptr<TemplateTextures> user_template_textures;
  bool texts_warmed = false;
  std::optional<std::string> notice;
  double notice_time = 0;
  ui::Rect notice_rect = kEmptyRect;  // while the notice shows
  // A recording a crash cut short, offered above the bar until it is made
  // into a project or moved to the Trash (or the window closes).
  std::optional<std::filesystem::path> cut_short;
  ui::Rect cut_short_rect = kEmptyRect;  // while the offer shows
  // Where the primary button went down on the background, until it is
  // released or the drag has begun.
  std::optional<ui::Vec2> press_at;
  // Shows `text` above the bar for a while (and logs it).
  void set_notice(std::string text, double now);
};

StartScreenState new_start_screen_state();
// The recording choices kept in `prefs`, checked against the next scan.
void restore_recording_choices(StartScreenState& s, const Prefs& prefs);
// Copies the screen's recording choices into `prefs`; whether they changed.
bool keep_recording_choices(const StartScreenState& s, Prefs& prefs);

inline constexpr std::string_view kKeptMicrophoneGone =
    "The microphone chosen last time is not connected: the system default records instead.";
// Starts the listing of the displays and the scan of the other sources,
// both on tasks.
void refresh_capture_sources(StartScreenState& state);
// Starts the scan thread and installs its channel in the state.
void spawn_source_scan(StartScreenState& state);
// The start screen's receiving step (UI thread, never blocks): takes the
// listed displays and a finished scan into the lists. Gives whether the
// scan was taken.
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
// The offer of a recording a crash cut short: a project made from it, or
// the folder moved to the Trash.
struct MakeProjectFromRecording {
  std::filesystem::path path;
};
struct TrashRecording {
  std::filesystem::path path;
};
}  // namespace start_action
using StartAction =
    std::variant<start_action::OpenRecent, start_action::OpenProject, start_action::NewProject,
                 start_action::UseTemplate, start_action::UseTemplateFile, start_action::TrashTemplate,
                 start_action::Record, start_action::PickArea, start_action::PickWindow,
                 start_action::SetAppearance, start_action::SetCheckUpdates, start_action::CheckForUpdates,
                 start_action::TrashRecent, start_action::Quit, start_action::MoveWindow,
                 start_action::MakeProjectFromRecording, start_action::TrashRecording>;

// What the settings window may change from the start screen's popup.
struct SettingsPopupSlots {
  std::uint64_t& countdown_ms;
  std::optional<std::string>& notice;
  double& notice_time;
  AgentSetup& agent_setup;
  std::optional<StartAction>& action;
};
using SettingsWindow = std::function<void(ui::Ui&, SettingsPopupSlots&)>;

// What the start screen reads of the App.
struct StartView {
  const Prefs& prefs;  // the recent projects
  // The settings popup's body; empty: the popup opens empty.
  SettingsWindow settings_window;
  // An update is on offer or under way (found, downloading, ready, failed
  // to install): the settings button carries its badge.
  bool update_badge = false;
};

// How far the pointer moves, held down, before a press becomes a drag (the
// toolkit's own threshold), in points.
inline constexpr float kDragThreshold = 6;

// The request of a recording of `kind` from the state's choices: the display
// holding the centre of `region` (else the primary, else the first).
RecordingRequest build_recording_request(const StartScreenState& state, SourceKind kind,
                                         std::optional<RequestRegion> region = std::nullopt,
                                         std::optional<std::string> window = std::nullopt);

// One frame of the start screen over `ui`'s whole area. Its action, if any.
std::optional<StartAction> draw_start(ui::Ui& ui, StartScreenState& state, const StartView& view);

// The rectangles the window region must hold besides the bar and the strip
// (the notice, popups and tooltips), after the frame.
std::vector<ui::Rect> start_overlay_areas(ui::Context& ctx, const StartScreenState& state);

}  // namespace cw::studio
