// The App's jobs: the loader and the appender started on their threads,
// reaped once their message has come, and the loader's outcome taken.
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "editor_screen/microphone_menu.hpp"
#include "shell/app.hpp"
#include "sidebar/sections.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::WindowFrame;
namespace wc = ui::window_command;

namespace {

// A context for a job to open its session on; none (the UI thread opens it
// then) without a window or when the window system refuses one.
std::unique_ptr<ui::SharedGlContext> job_context(WindowFrame& frame) {
  // The factory may be empty, and a null context is a normal result here. The job then gets a null
  // `gl`, sends just the folder, and take_loader_outcome opens the package itself.
  if (!frame.make_shared_context) return nullptr;
  auto gl = frame.make_shared_context();
  if (!gl) {
    spdlog::warn("{}; the project opens on the UI thread", gl.error().to_string());
    return nullptr;
  }
  return std::move(*gl);
}

// Starts a job; the program cannot run on without its threads.
ShellJob& start_job(std::list<ShellJob>& jobs, std::string_view name, WindowFrame& frame,
                    ShellJob::Body body) {
  // The context is made here, on the caller's thread, before the job's thread exists. The ShellJob
  // owns it, and the body sees a plain pointer.
  auto job = ShellJob::start(name, job_context(frame), std::move(body));
  if (!job) {
    spdlog::critical("spawn {}: {}", name, job.error().to_string());
    std::abort();
  }
  // The list keeps this reference valid while other jobs are added or erased, and both callers
  // read the job's id and progress through it after the start.
  return jobs.emplace_back(std::move(*job));
}

}  // namespace

// Takes every finished job off the list, but returns a result only for the one the Opening screen
// waits for. With jobs 3 and 4 both finished and the screen holding id 4, both are erased and job
// 3's message is dropped.
std::optional<LoaderOutcome> App::reap_jobs() {
  std::optional<LoaderOutcome> outcome;
  const auto* opening = std::get_if<screen::Opening>(&screen);
  for (auto it = jobs.begin(); it != jobs.end();) {
    auto msg = it->take_message();
    if (!msg) {
      ++it;
      continue;
    }
    // The job's message is its last word: its thread is at its end.
    if (opening != nullptr && opening->state.job == it->id())
      outcome = LoaderOutcome{opening->state.key, std::move(*msg)};
    // `erase` already yields the next job, so the iterator is advanced by hand only where no
    // message was there.
    it = jobs.erase(it);
  }
  return outcome;
}

void App::spawn_project_loader(ui::Context& ctx, WindowFrame& frame, const SourceKey& key) {
  // Must come before set_screen below, which puts the Opening screen in the editor's place and
  // would take unsaved edits with it.
  if (auto* e = std::get_if<screen::Editor>(&screen); e != nullptr && e->editor)
    e->editor->save_if_changed(window.now());
  spdlog::info("job open-project started for {}", source_text(key));
  ShellJob& job = start_job(jobs, "open-project", frame,
                            [key, repaint = window.repaint](Sender<ImportMsg> tx, ui::SharedGlContext* gl,
                                                            const Progress& progress) {
                              run_project_loader(LoaderJob{std::move(tx), key, progress, repaint, gl});
                            });
  // The id stored here is what reap_jobs compares. A job started later puts its own id here, and
  // the earlier one's outcome is then ignored.
  set_screen(screen::Opening{OpeningState{job.id(), key, job.progress(), false}});
  set_full_window(ctx, frame, true);
  frame.send(wc::Title{""});
  ctx.request_repaint();
}

// Needs an open editor and does nothing without one. The job gets copies of the folder and of the
// recording's length, read while the editor still exists, since the Opening screen replaces it
// right after the start.
void App::spawn_project_appender(ui::Context& ctx, WindowFrame& frame, const fs::path& added) {
  auto* e = std::get_if<screen::Editor>(&screen);
  if (e == nullptr || !e->editor) return;
  spdlog::info("job append started: {}", added.string());
  ShellJob& job = start_job(
      jobs, "append", frame,
      [folder = e->editor->folder, added, base = e->editor->recording_length_ms(),
       slot = requests.status_slot,
       repaint = window.repaint](Sender<ImportMsg> tx, ui::SharedGlContext* gl, const Progress& progress) {
        run_project_appender(AppenderJob{std::move(tx), folder, added, progress, base, slot, repaint, gl});
      });
  set_screen(screen::Opening{OpeningState{job.id(), source_from_path(added), job.progress(), true}});
  set_full_window(ctx, frame, true);
  ctx.request_repaint();
}

