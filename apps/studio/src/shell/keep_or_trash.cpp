/*
 * Moves project folders to the Trash on a job thread and draws the modal questions that lead
 * there. TrashJob::start launches the job, which picks a folder check by the outcome's reason,
 * retries the move and sends one filled-in TrashOutcome; the owner polls take() each frame until
 * it yields, then passes the outcome to trash_news for the words to show. The dialogs keep no
 * state between calls: each draws one frame and reports the answer given in it, so the caller goes
 * on calling until the choice is not None.
 */
#include "shell/keep_or_trash.hpp"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <mutex>

#include "cw/core/threads.hpp"
#include "cw/platform/trash.hpp"
#include "cw/project/store.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "pieces/card.hpp"
#include "shell/cut_short.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;

namespace {

// Tries the move up to `attempts` times, waiting `gap` before each try but the first: 30 attempts
// 100 ms apart make 29 waits, about 2.9 s plus the moves themselves. A stop is looked at between
// tries, so the first move is made even if `stop` is already set, and a stop during a wait returns
// the text of the last failed move.
std::expected<void, std::string> trash_folder(const fs::path& folder, std::stop_token stop, int attempts,
                                              std::chrono::milliseconds gap) {
  std::string last = "cancelled";
  // Nothing notifies this pair; it is here to make the wait between tries one that the stop token
  // can interrupt, which a plain sleep is not.
  std::mutex m;
  std::condition_variable_any cv;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) {
      // With a predicate that stays false, wait_for returns false for a stop as well as for a
      // timeout, so the separate stop_requested() test is what ends the loop.
      std::unique_lock lock(m);
      // Wakes early only for a stop.
      if (cv.wait_for(lock, stop, gap, [] { return false; }) || stop.stop_requested()) break;
    }
    auto moved = platform::move_to_trash(folder);
    if (moved) {
      spdlog::info("moved {} to the Trash as {}", folder.string(), moved->string());
      return {};
    }
    last = moved.error().to_string();
  }
  return std::unexpected(last);
}

}  // namespace

std::expected<void, std::string> trash_project(const fs::path& folder, std::stop_token stop, int attempts,
                                               std::chrono::milliseconds gap) {
  // Checked once, ahead of the retries, so a refused folder fails at once instead of after the
  // waits.
  if (!project::is_project_dir(folder)) return std::unexpected("not a project package: " + folder.string());
  return trash_folder(folder, stop, attempts, gap);
}

std::expected<void, std::string> trash_cut_short_recording(const fs::path& folder, std::stop_token stop,
                                                           int attempts) {
  if (!is_cut_short_recording(folder))
    return std::unexpected("not a cut-short recording: " + folder.string());
  return trash_folder(folder, stop, attempts, std::chrono::milliseconds(100));
}

std::expected<TrashJob, SysError> TrashJob::start(TrashOutcome what, std::function<void()> repaint,
                                                  int attempts) {
  // The body captures a copy of `what`, because the TrashJob keeps its own for take() to build an
  // error outcome from.
  auto job = Job<TrashOutcome>::start(
      "trash-project",
      [what, repaint = std::move(repaint), attempts](Sender<TrashOutcome> tx, const Progress& progress) {
        TrashOutcome out = what;
        // CutShortRecording needs its own check; the other reasons, templates included, must pass
        // as a project package.
        out.result = out.reason == TrashReason::CutShortRecording
                         ? trash_cut_short_recording(out.folder, progress.stop_token(), attempts)
                         : trash_project(out.folder, progress.stop_token(), attempts);
        // Sent before the repaint request, so the frame it wakes can already find the outcome.
        tx.send(std::move(out));
        if (repaint) repaint();
      });
  if (!job) return std::unexpected(std::move(job.error()));
  return TrashJob{std::move(what), std::move(*job)};
}

std::optional<TrashOutcome> TrashJob::take() {
  // The message is tried before lost(), so an outcome that was sent is handed over even if the
  // thread has since ended.
  if (auto out = job.try_take()) return out;
  if (!job.lost()) return std::nullopt;
  // Starts from the kept request so that folder, name and reason survive, and trash_news can still
  // word the failure.
  TrashOutcome failed = what;
  failed.result = std::unexpected(job.lost_cause("the move to the Trash ended without a result"));
  return failed;
}

std::string keep_title(bool from_template) {
  return from_template ? "Keep this project?" : "Keep this recording?";
}

std::string keep_message(std::string_view name, bool from_template) {
  return "\u201c" + std::string(name) + "\u201d " +
         (from_template ? "was just made from a template" : "was just recorded") +
         ". Keep it in your projects, or move it to the Trash?";
}

