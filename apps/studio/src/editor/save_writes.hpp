// The editor's saves: the project is serialised on the UI thread and
// written on the task runner ("cw-save"), so the frame never waits on the
// disk. One write runs at a time; a newer save waits behind it and replaces
// an older one that waits, so the saves land in order and the last one wins.
// What must follow a save in place (the export, the template copy) runs once
// its write has landed; the editor's end waits for the writes under way, so
// leaving it loses no edit. A write lands only on the project.json the
// editor knows: one another program saved meanwhile is taken in first
// (editor/outside_save.hpp) and the merge is written in its place.
//
// Threads: the UI thread alone; the write itself on a task.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/project/package_lock.hpp"
#include "cw/project/store.hpp"

namespace cw::studio {

struct Editor;
using EditorTime = double;

// A write's end: its result, project.json's time after it and the room
// the next save's text reserves; or the package folder was gone, and a
// save that skips a gone folder wrote nothing; or project.json was no
// longer the one the editor knew, and nothing was written.
struct SaveWriteDone {
  project::ProjectResult<void> result;
  std::optional<std::filesystem::file_time_type> mtime;
  std::size_t room = 0;
  bool folder_gone = false;
  bool changed_outside = false;
};
// What a save does when the package folder is gone (moved, sent to the
// Trash): nothing, the edits kept unsaved (the autosave, leaving); or it
// fails and says so (Save, export).
enum class IfFolderGone : std::uint8_t { Skip, Fail };
using ProjectWriter = std::function<project::ProjectResult<void>(const project::PreparedSave&)>;

// What waits for a save: run on the UI thread once its write has ended,
// with the failure's status text ("Save failed: …") if it failed.
using SaveOutcome = std::expected<void, std::string>;
using AfterSave = std::function<void(Editor&, const SaveOutcome&, EditorTime)>;

// A save on its way to the disk: `full` renews the preview image and says
// "Saved" once written; `after` runs when it has ended.
struct QueuedSave {
  project::PreparedSave save;
  project::Project project;  // as saved: the editor's disk_project once written
  bool full = false;
  IfFolderGone if_gone = IfFolderGone::Fail;
  std::vector<AfterSave> after;
};
struct RunningSave {
  Receiver<SaveWriteDone> done;
  project::Project project;
  bool full = false;
  IfFolderGone if_gone = IfFolderGone::Fail;
  std::vector<AfterSave> after;
};

struct SaveWrites {
  std::optional<RunningSave> writing;
  std::optional<QueuedSave> waiting;
  // Saves begun so far, in place or not: a disk look begun before one is
  // not taken as an outside change.
  std::uint64_t begun = 0;
  // The write itself (tests hold one back); any thread. It runs under the
  // package's write lock, so that it never crosses another program's
  // change of the project (the companion tool's server), once project.json
  // has been found to be the one the editor knows.
  ProjectWriter write = project::write_project_save;
  // What the next save's text reserves, learnt by the last write.
  std::size_t text_room = 0;
  [[nodiscard]] bool busy() const { return writing.has_value() || waiting.has_value(); }
};

// The playhead's source time into the project's data, as every save keeps it.
void keep_playback_position(Editor& e);
// A failed save: the status says why, and the autosave tries again later.
void note_failed_save(Editor& e, const project::ProjectError& error, EditorTime now);
// The autosave: the project's texts as they are now, written behind any
// write under way. The editor counts as saved from here (a failed write
// makes it unsaved again); false when the project did not serialise.
bool start_autosave_write(Editor& e, EditorTime now);
// A full save in place (Save, export, save as template, leaving the
// editor): serialised now and written behind the writes under way; `after`
// runs with its outcome once written (at once when the project did not
// serialise). The editor counts as saved from here.
void start_full_save(Editor& e, EditorTime now, AfterSave after = {},
                     IfFolderGone if_gone = IfFolderGone::Fail);
// Either save: serialised now and queued; false (once `after` has heard
// why) when it did not serialise.
bool start_save(Editor& e, bool full, EditorTime now, AfterSave after, IfFolderGone if_gone);
// Takes a finished write and starts the waiting one; the delay until the
// next look while one runs.
std::optional<double> poll_save_writes(Editor& e, EditorTime now);
// Waits for the write under way and writes the waiting one (Editor::save,
// and when the editor goes, which first drops what waits for them).
void finish_save_writes(Editor& e, EditorTime now);
// The package's picture that an export's save held back, drawn now when
// that save renewed the project.
void draw_held_picture(Editor& e);

}  // namespace cw::studio
