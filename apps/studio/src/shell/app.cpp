#include "cw/studio/app.hpp"

#include "cw/studio/fonts.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/recording/import.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Rect;
using ui::Role;
using ui::Vec2;
using ui::WindowFrame;
namespace wc = ui::window_command;

namespace {

bool env_set(const char* name) {
  return std::getenv(name) != nullptr;
}

bool folder_exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

std::string screen_name(const Screen& s) {
  static constexpr const char* names[] = {"start", "recording", "editor", "opening", "new project"};
  return names[s.index()];
}

void set_screen(App& app, Screen next) {
  spdlog::info("screen: {} -> {}", screen_name(app.screen), screen_name(next));
  app.screen = std::move(next);
}

void set_error(App& app, std::string text) {
  spdlog::error("{}", text);
  app.error = std::move(text);
}

std::string stem_of(const fs::path& p) {
  if (p.filename() == "..") return {};
  return p.stem().string();
}

std::optional<std::string> template_name(const fs::path& key) {
  const std::string text = key.string();
  if (!text.starts_with("template:")) return std::nullopt;
  if (const auto* t = session::builtin_template(std::string_view(text).substr(9)))
    return std::string(t->title);
  return std::nullopt;
}

bool is_template_key(const fs::path& key) {
  const std::string text = key.string();
  return template_name(key).has_value() || text.starts_with("template-file:");
}

}  // namespace

// ------------------------------------------------------------------ start-up

StartScreenState new_start_screen_state() {
  StartScreenState s;
  s.panel_open = s.templates_tab = env_set("CW_SHOW_TEMPLATES");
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
  // A failure to start the thread throws, which ends the program.
  state.scan_thread = std::jthread([t = std::move(tx), wake = state.wake]() mutable {
    pthread_setname_np(pthread_self(), "source-scan");
    try {
      scan_capture_sources(std::move(t), wake);
    } catch (const std::exception& e) {
      spdlog::error("source scan failed: {}", e.what());
    }
  });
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

std::optional<fs::path> start_argument(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1].empty()) return std::nullopt;
  // Only a path: a leading "-" is part of the name.
  fs::path p = args[1];
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(abs, ec)) return abs;
  if (recording::is_video_file(abs)) return abs;
  const fs::path name = abs.filename();
  if (name == "..") return std::nullopt;
  const std::string ext = name.extension().string();
  if (ext == ".clipwright" || ext == ".screenstudio") return abs;
  return std::nullopt;
}

bool update_check_due(const Prefs& prefs, std::uint64_t now, bool fake_version) {
  if (!prefs.check_updates) return false;
  if (!prefs.last_update_check) return true;
  const std::uint64_t elapsed = now > *prefs.last_update_check ? now - *prefs.last_update_check : 0;
  return elapsed > 86'399 || fake_version;
}

std::unique_ptr<App> create_app(CreateContext cc) {
  auto app = std::make_unique<App>();
  ui::Context& ctx = *cc.ctx;
  ctx.set_fonts_lazily(shell_font_files);
  ui::apply_palette(ctx);
  app->gpu_device = std::move(cc.gpu_device);
  app->gpu_queue = std::move(cc.gpu_queue);
  app->prefs = load_prefs();
  ui::set_theme_palette(app->prefs.appearance, ctx);
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
             .count()));
  if (update_check_due(app->prefs, now, env_set("CW_FAKE_VERSION"))) {
    // The update check itself is not built yet; the due test and its record run.
    spdlog::info("update check due");
    app->prefs.last_update_check = now;
    save_prefs(app->prefs);
  }
  ui::apply_palette(ctx);
  StartScreenState start = new_start_screen_state();
  start.wake = cc.repaint;
  refresh_capture_sources(start);
  app->screen = screen::Start{std::move(start)};
  app->window_shape.state = cc.native_window ? WindowShape::State(WindowShape::NothingApplied{})
                                             : WindowShape::State(WindowShape::NoHandle{});
  app->window_shape.window = cc.native_window.value_or(0);
  app->status_slot = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  app->open_at_start = start_argument(cc.args);
  app->repaint = std::move(cc.repaint);
  app->set_region = std::move(cc.set_region);
  app->ui_context = &ctx;
  if (auto path = window_memory_path()) {
    if (auto text = read_file(*path)) {
      ctx.load_window_memory(*text);
      app->window_memory = std::move(*text);
    }
  }
  return app;
}