std::string trash_message(std::string_view name) {
  return "\u201c" + std::string(name) +
         "\u201d and its recording will be moved to the Trash. You can put it back from the Trash in your "
         "file "
         "manager.";
}

// Sets at most one of the two texts: a failure gives an error, a success a notice. For a template
// named Intro, success reads: Moved the template “Intro” to the Trash.
TrashNews trash_news(const TrashOutcome& o) {
  const std::string quoted = "\u201c" + o.name + "\u201d";
  TrashNews news;
  if (!o.result) {
    switch (o.reason) {
      case TrashReason::KeepQuestion:
        news.error = "Could not move the recording to the Trash: " + o.result.error();
        break;
      case TrashReason::EditorRequest:
      case TrashReason::RecentProject:
        news.error = "Could not move " + quoted + " to the Trash: " + o.result.error();
        break;
      case TrashReason::Template:
        news.error = "Could not move the template " + quoted + " to the Trash: " + o.result.error();
        break;
      case TrashReason::CutShortRecording:
        news.error = "Could not move the recording " + quoted + " to the Trash: " + o.result.error();
        break;
    }
    return news;
  }
  switch (o.reason) {
    // Success after the keep question leaves both texts empty, so the start screen shows no
    // notice.
    case TrashReason::KeepQuestion:
      break;
    case TrashReason::EditorRequest:
    case TrashReason::RecentProject:
      news.notice = "Moved " + quoted + " to the Trash";
      break;
    case TrashReason::Template:
      news.notice = "Moved the template " + quoted + " to the Trash";
      break;
    case TrashReason::CutShortRecording:
      news.notice = "Moved the recording " + quoted + " to the Trash";
      break;
  }
  return news;
}

namespace {

struct Button {
  std::string_view text;
  bool primary;
};

// The dialogs' shared form: title, wrapped message, a row of buttons; the
// index of the button clicked, -1 for Escape, none for nothing.
std::optional<int> question(ui::Ui& root, std::string_view id, std::string_view title,
                            const std::string& message, std::initializer_list<Button> buttons,
                            ui::Rect& card_out) {
  const auto p = ui::active_palette();
  const ui::Rect screen_rect = root.clip_rect();
  std::optional<int> out;
  root.modal(id, [&](ui::Ui& layer) {
    layer.painter().rect_filled(screen_rect, 0, p[Role::scrim]);
    card_out = card(layer, [&](ui::Ui& ui) {
      ui.label(title, 16, p[Role::text], ui::Wrap::None, ui::FontKind::Strong);
      ui.add_space(12);
      ui.label(message, 13, p[Role::text], ui::Wrap::Words);
      ui.add_space(10);
      ui.horizontal([&](ui::Ui& row) {
        // The index follows the order of `buttons`, which the callers map back to choices;
        // reordering a list means changing its mapping too.
        int i = 0;
        for (const auto& b : buttons) {
          const auto r = b.primary ? ui::primary_button(row, b.text) : ui::secondary_button(row, b.text);
          if (r.clicked) out = i;
          ++i;
        }
      });
    });
    // Read after the buttons, so Escape wins over a click in the same frame.
    if (layer.key_pressed(ui::Key::Escape)) out = -1;
  });
  return out;
}

}  // namespace

KeepChoice draw_keep_question(ui::Ui& root, std::string_view name, bool from_template, ui::Rect& card_out) {
  auto clicked = question(root, "keep-or-trash", keep_title(from_template), keep_message(name, from_template),
                          {{"Keep", true}, {"Move to Trash", false}, {"Cancel", false}}, card_out);
  if (!clicked) return KeepChoice::None;
  switch (*clicked) {
    case 0:
      return KeepChoice::Keep;
    case 1:
      return KeepChoice::Trash;
    // Both the Cancel button (2) and Escape (-1) land here.
    default:
      return KeepChoice::Cancel;
  }
}

TrashChoice draw_trash_question(ui::Ui& root, std::string_view name, ui::Rect& card_out) {
  auto clicked = question(root, "move-to-trash", "Move to Trash?", trash_message(name),
                          {{"Move to Trash", true}, {"Cancel", false}}, card_out);
  if (!clicked) return TrashChoice::None;
  // Index 0 confirms; the Cancel button (1) and Escape (-1) both cancel.
  return *clicked == 0 ? TrashChoice::Confirm : TrashChoice::Cancel;
}

}  // namespace cw::studio
