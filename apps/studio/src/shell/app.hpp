// The application record and its per-frame update.
//
// Threads: the App lives on the UI (main) thread. Other threads reach it
// only through job channels, JobProgress atomics and the status slot. The
// App owns its job threads ("open-project", "append-project") and the GL
// contexts they open sessions on: finished ones are reaped each frame; at
// destruction the rest are cancelled and joined, then their contexts go.
// The start screen's state owns its source scan ("source-scan"), which
// lists, sends once and ends; a new scan or the state's end joins it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/platform/displays.hpp"
#include "cw/platform/window_modes.hpp"
#include "cw/platform/windows.hpp"
#include "cw/recording/capture_sources.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/studio/editor.hpp"
#include "cw/studio/jobs.hpp"
#include "cw/studio/prefs.hpp"
#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"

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
  // The scan's thread ("source-scan"); a new scan or the state's end joins
  // the previous one, which only lists and sends.
  std::jthread scan_thread;
  std::uint64_t countdown_ms = 5000;
  ui::Rect bar_rect = kEmptyRect;
  ui::Rect panel_rect = kEmptyRect;
  ui::Vec2 wanted_size{950, 82};
  bool panel_open = false;
  bool templates_tab = false;
  std::optional<std::string> notice;
  double notice_time = 0;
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
struct Record {};
struct PickArea {};
struct PickWindow {};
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
}  // namespace start_action
using StartAction =
    std::variant<start_action::OpenRecent, start_action::OpenProject, start_action::NewProject,
                 start_action::UseTemplate, start_action::UseTemplateFile, start_action::TrashTemplate,
                 start_action::Record, start_action::PickArea, start_action::PickWindow,
                 start_action::SetAppearance, start_action::SetCheckUpdates, start_action::CheckForUpdates,
                 start_action::TrashRecent, start_action::Quit>;

struct RecordingState {
  ui::Rect bar_rect = kEmptyRect;
  bool running = false;
};

struct OpeningState {
  Receiver<ImportMsg> rx;
  std::filesystem::path key;
  std::shared_ptr<JobProgress> progress;
};

struct HudOutcome {
  struct Nothing {};
  struct Open {
    std::filesystem::path folder;
  };
  struct Back {
    std::optional<std::string> error;
  };
  std::variant<Nothing, Open, Back> value;
};

struct NewProjectState {};

namespace screen {
struct Start {
  StartScreenState state;
};
struct Recording {
  RecordingState state;
};
struct Editor {
  std::unique_ptr<studio::Editor> editor;
};
struct Opening {
  OpeningState state;
};
struct NewProject {
  NewProjectState state;
};
}  // namespace screen
using Screen =
    std::variant<screen::Start, screen::Recording, screen::Editor, screen::Opening, screen::NewProject>;

// The region last given to the window system.
struct WindowShape {
  struct NoHandle {};
  struct NothingApplied {};
  struct NoRegion {};
  using Applied = std::vector<platform::RoundedRect>;
  using State = std::variant<NoHandle, NothingApplied, NoRegion, Applied>;
  State state;
  std::uint64_t window = 0;
  [[nodiscard]] bool has_handle() const { return !std::holds_alternative<NoHandle>(state); }
};

// A key and the loader's message, kept for one frame.
struct LoaderOutcome {
  std::filesystem::path key;
  ImportMsg msg;
};

// Stands for the window system: applies a region to the native window
// (platform::set_window_region in the program).
using RegionSetter = std::function<bool(std::uint64_t, std::span<const platform::RoundedRect>)>;

struct CreateContext {
  ui::Context* ctx = nullptr;
  std::function<void()> repaint;  // safe from any thread
  render::gpu::DeviceHandle gpu_device;
  render::gpu::QueueHandle gpu_queue;
  std::optional<std::uint64_t> native_window;  // an X11 window on a server with SHAPE
  std::vector<std::string> args;               // argv, the program first
  RegionSetter set_region;
};

