/*
 * Sets up the App, handles its window input and shuts it down. create_app loads the preferences,
 * may start an update check, fills the start screen and stores the window's hooks and remembered
 * layout. Later methods build on what it stored: save_window_memory compares with that layout, and
 * raw_input_hook with the size and pointer of its previous call. At the end on_exit saves, and the
 * destructor stops the background work.
 */
#include "shell/app.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/platform/app_folders.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/ui/palette.hpp"
#include "shell/cut_short.hpp"
#include "shell/fonts.hpp"
#include "start/recorder.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;
using ui::Vec2;

namespace {

// A variable set to an empty value counts as set.
bool env_set(const char* name) {
  return std::getenv(name) != nullptr;
}

std::string screen_name(const Screen& s) {
  // The names follow the order of Screen's alternatives, since index() picks them. A new
  // alternative needs its name at the same position.
  static constexpr const char* names[] = {"start", "recording", "editor", "opening", "new project"};
  return names[s.index()];
}

}  // namespace

void App::set_screen(Screen next) {
  spdlog::info("screen: {} -> {}", screen_name(screen), screen_name(next));
  screen = std::move(next);
}

void App::set_error(std::string text) {
  spdlog::error("{}", text);
  requests.error = std::move(text);
}

// The first argument after the program's name decides; later ones are ignored. A relative path is
// resolved against the current folder.
std::optional<fs::path> start_argument(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1].empty()) return std::nullopt;
  // Only a path: a leading "-" is part of the name.
  fs::path p = args[1];
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  // An existing folder is accepted whatever it is called. Further down, a path that is neither
  // folder nor video passes by its extension alone, even if nothing exists there.
  if (fs::is_directory(abs, ec)) return abs;
  if (recording::is_video_file(abs)) return abs;
  // A trailing separator leaves the last component's name in place: the
  // package "A.clipwright/" is the package "A.clipwright".
  while (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
  const fs::path name = abs.filename();
  if (name == "..") return std::nullopt;
  const std::string ext = name.extension().string();
  if (ext == ".clipwright" || ext == ".screenstudio") return abs;
  return std::nullopt;
}

bool update_check_due(const Prefs& prefs, std::uint64_t now, bool fake_version) {
  if (!prefs.check_updates) return false;
  // A last check in the future was stamped by a clock that was wrong then: waiting for that date
  // would turn the checks off, so it counts as due.
  if (!prefs.last_update_check || *prefs.last_update_check > now) return true;
  // More than 86,399 seconds means a full day: a check at 1,000,000 is due again at 1,086,400. The
  // subtraction cannot wrap, as a later stamp has returned above. A fake version skips the wait
  // but not the preference that turns checks off.
  return now - *prefs.last_update_check > 86'399 || fake_version;
}

std::unique_ptr<App> create_app(CreateContext cc) {
  auto app = std::make_unique<App>();
  ui::Context& ctx = *cc.ctx;
  ctx.set_fonts(shell_start_font_files());
  ctx.set_fonts_lazily(shell_font_files);
  ui::apply_palette(ctx);
  app->window.gpu_device = std::move(cc.gpu_device);
  app->window.gpu_queue = std::move(cc.gpu_queue);
  app->prefs = load_prefs();
  ui::set_theme_palette(app->prefs.appearance, ctx);
  // A clock before 1970 is raised to 0; a negative count would turn into a huge unsigned time.
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
             .count()));
  if (cc.update) {
    app->update_settings = std::move(cc.update);
    // The repaint must be in place before the check below starts, because the check's thread gets
    // its own copy of these settings.
    app->update_settings->repaint = cc.repaint;
  }
  if (update_check_due(app->prefs, now, env_set("CW_FAKE_VERSION"))) {
    app->start_update_check();
    // Stamped when the check is started, not when it succeeds, so a failed one also waits a day
    // before the next automatic try.
    app->prefs.last_update_check = now;
    save_prefs(app->prefs);
  }
  ui::apply_palette(ctx);
  StartScreenState start = new_start_screen_state();
  restore_recording_choices(start, app->prefs);
  start.tasks = app->tasks;
  start.wake = cc.repaint;
  refresh_capture_sources(start);
  // A recording the last run left cut short, offered once.
  if (auto recordings = platform::recordings_folder()) {
    start.cut_short = next_cut_short_recording(*recordings);
    if (start.cut_short) {
      spdlog::info("offering the cut-short recording {}", start.cut_short->string());
      mark_offered(*start.cut_short);
    }
  }
  app->screen = screen::Start{std::move(start)};
  app->window.shape.state = cc.native_window ? WindowShape::State(WindowShape::NothingApplied{})
                                             : WindowShape::State(WindowShape::NoHandle{});
  app->window.shape.window = cc.native_window.value_or(0);
  // The pair is built in place because a mutex can be neither copied nor moved.
  app->requests.status_slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  if (auto arg = start_argument(cc.args)) app->requests.open_at_start = source_from_path(*arg);
  app->icon_png = cc.icon_png;
  if (env_set("CW_SHOW_PERMISSIONS")) {
    app->permissions.emplace();
    app->permissions->logo_png = cc.icon_png;
  }
  app->chooser_desk = std::make_shared<ChooserDesk>(cc.repaint);
  // cc.repaint is moved away here, so the copies for the update, the start screen and the chooser
  // have to be taken earlier.
  app->window.repaint = std::move(cc.repaint);
  app->window.set_region = std::move(cc.set_region);
  app->window.ui_context = &ctx;
  if (auto path = window_memory_path()) {
    if (auto text = read_file(*path)) {
      ctx.load_window_memory(*text);
      // Kept as the last saved text, which save_window_memory compares with to skip needless
      // writes.
      app->window.memory = std::move(*text);
    }
  }
  return app;
}

