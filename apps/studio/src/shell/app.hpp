// The application record and its per-frame update.
//
// Threads: the App lives on the UI (main) thread. Other threads reach it
// only through job channels, the jobs' Progress and the status slot. The
// App owns its jobs (ShellJob: "cw-open-project", "cw-append") and the GL
// contexts they open sessions on: a job is reaped once its message has
// come; at destruction the rest are cancelled and joined, then their
// contexts go. The start screen's state owns its source scan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cw/core/tasks.hpp"
#include "cw/platform/notifications.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor/file_import.hpp"
#include "pieces/file_chooser_dialog.hpp"
#include "pieces/prefs.hpp"
#include "settings/update/self_update.hpp"
#include "shell/drops.hpp"
#include "shell/folder_picker.hpp"
#include "shell/jobs.hpp"
#include "shell/keep_or_trash.hpp"
#include "shell/my_voice_drop.hpp"
#include "shell/new_project.hpp"
#include "shell/opening.hpp"
#include "shell/share_jobs.hpp"
#include "shell/source.hpp"
#include "shell/tray.hpp"
#include "shell/window_region.hpp"
#include "start/area_select_pickers.hpp"
#include "start/permissions.hpp"
#include "start/recording_screen.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {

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
struct NewProject {};
}  // namespace screen
using Screen =
    std::variant<screen::Start, screen::Recording, screen::Editor, screen::Opening, screen::NewProject>;

// A key and the loader's message, kept for one frame.
struct LoaderOutcome {
  SourceKey key;
  ImportMsg msg;
};

// What the screens and dialogs of one frame ask for; the shell applies it
// after they have drawn.
struct FrameActions {
  std::optional<SourceKey> open_request;  // the last writer of the frame wins
  std::optional<StartAction> start;
  std::optional<std::filesystem::path> editor_moved;  // the project's folder has a new path
  bool leave_editor = false;
  bool cancel_opening = false;
  std::optional<LoaderOutcome> loader_outcome;
  std::optional<NewProjectIntent> new_project;
  HudOutcome hud;
};

// The shell's open file dialog (Open Project's folder or New project's
// video), run on the task runner so the frame goes on while the user
// chooses; its one message is the choice.
struct ShellFileDialog {
  enum class For : std::uint8_t { ProjectFolder, Video };
  For what = For::ProjectFolder;
  Receiver<MediaChoice> done;  // its task wakes the frame with the window's repaint
};

struct CreateContext {
  ui::Context* ctx = nullptr;
  std::function<void()> repaint;  // safe from any thread
  render::gpu::DeviceHandle gpu_device;
  render::gpu::QueueHandle gpu_queue;
  std::optional<std::uint64_t> native_window;  // an X11 window on a server with SHAPE
  std::vector<std::string> args;               // argv, the program first
  RegionSetter set_region;
  // Where updates come from; none starts no check (tests that make an App).
  std::optional<UpdateSettings> update;
  // The program's icon (PNG), for the permissions window's logo.
  std::span<const std::uint8_t> icon_png;
};

// The program's one window: its shape and size, its GL device, how it is
// repainted and shaped, and the toolkit's memory of it.
struct ShellWindow {
  WindowShape shape;
  render::gpu::DeviceHandle gpu_device;
  render::gpu::QueueHandle gpu_queue;
  std::optional<ui::Vec2> last_screen_size;
  std::optional<ui::Vec2> last_pointer_pos;
  std::optional<ui::Vec2> monitor_size;
  float compact_height = 82;
  bool full = false;
  bool start_sized = false;
  bool quitting = false;
  std::uint8_t repaint_frames = 0;
  std::function<void()> repaint;
  RegionSetter set_region;
  // The cards drawn this frame (dialogs), for the window region.
  std::vector<ui::Rect> frame_areas;
  // The toolkit's window memory, kept in the preferences folder: saved
  // every 30 s of frames and at exit, when it changed.
  ui::Context* ui_context = nullptr;
  std::string memory;  // as last read or written
  std::optional<double> memory_time;
  // The frame clock (0 before the first frame).
  [[nodiscard]] double now() const { return ui_context != nullptr ? ui_context->input_time() : 0; }
};

// What the program opens next and what the shell tells the user, outside
// any screen.
struct ShellRequests {
  std::optional<std::string> error;  // the error dialog's text while it shows
  std::optional<SourceKey> open_at_start;
  std::optional<SourceKey> just_made_key;
  StatusSlot status_slot;
};