struct App {
  Prefs prefs;
  Screen screen;
  std::optional<std::string> error;
  std::optional<std::filesystem::path> open_at_start;
  std::optional<std::filesystem::path> just_made_key;
  WindowShape window_shape;
  render::gpu::DeviceHandle gpu_device;
  render::gpu::QueueHandle gpu_queue;
  StatusSlot status_slot;
  std::optional<ui::Vec2> last_screen_size;
  std::optional<ui::Vec2> last_pointer_pos;
  float compact_height = 82;
  bool full_window = false;
  bool start_window_sized = false;
  bool tray_set_up = false;
  bool appending = false;
  bool start_new_shown = false;
  bool quitting = false;
  std::uint8_t keep_or_trash = 2;
  std::uint8_t repaint_frames = 0;

  std::function<void()> repaint;
  RegionSetter set_region;
  // The toolkit's window memory, kept in the preferences folder: saved
  // every 30 s of frames and at exit, when it changed.
  ui::Context* ui_context = nullptr;
  std::string window_memory;  // as last read or written
  std::optional<double> window_memory_time;
  void save_window_memory();
  std::vector<std::jthread> jobs;
  std::vector<std::shared_ptr<JobProgress>> job_progress;  // beside jobs, for the cancel at exit
  // Beside jobs: each job's shared GL context (or none), destroyed here on
  // the UI thread once its thread has been joined.
  std::vector<std::unique_ptr<ui::SharedGlContext>> job_contexts;

  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // The per-frame update.
  void update(ui::Ui& ui, ui::WindowFrame& frame);
  void on_exit();
  [[nodiscard]] ui::Color clear_color() const;
  // Before the frame: the screen size and pointer the screens will see.
  void raw_input_hook(ui::FrameInput& input, bool pointer_event);

  void set_full_window(ui::Context& ctx, ui::WindowFrame& frame, bool full);
  void show_start_screen(ui::Context& ctx, ui::WindowFrame& frame);
  void spawn_project_loader(ui::Context& ctx, ui::WindowFrame& frame, const std::filesystem::path& key);
  void spawn_project_appender(ui::Context& ctx, ui::WindowFrame& frame, const std::filesystem::path& added);
  void apply_start_action(ui::Context& ctx, ui::WindowFrame& frame, StartAction action,
                          std::optional<std::filesystem::path>& open_request);
  void take_loader_outcome(ui::Context& ctx, ui::WindowFrame& frame, LoaderOutcome outcome);
  // Joins job threads that have ended.
  void reap_jobs();

  // The popup areas drawn this frame (dialog cards), for the window region.
  std::vector<ui::Rect> frame_areas;
  std::optional<ui::Vec2> monitor_size;
};

std::unique_ptr<App> create_app(CreateContext cc);

// Size and place the compact window.
void resize_window(ui::WindowFrame& frame, std::optional<ui::Vec2> monitor, float w, float h);
// The argument kept as the project to open at start, if any.
std::optional<std::filesystem::path> start_argument(const std::vector<std::string>& args);
// Whether the automatic update check is due.
bool update_check_due(const Prefs& prefs, std::uint64_t now, bool fake_version);
// The short name of a source key in titles and notices.
std::string source_display_name(const std::filesystem::path& key);
// Rounded rectangles in points (with radius) to window pixels.
struct RegionRect {
  ui::Rect rect;
  float radius = 0;
};
std::vector<platform::RoundedRect> region_pixels(std::span<const RegionRect> rects, float pixels_per_point);

// The Opening card's rows, given what the card shows.
struct CardRows {
  std::string title, name, percent, status, time_left, hint;
};
struct CardInput {
  std::filesystem::path key;
  std::uint64_t done = 0, total = 0;
  bool cancel = false;
  bool appending = false;
  double seconds_since_start = 0;
};
CardRows opening_card_rows(const CardInput& in);
std::string duration_text(double ms);

}  // namespace cw::studio