App::~App() {
  // All asked to stop first, so that they end side by side.
  for (auto& job : jobs) job.cancel();
  // A download under way ends within a second; its part file stays for the next one to clear.
  if (update_job) update_job->stop();
  // The jobs are destroyed here, while the App's other members still exist.
  jobs.clear();
}

void App::start_update_check() {
  if (!update_settings) {
    spdlog::info("update check due; no update host in this build");
    return;
  }
  (void)studio::start_update_check(update_job, *update_settings);
}

void App::save_window_memory() {
  if (window.ui_context == nullptr) return;
  auto path = window_memory_path();
  if (!path) return;
  std::string text = window.ui_context->window_memory();
  if (text == window.memory) return;
  std::error_code ec;
  // The error is not looked at: if the folder is missing, the write below fails and reports it.
  fs::create_directories(path->parent_path(), ec);
  if (auto w = write_file_atomic(*path, text); !w) {
    spdlog::debug("window memory not saved: {}", w.error().to_string());
    return;
  }
  // Updated only after a successful write, so a failed save is tried again at the next call.
  window.memory = std::move(text);
}

void App::on_exit() {
  save_window_memory();
  if (auto* e = std::get_if<screen::Editor>(&screen); e != nullptr && e->editor)
    e->editor->save_if_changed(window.now());
}

void App::quit_for_signal(int signal, ui::WindowFrame& frame) {
  // A second signal does nothing, so the recording is not finished twice.
  if (window.quitting) return;
  spdlog::info("signal {}: finishing and quitting", signal);
  window.quitting = true;
  const double now = window.now();
  if (auto* rec = std::get_if<screen::Recording>(&screen)) {
    // Only a recording under way is finished; in its other phases the window just closes.
    if (std::holds_alternative<phase::Recording>(rec->state.phase)) {
      const HudOutcome outcome = finish_recording(rec->state);
      if (const auto* open = std::get_if<hud_outcome::Open>(&outcome))
        spdlog::info("recording kept as {}", open->package.string());
      else if (const auto* back = std::get_if<hud_outcome::Back>(&outcome); back && back->message)
        spdlog::error("{}", *back->message);
    }
  } else if (auto* e = std::get_if<screen::Editor>(&screen); e != nullptr && e->editor) {
    // Adds the take to the project before the window closes; the project itself is saved in
    // on_exit.
    e->editor->add_voice_over_take(now);
  }
  frame.send(ui::window_command::Close{});
}

ui::Color App::clear_color() const {
  // The compact window is cleared to fully transparent. The full one gets the palette's
  // background, made opaque whatever alpha the palette gives.
  if (!window.full) return ui::Color{0, 0, 0, 0};
  ui::Color bg = ui::active_palette()[Role::bg];
  bg.a = 255;
  return bg;
}

void App::raw_input_hook(ui::FrameInput& input, bool pointer_event) {
  const Vec2 size = input.screen_size;
  // Pointer events bring their own position and need no correction. With the pointer at y 100 and
  // the height going from 400 to 500, the pointer is now at 100 + (500 - 400) = 200.
  if (!pointer_event && !window.full && window.last_screen_size && window.last_pointer_pos &&
      size.y != window.last_screen_size->y) {
    // The compact window grew or shrank from its top: the pointer stayed
    // put on the screen, so it moved inside the window.
    input.pointer =
        Vec2{window.last_pointer_pos->x, window.last_pointer_pos->y + (size.y - window.last_screen_size->y)};
  }
  // A pointer that is gone is forgotten, so a later resize does not bring back an old position.
  if (input.pointer)
    window.last_pointer_pos = input.pointer;
  else
    window.last_pointer_pos.reset();
  // Stored on every call, after the comparison above, so each change of height is applied once.
  window.last_screen_size = size;
}

}  // namespace cw::studio