App::~App() {
  for (auto& p : job_progress) p->cancel.store(true);
  jobs.clear();  // jthread joins
  job_contexts.clear();
}

void App::reap_jobs() {
  // A job's progress record is shared with it; when only the App holds it
  // and the channel has been answered, the thread is at its end. Joining an
  // ended thread does not wait.
  for (std::size_t i = 0; i < jobs.size();) {
    if (job_progress[i].use_count() == 1 || !jobs[i].joinable()) {
      if (jobs[i].joinable()) jobs[i].join();
      jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
      job_progress.erase(job_progress.begin() + static_cast<std::ptrdiff_t>(i));
      job_contexts.erase(job_contexts.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// -------------------------------------------------------------- window modes

void resize_window(WindowFrame& frame, std::optional<Vec2> monitor, float w, float h) {
  frame.send(wc::InnerSize{{w, h}});
  if (monitor)
    frame.send(
        wc::OuterPosition{{std::max(0.0f, (monitor->x - w) / 2), std::max(0.0f, monitor->y - h - 96)}});
}

void App::set_full_window(ui::Context& /*ctx*/, WindowFrame& frame, bool full) {
  if (full_window == full) return;
  full_window = full;
  if (full) {
    frame.send(wc::Decorations{true});
    frame.send(wc::Floating{false});
    frame.send(wc::Resizable{true});
    const Vec2 m = monitor_size.value_or(Vec2{1920, 1080});
    const Vec2 size{std::min(m.x - 40, 1440.0f), std::min(m.y - 80, 900.0f)};
    frame.send(wc::InnerSize{size});
    frame.send(wc::OuterPosition{
        {std::max(0.0f, (m.x - size.x) * 0.5f), std::max(0.0f, (m.y - size.y) * 0.5f - 10)}});
    frame.send(wc::Focus{});
    repaint_frames = 3;
  } else {
    frame.send(wc::Decorations{false});
    frame.send(wc::Resizable{false});
    frame.send(wc::Floating{true});
    frame.send(wc::Title{"Clipwright"});
    resize_window(frame, monitor_size, 1200,
                  window_shape.has_handle() ? std::max(compact_height, 720.0f) : compact_height);
  }
}

void App::show_start_screen(ui::Context& ctx, WindowFrame& frame) {
  if (auto* e = std::get_if<screen::Editor>(&screen); e != nullptr && e->editor &&
                                                      (e->editor->dirty || e->editor->stale_preview) &&
                                                      folder_exists(e->editor->folder))
    e->editor->save(true);
  StartScreenState s = new_start_screen_state();
  s.wake = repaint;
  refresh_capture_sources(s);
  set_screen(*this, screen::Start{std::move(s)});
  compact_height = 82;
  set_full_window(ctx, frame, false);
  resize_window(frame, monitor_size, 1200, window_shape.has_handle() ? 720 : 82);
}

// ------------------------------------------------------------------- hooks

void App::save_window_memory() {
  if (ui_context == nullptr) return;
  auto path = window_memory_path();
  if (!path) return;
  std::string text = ui_context->window_memory();
  if (text == window_memory) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (auto w = write_file_atomic(*path, text); !w) {
    spdlog::debug("window memory not saved: {}", w.error().to_string());
    return;
  }
  window_memory = std::move(text);
}

void App::on_exit() {
  save_window_memory();
  auto* e = std::get_if<screen::Editor>(&screen);
  if (e == nullptr || !e->editor) return;
  if (!e->editor->dirty && !e->editor->stale_preview) return;
  if (!folder_exists(e->editor->folder)) return;
  e->editor->save(true);
}

ui::Color App::clear_color() const {
  if (!full_window) return ui::Color{0, 0, 0, 0};
  ui::Color bg = ui::active_palette()[Role::bg];
  bg.a = 255;
  return bg;
}

void App::raw_input_hook(ui::FrameInput& input, bool pointer_event) {
  const Vec2 size = input.screen_size;
  if (!pointer_event && !full_window && last_screen_size && last_pointer_pos &&
      size.y != last_screen_size->y) {
    // The compact window grew or shrank from its top: the pointer stayed
    // put on the screen, so it moved inside the window.
    input.pointer = Vec2{last_pointer_pos->x, last_pointer_pos->y + (size.y - last_screen_size->y)};
  }
  if (input.pointer)
    last_pointer_pos = input.pointer;
  else
    last_pointer_pos.reset();
  last_screen_size = size;
}

// --------------------------------------------------------------------- jobs

namespace {

// A context for a job to open its session on; none (the UI thread opens it
// then) without a window or when the window system refuses one.
std::unique_ptr<ui::SharedGlContext> job_context(WindowFrame& frame) {
  if (!frame.make_shared_context) return nullptr;
  auto gl = frame.make_shared_context();
  if (!gl) {
    spdlog::warn("{}; the project opens on the UI thread", gl.error().message);
    return nullptr;
  }
  return std::move(*gl);
}

}  // namespace

void App::spawn_project_loader(ui::Context& ctx, WindowFrame& frame, const fs::path& key) {
  appending = false;
  if (auto* e = std::get_if<screen::Editor>(&screen); e != nullptr && e->editor &&
                                                      (e->editor->dirty || e->editor->stale_preview) &&
                                                      folder_exists(e->editor->folder))
    e->editor->save(true);
  auto [tx, rx] = make_channel<ImportMsg>();
  auto progress = std::make_shared<JobProgress>();
  auto gl = job_context(frame);
  LoaderJob job{std::move(tx), key, progress, repaint, gl.get()};
  spdlog::info("job open-project started for {}", key.string());
  jobs.emplace_back([j = std::move(job)]() mutable {
    pthread_setname_np(pthread_self(), "open-project");
    run_project_loader(std::move(j));
  });
  job_progress.push_back(progress);
  job_contexts.push_back(std::move(gl));
  set_screen(*this, screen::Opening{OpeningState{std::move(rx), key, progress}});
  set_full_window(ctx, frame, true);
  frame.send(wc::Title{""});
  ctx.request_repaint();
}

void App::spawn_project_appender(ui::Context& ctx, WindowFrame& frame, const fs::path& added) {
  auto* e = std::get_if<screen::Editor>(&screen);
  if (e == nullptr || !e->editor) return;
  auto [tx, rx] = make_channel<ImportMsg>();
  auto progress = std::make_shared<JobProgress>();
  auto gl = job_context(frame);
  AppenderJob job{std::move(tx), e->editor->folder, added,   progress, e->editor->recording_length_ms(),
                  status_slot,   repaint,           gl.get()};
  spdlog::info("job append-project started: {}", added.string());
  jobs.emplace_back([j = std::move(job)]() mutable {
    pthread_setname_np(pthread_self(), "append-project");
    run_project_appender(std::move(j));
  });
  job_progress.push_back(progress);
  job_contexts.push_back(std::move(gl));
  set_screen(*this, screen::Opening{OpeningState{std::move(rx), added, progress}});
  appending = true;
  set_full_window(ctx, frame, true);
  ctx.request_repaint();
}

void App::take_loader_outcome(ui::Context& ctx, WindowFrame& frame, LoaderOutcome outcome) {
  spdlog::info("job for {} ended", outcome.key.string());
  std::expected<session::ProjectSession, JobError> opened = std::unexpected(JobError{});
  render::gpu::DeviceHandle opened_on;
  if (outcome.msg.result && outcome.msg.opened) {
    // Opened on the job's context: from here on the session makes its
    // objects on the window's device; the job's device keeps the first ones.
    opened = std::move(*outcome.msg.opened->session);
    opened_on = std::move(outcome.msg.opened->device);
    opened->device = gpu_device;
    opened->queue = gpu_queue;
  } else if (outcome.msg.result) {
    // No job context: the session's GPU objects are made here, where the
    // window's device is current.
    auto s = session::open_project_package(*outcome.msg.result, gpu_device, gpu_queue);
    if (s) {
      s->decode_width_limit = 1440;
      opened = std::move(*s);
    } else {
      opened = std::unexpected(JobError{s.error().message, s.error().causes});
    }
  } else {
    opened = std::unexpected(outcome.msg.result.error());
  }
  // The appender's text belongs to this outcome whatever it is.
  std::optional<std::string> slot;
  {
    std::lock_guard lock(status_slot->first);
    slot = std::exchange(status_slot->second, std::nullopt);
  }
  if (!opened) {
    if (std::holds_alternative<screen::Opening>(screen)) show_start_screen(ctx, frame);
    const JobError& err = opened.error();
    auto* start = std::get_if<screen::Start>(&screen);
    const double now = ctx.input_time();
    if (err.kind == JobError::Kind::Cancelled) {
      if (start != nullptr)
        start->state.set_notice("Import of \u201c" + source_display_name(outcome.key) + "\u201d cancelled",
                                now);
    } else if (err.kind == JobError::Kind::NotAPackage) {
      if (start != nullptr)
        start->state.set_notice("\u201c" + source_display_name(outcome.key) + "\u201d has no recording in it",
                                now);
    } else {
      set_error(*this, "Could not open " + outcome.key.string() + ":\n" + err.text());
    }
    if (slot) set_error(*this, "Could not add " + outcome.key.string() + " to this project:\n" + *slot);
    return;
  }
  const fs::path folder = opened->folder();
  auto editor = Editor::open(folder, std::move(*opened));
  editor->opened_on = std::move(opened_on);
  if (auto k = std::exchange(just_made_key, std::nullopt)) editor->just_made = same_path(*k, outcome.key);
  editor->made_from_template = editor->just_made && is_template_key(outcome.key);
  if (!same_path(folder, outcome.key)) drop_missing_recent(prefs);
  add_recent_project(prefs, folder);
  set_screen(*this, screen::Editor{std::move(editor)});
  set_full_window(ctx, frame, true);
  frame.send(wc::Title{""});
  if (slot) set_error(*this, "Could not add " + outcome.key.string() + " to this project:\n" + *slot);
}

// ------------------------------------------------------------ start actions

void App::apply_start_action(ui::Context& ctx, WindowFrame& frame, StartAction action,
                             std::optional<fs::path>& open_request) {
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        namespace sa = start_action;
        if constexpr (std::is_same_v<T, sa::OpenRecent>) {
          open_request = a.path;
        } else if constexpr (std::is_same_v<T, sa::NewProject>) {
          set_screen(*this, screen::NewProject{});
          set_full_window(ctx, frame, true);
          frame.send(wc::Title{"New project"});
        } else if constexpr (std::is_same_v<T, sa::UseTemplate>) {
          fs::path key = "template:" + a.key;
          just_made_key = key;
          open_request = key;
        } else if constexpr (std::is_same_v<T, sa::UseTemplateFile>) {
          fs::path key = "template-file:" + a.path.string();
          just_made_key = key;
          open_request = key;
        } else if constexpr (std::is_same_v<T, sa::SetAppearance>) {
          prefs.appearance = a.appearance;
          save_prefs(prefs);
          ui::set_theme_palette(a.appearance, ctx);
        } else if constexpr (std::is_same_v<T, sa::SetCheckUpdates>) {
          prefs.check_updates = a.on;
          save_prefs(prefs);
        } else if constexpr (std::is_same_v<T, sa::Quit>) {
          quitting = true;
          frame.send(wc::Close{});
        } else {
          spdlog::warn("not available yet");
        }
      },
      action);
}

// ---------------------------------------------------------- small helpers

std::string source_display_name(const fs::path& key) {
  if (auto t = template_name(key)) return *t;
  const std::string text = key.string();
  if (text.starts_with("template-file:")) return stem_of(fs::path(text.substr(14)));
  return stem_of(key);
}

std::vector<platform::RoundedRect> region_pixels(std::span<const RegionRect> rects, float f) {
  auto sat = [](double v) -> std::int32_t {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  std::vector<platform::RoundedRect> out;
  for (const auto& r : rects) {
    if (!(r.rect.max.x > r.rect.min.x) || !(r.rect.max.y > r.rect.min.y)) continue;
    platform::RoundedRect p;
    p.left = sat(std::floor(r.rect.min.x * f));
    p.top = sat(std::floor(r.rect.min.y * f));
    p.right = std::max(sat(std::ceil(r.rect.max.x * f)), p.left + 1);
    p.bottom = std::max(sat(std::ceil(r.rect.max.y * f)), p.top + 1);
    p.diameter = sat(std::round(2.0 * r.radius * f));
    out.push_back(p);
  }
  return out;
}

}  // namespace cw::studio
