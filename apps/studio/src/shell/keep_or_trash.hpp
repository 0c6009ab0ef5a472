// Keeping or trashing a project: the question asked when the user leaves
// the editor of a just-made project, the editor's own "Move to Trash?",
// and the move itself. The move runs on a job thread ("cw-trash-project"):
// files of the project may still be held open for a moment after the
// editor goes, so it is tried again for about three seconds, which must not
// stall the frame.
//
// Threads: the dialogs and TrashJob's owner are on the UI thread; the job's
// thread only moves the folder and sends its one outcome.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cw/core/job.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// Why a folder goes to the Trash; decides the texts of the outcome.
enum class TrashReason { KeepQuestion, EditorRequest, RecentProject, Template, CutShortRecording };

struct TrashOutcome {
  std::filesystem::path folder;
  std::string name;
  TrashReason reason = TrashReason::KeepQuestion;
  std::expected<void, std::string> result;
};

// Moves a project or template package to the Trash: refused for anything
// that is not a project package (paths may come from an editable
// prefs.json); `attempts` tries `gap` apart, stopping early at `stop`.
// The last attempt's error text.
std::expected<void, std::string> trash_project(
    const std::filesystem::path& folder, std::stop_token stop, int attempts = 30,
    std::chrono::milliseconds gap = std::chrono::milliseconds(100));
// The same for a recording folder a crash cut short (and nothing else).
std::expected<void, std::string> trash_cut_short_recording(const std::filesystem::path& folder,
                                                           std::stop_token stop, int attempts = 30);

// The running move of one folder: the job's one message is the outcome.
struct TrashJob {
  TrashOutcome what;
  Job<TrashOutcome> job;
  // `repaint` is called (from the job's thread) once the outcome is there.
  static std::expected<TrashJob, SysError> start(TrashOutcome what, std::function<void()> repaint,
                                                 int attempts = 30);
  // The outcome once it has come; a job that ended without one gives an
  // error outcome with its cause. Never blocks.
  std::optional<TrashOutcome> take();
};

// The question's texts.
std::string keep_title(bool from_template);
std::string keep_message(std::string_view name, bool from_template);
std::string trash_message(std::string_view name);
// What the user sees after the move: the error dialog's text, or the
// start screen's notice (none when the move says nothing).
struct TrashNews {
  std::optional<std::string> error;
  std::optional<std::string> notice;
};
TrashNews trash_news(const TrashOutcome& outcome);

enum class KeepChoice { None, Keep, Trash, Cancel };
enum class TrashChoice { None, Confirm, Cancel };

// One frame of each dialog over the whole window (Escape cancels); the
// card's rectangle goes to `card_out` for the window region.
KeepChoice draw_keep_question(ui::Ui& root, std::string_view name, bool from_template, ui::Rect& card_out);
TrashChoice draw_trash_question(ui::Ui& root, std::string_view name, ui::Rect& card_out);

}  // namespace cw::studio
