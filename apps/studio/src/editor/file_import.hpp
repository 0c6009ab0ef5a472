// A file the user picks and the program brings in, off the frame: the
// desktop's chooser (which waits for the user), then the copy or probe the
// edit needs, run on one task; what comes back is applied on the UI thread.
//
// Threads: started, polled and applied on the UI thread; the pick and the
// work run on a task ("cw-file-import") and touch no editor state.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "cw/core/channel.hpp"
#include "cw/platform/file_chooser.hpp"
#include "editor/add_at_playhead.hpp"

namespace cw::studio {

// The chooser, run on the task; it stops when the task is asked to.
using FilePick = std::function<MediaChoice(std::stop_token)>;
// The desktop portal's chooser for `request`; `own` where no portal answers.
FilePick portal_file_pick(platform::FileChooserRequest request, platform::ChooserFallback own);
// A chooser hook that takes no stop (the editor's test hooks).
FilePick hook_file_pick(MediaPicker hook);
// A pick already made: work on a file the program knows (a preset's).
FilePick known_file_pick(std::filesystem::path path);

// What the editor does with the outcome (an edit, or a status that says why not).
using FileUse = std::function<void(Editor&, EditorTime)>;
// The use that only says `text` in the status line (a failure's cause).
FileUse status_use(std::string text);
// The work on the chosen file (on the task); the use of what it made.
using FileWork = std::function<FileUse(const std::filesystem::path& chosen)>;

struct FileImport {
  // Its one message: the use, none when the user cancelled.
  Receiver<std::optional<FileUse>> done;
};

// Runs `pick`, then `work` on the chosen file, on a task that wakes the
// frame with the editor's repaint once its message is in, so nothing looks
// at it while the chooser waits for the user; nothing while an import is
// under way (its dialog is open). A failed pick, or a task that
// fails, goes to the status line with its cause.
void start_file_import(Editor& e, FilePick pick, FileWork work);
// Applies a finished import; the delay until the next look while one runs
// whose task cannot wake the frame.
std::optional<double> poll_file_import(Editor& e, EditorTime now);
// Waits for the import under way and applies it (the editor's end, tests).
void settle_file_import(Editor& e, EditorTime now);

}  // namespace cw::studio
