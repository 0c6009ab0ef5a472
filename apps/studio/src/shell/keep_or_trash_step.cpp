// The shell's step for keeping or trashing projects: the questions drawn
// over the editor and what their answers do, and the outcomes of the moves
// to the Trash taken each frame.
#include <spdlog/spdlog.h>

#include "shell/app.hpp"
#include "shell/source.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

void App::start_trash(TrashOutcome what) {
  auto job = TrashJob::start(what, window.repaint);
  if (!job) {
    what.result = std::unexpected(job.error().to_string());
    if (auto news = trash_news(what); news.error) set_error(*news.error);
    return;
  }
  trash_jobs.push_back(std::move(*job));
}

void App::keep_or_trash_step(ui::Ui& root, ui::WindowFrame& frame) {
  ui::Context& ctx = root.ctx();
  for (auto it = trash_jobs.begin(); it != trash_jobs.end();) {
    auto outcome = it->take();
    if (!outcome) {
      ++it;
      continue;
    }
    it = trash_jobs.erase(it);
    if (outcome->result) {
      std::erase_if(prefs.recent, [&](const fs::path& p) { return same_path(p, outcome->folder); });
      save_prefs(prefs);
    }
    const TrashNews news = trash_news(*outcome);
    if (news.error) set_error(*news.error);
    if (auto* s = std::get_if<screen::Start>(&screen); s != nullptr && news.notice)
      s->state.set_notice(*news.notice, ctx.input_time());
  }

  auto* e = std::get_if<screen::Editor>(&screen);
  if (e == nullptr || !e->editor) {
    // Left by another road: the question belongs to that editor alone.
    keep_or_trash = false;
    return;
  }
  Editor& editor = *e->editor;
  const std::string name =
      editor.session ? editor.session->project().name : folder_display_name(editor.folder);
  if (keep_or_trash) {
    ui::Rect card{};
    const KeepChoice choice = draw_keep_question(root, name, editor.from_template, card);
    window.frame_areas.push_back(card);
    switch (choice) {
      case KeepChoice::None:
        break;
      case KeepChoice::Cancel:
        keep_or_trash = false;
        break;
      case KeepChoice::Keep:
        keep_or_trash = false;
        // Written on the task; the editor's end waits for it.
        start_full_save(editor, ctx.input_time());
        editor.fresh_project = false;
        show_start_screen(ctx, frame);
        return;
      case KeepChoice::Trash: {
        keep_or_trash = false;
        const fs::path folder = editor.folder;
        // Saves a changed project and drops the editor, which lets go of its files.
        show_start_screen(ctx, frame);
        start_trash(TrashOutcome{folder, name, TrashReason::KeepQuestion, {}});
        return;
      }
    }
  }
  if (editor.trash_requested) {
    ui::Rect card{};
    const TrashChoice choice = draw_trash_question(root, name, card);
    window.frame_areas.push_back(card);
    if (choice == TrashChoice::Cancel) editor.trash_requested = false;
    if (choice == TrashChoice::Confirm) {
      editor.trash_requested = false;
      const fs::path folder = editor.folder;
      show_start_screen(ctx, frame);
      start_trash(TrashOutcome{folder, name, TrashReason::EditorRequest, {}});
    }
  }
}

}  // namespace cw::studio