struct App {
  // The program's task runner, lent to every editor it opens; declared
  // first, so its tasks are joined last.
  std::shared_ptr<TaskRunner> tasks = std::make_shared<TaskRunner>();
  Prefs prefs;
  Screen screen;
  // The running jobs; a list, since a job never moves once it runs.
  std::list<ShellJob> jobs;
  ShellWindow window;
  ShellRequests requests;
  Pickers pickers;  // area and window picking, while the start screen stays
  // The update check's job ("cw-update-check") and what it is given; the
  // App stops and joins it at exit.
  std::optional<UpdateSettings> update_settings;
  UpdateJob update_job;
  // Whether the keep-or-trash question is asked; the moves to the Trash
  // under way (their threads joined when the App goes).
  bool keep_or_trash = false;
  std::list<TrashJob> trash_jobs;
  // The window's drags since the last frame (take_raw_input), and the
  // dropped sounds being made into My voice takes.
  DropInput drops;
  std::list<MyVoiceDropJob> voice_drops;
  // The New project screen: shown once for CW_START_NEW; the file chooser
  // it opens (a path, none when cancelled, or why there is none; run on a
  // task); empty: the desktop portal's.
  bool start_new_shown = false;
  MediaPicker choose_video;
  // The permissions window, while it is open (CW_SHOW_PERMISSIONS set at start).
  std::optional<PermissionsWindow> permissions;
  // The folder dialog of Open Project (the tray's and the start screen's),
  // run on a task; empty: pick_project_folder over the desktop portal.
  FolderChooser choose_folder;
  // The file dialog that is open, if any: one at a time; the frame its
  // answer arrives in opens the choice.
  std::optional<ShellFileDialog> file_dialog;
  // The program's own file chooser, where no desktop portal answers: the
  // desk the file dialogs' tasks (the shell's and the editors') ask, and
  // the dialog shown for its oldest question.
  std::shared_ptr<ChooserDesk> chooser_desk = std::make_shared<ChooserDesk>();
  std::optional<ChooserDialog> chooser;
  void chooser_keys_step(ui::Context& ctx);
  void chooser_step(ui::Ui& root);
  // Ends the dialog, however that came: its asker gets `chosen` (none:
  // cancelled), the log says it closed, a chosen path's folder becomes recent.
  void close_chooser(std::optional<std::filesystem::path> chosen);
  void open_project_dialog();
  void start_file_dialog(ShellFileDialog::For what);
  void file_dialog_step(ui::Context& ctx, FrameActions& actions);
  // Share links: the job body (empty: "not available yet"), the running
  // jobs (cancelled and joined when the App goes) and the notifier they
  // report through, both made when first needed.
  ShareJobBody share_body;
  std::unique_ptr<ShareJobs> shares;
  std::unique_ptr<platform::Notifier> notifier;
  void share_step(ui::Context& ctx);
  void save_window_memory();
  // The tray icon and its menu: set up once in the first frame (none with
  // CW_NO_TRAY or without a tray on the desktop); the window icon it shows.
  std::optional<TrayState> tray;
  bool tray_set_up = false;
  std::span<const std::uint8_t> icon_png;
  void tray_step(ui::Context& ctx, ui::WindowFrame& frame);

  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // The per-frame update: the steps below in their order.
  void update(ui::Ui& ui, ui::WindowFrame& frame);
  void on_exit();
  // A SIGTERM, SIGINT or SIGHUP taken on the UI loop: a running recording
  // is finished as Stop does, a voice-over take kept, and the window closed
  // (on_exit then saves the project; the jobs and their children end with
  // the App).
  void quit_for_signal(int signal, ui::WindowFrame& frame);
  [[nodiscard]] ui::Color clear_color() const;
  // Before the frame: the screen size and pointer the screens will see.
  void raw_input_hook(ui::FrameInput& input, bool pointer_event);

  // Steps of the update.
  // Joins the jobs whose message has come; the shown Opening screen's own
  // job's message is its outcome.
  std::optional<LoaderOutcome> reap_jobs();
  void keep_theme_and_window_memory(ui::Context& ctx);
  void keep_window(ui::Context& ctx, ui::WindowFrame& frame);
  void draw_screen(ui::Ui& root, ui::WindowFrame& frame, FrameActions& actions);
  void handle_close(ui::WindowFrame& frame, FrameActions& actions);
  void apply_actions(ui::Context& ctx, ui::WindowFrame& frame, FrameActions& actions);
  void take_loader_outcome(ui::Context& ctx, ui::WindowFrame& frame, LoaderOutcome outcome);
  void draw_error_dialog(ui::Ui& root);
  void apply_window_region(ui::Context& ctx);
  // Starts an update check unless one runs, one downloads or one is ready.
  void start_update_check();
  // The keep-or-trash and Move to Trash questions over the editor, and the
  // outcomes of the moves.
  void keep_or_trash_step(ui::Ui& root, ui::WindowFrame& frame);
  // Leaves the editor, or first asks whether to keep a just-made project.
  void leave_or_ask(const Editor& editor, FrameActions& actions);
  void start_trash(TrashOutcome what);
  // Files dropped or dragged over the window: the hint, and what a drop asks.
  void take_raw_input(const ui::RawInput& raw);
  void drop_step(ui::Ui& root, ui::WindowFrame& frame, FrameActions& actions);
  // The New project screen's intent, and CW_START_NEW.
  void new_project_step(ui::Context& ctx, ui::WindowFrame& frame, FrameActions& actions);

  void set_screen(Screen next);
  void set_error(std::string text);
  void set_full_window(ui::Context& ctx, ui::WindowFrame& frame, bool full);
  void show_start_screen(ui::Context& ctx, ui::WindowFrame& frame);
  // The compact 520 × 110 window and the recording screens for the request.
  void begin_recording(ui::WindowFrame& frame, RecordingRequest request);
  void spawn_project_loader(ui::Context& ctx, ui::WindowFrame& frame, const SourceKey& key);
  void spawn_project_appender(ui::Context& ctx, ui::WindowFrame& frame, const std::filesystem::path& added);
  void apply_start_action(ui::Context& ctx, ui::WindowFrame& frame, StartAction action,
                          std::optional<SourceKey>& open_request);
  // The displays the start screen's scan found (none on another screen).
  [[nodiscard]] std::span<const platform::DisplayInfo> start_displays() const;
};

std::unique_ptr<App> create_app(CreateContext cc);

// The compact window's bottom edge lies this far above the monitor's.
inline constexpr float kCompactWindowLift = 96;
// Size and place the compact window: centred, its bottom kCompactWindowLift
// above the monitor's.
void resize_window(ui::WindowFrame& frame, std::optional<ui::Vec2> monitor, float w, float h);
// The argument kept as the project to open at start, if any.
std::optional<std::filesystem::path> start_argument(const std::vector<std::string>& args);
// Whether the automatic update check is due.
bool update_check_due(const Prefs& prefs, std::uint64_t now, bool fake_version);

}  // namespace cw::studio
