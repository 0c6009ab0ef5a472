#include "editor_screen/editor_frame.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

#include "cw/engine/lanes.hpp"
#include "cw/project/store.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/video_source.hpp"
#include "cw/ui/native_image.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/panels.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/job_results.hpp"
#include "editor/microphone_list.hpp"
#include "editor/outside_save.hpp"
#include "editor/voice_commands.hpp"
#include "editor_screen/presets_menu.hpp"
#include "editor_screen/preview.hpp"
#include "editor_screen/shortcuts.hpp"
#include "editor_screen/timeline_host.hpp"
#include "editor_screen/top_bar.hpp"
#include "export/export_window.hpp"
#include "pieces/prefs.hpp"
#include "sidebar/captions_panel.hpp"
#include "sidebar/layer_inspector.hpp"
#include "sidebar/sidebar_frame.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;

namespace {

constexpr double autosave_delay_s = 1.5;
// However the edits go on (typing, a long drag), a dirty project waits no
// longer than this after its first unsaved edit.
constexpr double autosave_bound_s = 10.0;

// A finished look into the editor: the outside save taken in, or what the status says.
void take_disk_look(Editor& e, DiskLook look, EditorTime now) {
  // Our own save came between: what the look saw is ours.
  if (e.save_writes.busy() || e.save_writes.begun != look.saves_begun) return;
  if (!look.mtime || e.project_mtime == look.mtime) return;
  e.project_mtime = look.mtime;
  if (!look.loaded) return;
  auto& loaded = *look.loaded;
  if (!loaded) {
    e.set_status("The project changed on disk but could not be read: " + project::to_string(loaded.error()),
                 now);
    return;
  }
  take_outside_save(e, std::move(loaded->project), now);
}

}  // namespace

void watch_disk(Editor& e, ui::Context& ctx, EditorTime now) {
  if (e.disk_watch.look) {
    auto got = e.disk_watch.look->try_recv();
    if (std::holds_alternative<RecvError>(got) && std::get<RecvError>(got) == RecvError::Empty) {
      ctx.request_repaint_after(0.05);  // the task has no wake
      return;
    }
    e.disk_watch.look.reset();
    // A look that failed to answer is tried again at the next check.
    if (auto* look = received(got)) take_disk_look(e, std::move(*look), now);
  }
  // Our own write under way is no outside change. An outside save is not
  // merged under a drag (a held button), whose frames work from the
  // project as it was at the press.
  if (e.save_writes.busy()) return;
  // Every frame asks for the next look: a request made only at the last
  // look is lost once an earlier repaint of the same wait has come.
  if (e.last_disk_check && now - *e.last_disk_check < 1.0) {
    ctx.request_repaint_after(std::min(1.0, 1.0 - (now - *e.last_disk_check)));
    return;
  }
  const auto& buttons = ctx.input().buttons;
  if (e.dirty && std::any_of(buttons.begin(), buttons.end(), [](bool b) { return b; })) {
    ctx.request_repaint_after(1.0);
    return;
  }
  e.last_disk_check = now;
  ctx.request_repaint_after(1.0);
  // The time, and the folder when it changed, are read off the frame.
  e.disk_watch.look =
      e.tasks->run("disk-watch", [folder = e.folder, known = e.project_mtime, begun = e.save_writes.begun] {
        DiskLook look{known, begun, project_json_mtime(folder), std::nullopt};
        if (look.mtime && look.mtime != known) look.loaded = project::load_project_folder(folder);
        return look;
      });
}

void settle_disk_watch(Editor& e, EditorTime now) {
  if (!e.disk_watch.look) return;
  auto got = e.disk_watch.look->recv();
  e.disk_watch.look.reset();
  if (auto* look = received(got)) take_disk_look(e, std::move(*look), now);
}

namespace {

// How long the autosave waits from `now`: the delay after the last edit,
// cut short by the bound on the first unsaved one, and after a failed save
// the delay after that attempt. Zero or less when it is due.
double autosave_wait(const Editor& e, EditorTime now) {
  const double elapsed = std::max(0.0, now - *e.last_edit_at);
  const EditorTime first = e.unsaved_since ? std::min(*e.unsaved_since, *e.last_edit_at) : *e.last_edit_at;
  const double unsaved = std::max(0.0, now - first);
  if (unsaved >= autosave_bound_s) return 0.0;
  double wait = std::min(autosave_delay_s - elapsed, autosave_bound_s - unsaved);
  // A failed save is tried again a while after the attempt, not every frame.
  if (e.save_failed_at) wait = std::max(wait, autosave_delay_s - std::max(0.0, now - *e.save_failed_at));
  return wait;
}

}  // namespace

void autosave(Editor& e, ui::Context& ctx, EditorTime now) {
  if (!e.dirty) e.unsaved_since.reset();
  if (!e.dirty || !e.last_edit_at) return;
  // Edits run after this step in a frame, so the first one is seen here
  // on the frame after it, with its own time.
  if (!e.unsaved_since || *e.unsaved_since > *e.last_edit_at) e.unsaved_since = e.last_edit_at;
  const double unsaved = std::max(0.0, now - *e.unsaved_since);
  const bool overdue = unsaved >= autosave_bound_s;
  const double wait = autosave_wait(e, now);
  const auto& buttons = ctx.input().buttons;
  const bool held = std::any_of(buttons.begin(), buttons.end(), [](bool b) { return b; });
  // Past the bound a held button (a long drag) no longer defers the save.
  // A folder no longer there is seen by the write's task, which then writes nothing.
  if (wait <= 0 && (!held || overdue)) {
    (void)start_autosave_write(e, now);
    return;
  }
  ctx.request_repaint_after(wait > 0.1 ? wait : 0.1);
}

