// The autosave's writes: the project is serialised on the UI thread and
// written on the task runner ("cw-save"), so the frame never waits on the
// disk. One write runs at a time; a newer save waits behind it and replaces
// an older one that waits, so the saves land in order and the last one wins.
// A save made in place (Editor::save) first finishes what is under way.
//
// Threads: the UI thread alone; the write itself on a task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "cw/core/channel.hpp"
#include "cw/project/store.hpp"

namespace cw::studio {

struct Editor;
using EditorTime = double;

// A write's end: its result and project.json's time after it.
struct SaveWriteDone {
  project::ProjectResult<void> result;
  std::optional<std::filesystem::file_time_type> mtime;
};
using ProjectWriter = std::function<project::ProjectResult<void>(const project::PreparedSave&)>;

struct SaveWrites {
  std::optional<Receiver<SaveWriteDone>> writing;
  std::optional<project::PreparedSave> waiting;
  // Saves begun so far, in place or not: a disk look begun before one is
  // not taken as an outside change.
  std::uint64_t begun = 0;
  // The write itself (tests hold one back); any thread.
  ProjectWriter write = project::write_project_save;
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
// Takes a finished write and starts the waiting one; the delay until the
// next look while one runs.
std::optional<double> poll_save_writes(Editor& e, EditorTime now);
// Waits for the write under way and writes the waiting one (before a save
// in place, and when the editor goes).
void finish_save_writes(Editor& e, EditorTime now);

}  // namespace cw::studio
