#include "editor/save_writes.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <utility>

#include "cw/session/preview.hpp"
#include "editor/editor.hpp"
#include "editor/outside_save.hpp"

namespace cw::studio {

namespace {

bool folder_present(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto st = std::filesystem::status(folder, ec);
  return !ec && std::filesystem::exists(st);
}

// Starts the waiting write, unless one runs. It replaces the project.json
// the editor knows now, every write of its own before it having landed.
void start_next(Editor& e) {
  SaveWrites& w = e.save_writes;
  if (w.writing || !w.waiting) return;
  QueuedSave next = std::move(*w.waiting);
  w.waiting.reset();
  auto running = e.tasks->run("save", [save = std::move(next.save), write = w.write, if_gone = next.if_gone,
                                       known = e.project_mtime] {
    SaveWriteDone done;
    if (if_gone == IfFolderGone::Skip && !folder_present(save.folder)) {
      done.folder_gone = true;
      return done;
    }
    auto lock = project::PackageLock::take(save.folder, project::save_lock_wait);
    if (!lock && !lock.error().get_if<project::ProjectError::NotAPackage>()) {
      done.result = std::unexpected(std::move(lock.error()));
    } else if (lock && project_json_mtime(save.folder) != known) {
      done.changed_outside = true;
      return done;
    } else {
      done.result = write(save);
    }
    // The time after a failed write is ours too: what it left is no outside change.
    done.mtime = project_json_mtime(save.folder);
    done.room = project::project_text_room(save.folder);
    return done;
  });
  w.writing = RunningSave{std::move(running), std::move(next.project), next.full, next.if_gone,
                          std::move(next.after)};
}

// A write that found another program's save in its place: that save is
// read and taken in here, and the merge queued in place of the write, with
// what waited for it.
void take_in_and_save_again(Editor& e, RunningSave ended, EditorTime now) {
  e.dirty = true;
  if (!e.unsaved_since) e.unsaved_since = now;
  const auto mtime = project_json_mtime(e.folder);
  auto loaded = project::load_project_folder(e.folder);
  if (!loaded) {
    // Not merged, not written: the edits stay unsaved and the next save tries again.
    e.set_status("The project changed on disk but could not be read: " + project::to_string(loaded.error()),
                 now);
    e.save_failed_at = now;
    for (AfterSave& then : ended.after)
      if (then) then(e, std::unexpected(e.status->text), now);
    return;
  }
  e.project_mtime = mtime;
  take_outside_save(e, std::move(loaded->project), now);
  const bool full = ended.full;
  const IfFolderGone if_gone = ended.if_gone;
  AfterSave after;
  if (!ended.after.empty())
    after = [owed = std::move(ended.after)](Editor& ed, const SaveOutcome& outcome, EditorTime t) {
      for (const AfterSave& then : owed)
        if (then) then(ed, outcome, t);
    };
  // Written even when the merge is the outside save itself: a save still
  // waiting holds the version before the merge, which this one replaces.
  (void)start_save(e, full, now, std::move(after), if_gone);
}

// The end of a write into the editor: a failure leaves the project unsaved.
void take(Editor& e, std::variant<SaveWriteDone, RecvError> got, EditorTime now) {
  RunningSave ended = std::move(*e.save_writes.writing);
  e.save_writes.writing.reset();
  SaveOutcome outcome;
  if (auto* done = received(got); done && done->changed_outside) {
    take_in_and_save_again(e, std::move(ended), now);
    return;
  } else if (done && done->folder_gone) {
    // Nothing written: the edits stay unsaved, and the autosave looks again.
    e.dirty = true;
    if (!e.unsaved_since) e.unsaved_since = now;
  } else if (done) {
    e.project_mtime = done->mtime;
    e.save_writes.text_room = done->room;
    if (done->result) {
      e.disk_project = std::move(ended.project);
      e.save_failed_at.reset();
      if (ended.full) {
        if (e.picture_after_export)
          e.preview_stale = true;  // drawn once the export has ended
        else if (e.session)
          session::spawn_preview_writer(e.session->folder());
        // What follows the save (the export, the template copy) speaks for itself.
        if (ended.after.empty()) e.set_status("Saved", now);
      }
    } else {
      e.dirty = true;
      note_failed_save(e, done->result.error(), now);
      outcome = std::unexpected(e.status->text);
    }
  } else {
    e.dirty = true;
    e.set_status("Save failed: the write stopped unexpectedly", now);
    e.save_failed_at = now;
    spdlog::error("{}", e.status->text);
    outcome = std::unexpected(e.status->text);
  }
  for (AfterSave& then : ended.after)
    if (then) then(e, outcome, now);
}

}  // namespace

bool start_save(Editor& e, bool full, EditorTime now, AfterSave after, IfFolderGone if_gone) {
  if (!e.session) {
    if (after) after(e, std::unexpected(std::string("Save failed: no project is open")), now);
    return false;
  }
  ++e.save_writes.begun;
  keep_playback_position(e);
  // The time written is kept in memory too, so the file and the project
  // agree and the disk watch sees no change in our own save.
  const UtcTime saved_at = project::project_save_time();
  auto prepared = project::prepare_project_save(e.session->package, saved_at, e.save_writes.text_room);
  if (!prepared) {
    note_failed_save(e, prepared.error(), now);
    if (after) after(e, std::unexpected(e.status->text), now);
    return false;
  }
  e.project().last_saved_at = saved_at;
  e.dirty = false;
  e.unsaved_since.reset();
  QueuedSave next{std::move(*prepared), e.project(), full, if_gone, {}};
  // An older waiting save is superseded: what it owed is owed by this one.
  if (auto& older = e.save_writes.waiting) {
    next.full = next.full || older->full;
    if (older->if_gone == IfFolderGone::Fail) next.if_gone = IfFolderGone::Fail;
    next.after = std::move(older->after);
  }
  if (after) next.after.push_back(std::move(after));
  // A full save renews the preview image once written.
  e.preview_stale = !next.full;
  e.save_writes.waiting = std::move(next);
  start_next(e);
  return true;
}

void keep_playback_position(Editor& e) {
  const double source = engine::timeline_to_source(e.session->timeline, e.playhead_ms).value_or(0.0);
  e.project().data.insert(std::string(playback_position_key),
                          std::isfinite(source) ? json::Value(source) : json::Value());
}

void note_failed_save(Editor& e, const project::ProjectError& error, EditorTime now) {
  e.set_status("Save failed: " + project::to_string(error), now);
  e.save_failed_at = now;
  spdlog::error("{}", e.status->text);
}

bool start_autosave_write(Editor& e, EditorTime now) {
  return start_save(e, false, now, {}, IfFolderGone::Skip);
}

void start_full_save(Editor& e, EditorTime now, AfterSave after, IfFolderGone if_gone) {
  (void)start_save(e, true, now, std::move(after), if_gone);
}

std::optional<double> poll_save_writes(Editor& e, EditorTime now) {
  SaveWrites& w = e.save_writes;
  if (!w.writing) return std::nullopt;
  auto got = w.writing->done.try_recv();
  if (std::holds_alternative<RecvError>(got) && std::get<RecvError>(got) == RecvError::Empty)
    return 0.05;  // the task has no wake
  take(e, std::move(got), now);
  start_next(e);
  return w.writing ? std::optional(0.05) : std::nullopt;
}

void finish_save_writes(Editor& e, EditorTime now) {
  SaveWrites& w = e.save_writes;
  while (w.busy()) {
    if (w.writing) {
      take(e, w.writing->done.recv(), now);
    }
    start_next(e);
  }
}

void draw_held_picture(Editor& e) {
  e.picture_after_export = false;
  if (std::exchange(e.preview_stale, false) && e.session) session::spawn_preview_writer(e.session->folder());
}

}  // namespace cw::studio