void wake_for_autosave(const Editor& e, ui::Context& ctx, EditorTime now) {
  if (!e.dirty || !e.last_edit_at) return;
  const double wait = autosave_wait(e, now);
  ctx.request_repaint_after(wait > 0.1 ? wait : 0.1);
}

namespace {

// The export window over everything else; opening it stops playback.
void show_export_window(ui::Ui& root, Editor& e) {
  if (export_window_shown(e.export_dialog) && e.playing) e.stop_playback();
  ExportProject project;
  project.folder = e.folder;
  project.name = e.session ? e.session->project().name : std::string();
  project.session = e.session.get();
  project.save = [&e, now = root.ctx().input_time()](std::function<void(const SaveOutcome&)> then) {
    e.picture_after_export = true;
    start_full_save(e, now, [then = std::move(then)](Editor&, const SaveOutcome& saved, EditorTime) {
      if (then) then(saved);
    });
  };
  project.config_folder = config_dir();
  // The file manager is asked over the session bus (or started) on a task.
  project.reveal = [tasks = e.tasks](const std::filesystem::path& file) {
    (void)tasks->run("reveal", [file] {
      reveal_file(file);
      return true;
    });
  };
  if (e.preview_texture)
    project.preview = PreviewPicture{ui::native_texture(static_cast<std::uint32_t>(e.preview_texture->id)),
                                     e.preview_texture->width, e.preview_texture->height};
  // The preview's decoders sit idle behind the window while the job reads
  // the recording (their read-ahead held some 65 MB of pictures here, their
  // two ffmpeg processes 190 MB more); its picture stays, and the next one
  // starts them again.
  project.rest_preview = [&e] {
    if (!e.session) return;
    session::stop_video_decoder(e.session->screen);
    if (e.session->camera) session::stop_video_decoder(*e.session->camera);
  };
  project.wake = e.services.repaint;
  update_export_window(root, e.export_dialog, project, e.services.share);
  // The picture the export's save held back, once the export has ended.
  if (e.picture_after_export && !e.export_dialog.job && !e.save_writes.busy()) draw_held_picture(e);
}

}  // namespace

bool Editor::update(ui::Ui& root, ui::WindowFrame& frame) {
  Editor& e = *this;
  // What the job's device was left to release is released here, where the
  // window's context is current.
  if (e.opened_on) e.opened_on->activate();
  ui::Context& ctx = root.ctx();
  const EditorTime now = ctx.input_time();
  // No looks at the disk while an export runs: each is a frame or two of
  // the whole window, drawn by the renderer the export uses, and nothing
  // can be edited meanwhile. An outside save is taken in after it.
  if (!e.export_dialog.job) watch_disk(e, ctx, now);
  autosave(e, ctx, now);
  if (e.preview_audio && e.preview_audio->busy() > 0) ctx.request_repaint_after(0.1);
  if (auto after = poll_voice_jobs(e, now)) ctx.request_repaint_after(*after);
  // The assistant may ask for a transcript before the captions panel was
  // ever drawn: the editor can always start one.
  if (!e.transcription.start)
    e.transcription.start = speech_transcription_starter(e.transcription, e.services);
  // The assistant's answer and the transcription: their channels have no
  // wake, so a running one is looked at every 100 and 150 ms.
  drain_assistant_events(e, now);
  if (e.assistant.job) ctx.request_repaint_after(0.1);
  if (auto after = poll_transcription(e)) ctx.request_repaint_after(*after);
  if (auto after = poll_captions_export(e, now)) ctx.request_repaint_after(*after);
  if (auto after = poll_microphone_listing(e)) ctx.request_repaint_after(*after);
  if (auto after = poll_save_writes(e, now)) ctx.request_repaint_after(*after);
  if (auto after = poll_file_import(e, now)) ctx.request_repaint_after(*after);
  if (e.playing) {
    e.step_playback(now);
    ctx.request_repaint();
  }
  editor_shortcuts(e, ctx, now, root.input_blocked());
  // A take ends with its playback, however that stopped (the end, a pause).
  if (e.recording && !e.playing) e.add_voice_over_take(now);

  const ui::Color fill = ui::active_palette()[Role::bg];
  ui::Panels panels(root);
  bool leave = false;
  static const UpdateHooks updates = program_update_hooks();
  panels.top(top_bar_id, {56, 56, 56, false}, {fill, 16, 16, 0, 0},
             [&](ui::Ui& ui) { project_title_field(e, ui, leave, updates); });
  const float openness = ui::eased_openness(ctx, ui::hash_id(0, "editor-sidebar-open"), e.sidebar_visible);
  if (openness < 1 && openness > 0) ctx.request_repaint();
  panels.right(sidebar_id, {sidebar_default_width, 360, std::numeric_limits<float>::infinity(), true},
               {fill, 0, 12, 8, 12}, openness, [&](ui::Ui& ui) { sidebar_column(e, ui); });
  const auto [tl_left, tl_right, tl_top, tl_bottom] = timeline_panel_margins;
  panels.bottom(
      timeline_panel_id,
      {timeline_panel_height, timeline_panel_min_height, std::numeric_limits<float>::infinity(), true},
      {fill, tl_left, tl_right, tl_top, tl_bottom}, [&](ui::Ui& ui) { timeline_panel(ui, e); });
  panels.central({fill, 16, 8, 4, 8}, [&](ui::Ui& ui) { preview_area(ui, e, frame); });
  show_export_window(root, e);
  show_preset_dialog(root, e);
  // What the panels and the jobs' answers changed in this frame.
  wake_for_autosave(e, ctx, now);
  return leave;
}

}  // namespace cw::studio