// Ends the Opening screen, either in an editor or with a message. The session comes ready from the
// job, or is opened here from the folder the job named, or is missing because the job failed. An
// append that failed still names its project folder, so it takes the success path and its error
// text arrives through the status slot.
void App::take_loader_outcome(ui::Context& ctx, WindowFrame& frame, LoaderOutcome outcome) {
  const std::string key_text = source_text(outcome.key);
  spdlog::info("job for {} ended", key_text);
  // A placeholder only: each of the branches below overwrites it.
  std::expected<session::ProjectSession, JobError> opened = std::unexpected(JobError::failed({}));
  render::gpu::DeviceHandle opened_on;
  std::optional<FirstPicture> first_picture;
  if (outcome.msg.result && outcome.msg.opened) {
    first_picture = std::move(outcome.msg.opened->first_picture);
    // Opened on the job's context: from here on the session makes its
    // objects on the window's device; the job's device keeps the first ones.
    opened = std::move(*outcome.msg.opened->session);
    // The first objects were made on the job's device, so its handle is handed on to the editor,
    // which holds it along with the session.
    opened_on = std::move(outcome.msg.opened->device);
    opened->device = window.gpu_device;
    opened->queue = window.gpu_queue;
  } else if (outcome.msg.result) {
    // No job context: the session's GPU objects are made here, where the
    // window's device is current.
    auto s = session::open_project_package(*outcome.msg.result, window.gpu_device, window.gpu_queue);
    if (s) {
      // The same limit as open_on_job_thread sets, so a project decodes alike whichever thread
      // opened it.
      s->decode_width_limit = 1440;
      opened = std::move(*s);
    } else {
      opened = std::unexpected(JobError::session(std::move(s.error())));
    }
  } else {
    opened = std::unexpected(outcome.msg.result.error());
  }
  // The appender's text belongs to this outcome whatever it is.
  std::optional<std::string> slot;
  {
    // The appender writes the slot from its own thread, hence the lock. The exchange empties it,
    // so the text cannot turn up again with a later job's outcome.
    std::lock_guard lock(requests.status_slot->first);
    slot = std::exchange(requests.status_slot->second, std::nullopt);
  }
  if (!opened) {
    if (std::holds_alternative<screen::Opening>(screen)) show_start_screen(ctx, frame);
    const JobError& err = opened.error();
    // Looked up only after show_start_screen, which may just have changed the screen. It is null
    // when another screen is showing, and the notices are then skipped.
    auto* start = std::get_if<screen::Start>(&screen);
    const double now = ctx.input_time();
    if (err.cancelled()) {
      if (start != nullptr)
        start->state.set_notice("Import of \u201c" + source_display_name(outcome.key) + "\u201d cancelled",
                                now);
    } else if (err.is<JobError::NotAPackage>()) {
      if (start != nullptr)
        start->state.set_notice("\u201c" + source_display_name(outcome.key) + "\u201d has no recording in it",
                                now);
    } else {
      set_error("Could not open " + key_text + ":\n" + err.to_string());
    }
    if (slot) set_error("Could not add " + key_text + " to this project:\n" + *slot);
    return;
  }
  // Copied out now because the session is moved into the editor below.
  const fs::path folder = opened->folder();
  EditorOptions options;
  options.config_dir = config_dir();
  options.now = ctx.input_time();
  options.tasks = tasks;
  options.own_chooser = chooser_fallback(chooser_desk);
  options.services = program_services();
  options.services.repaint = window.repaint;
  if (first_picture) options.first_picture = std::make_shared<FirstPicture>(std::move(*first_picture));
  auto editor =
      Editor::open(folder, std::move(*opened), window.gpu_device, window.gpu_queue, std::move(options));
  editor->opened_on = std::move(opened_on);
  editor->recover_voice_over_takes(ctx.input_time());
  open_start_section(*editor);
  // The plain pointer holds because the callback lives in the editor it points to, and moving the
  // unique_ptr into the screen leaves the editor at its address.
  editor->microphone_popup = [e = editor.get()](ui::Ui& ui, float width) {
    voice_over_microphone_popup(ui, *e, width);
  };
  // The key is used up by this outcome, whether it matches or not, so a later project cannot be
  // taken for the one just made.
  if (auto k = std::exchange(requests.just_made_key, std::nullopt))
    editor->fresh_project = same_source(*k, outcome.key);
  editor->from_template = editor->fresh_project && is_template(outcome.key);
  // The folder differs from the key when the source was imported or appended rather than opened in
  // place.
  if (!same_path(folder, source_text(outcome.key))) drop_missing_recent(prefs);
  add_recent_project(prefs, folder);
  set_screen(screen::Editor{std::move(editor)});
  set_full_window(ctx, frame, true);
  frame.send(wc::Title{""});
  if (slot) set_error("Could not add " + key_text + " to this project:\n" + *slot);
}

}  // namespace cw::studio
