// The shell's step for share links, every frame whatever the screen: the
// editor's stop and request taken, the channels read, the ends reported.
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "shell/app.hpp"

namespace cw::studio {

void App::share_step(ui::Context& ctx) {
  auto* shown = std::get_if<screen::Editor>(&screen);
  studio::Editor* editor = shown ? shown->editor.get() : nullptr;
  if (!shares) {
    if (!editor || !editor->export_dialog.share_request) return;  // nothing to run yet
    shares = std::make_unique<ShareJobs>(
        share_body,
        [this](std::string summary, std::string body) {
          if (!notifier) notifier = std::make_unique<platform::Notifier>();
          notifier->post(std::move(summary), std::move(body));
        },
        window.repaint);
  }
  const EditorTime now = ctx.input_time();
  if (editor) {
    auto started = shares->take_from_editor(editor->export_dialog, editor->folder, [&] {
      if (auto saved = editor->save(true, now); !saved) spdlog::warn("share: {}", saved.error());
    });
    if (!started) {
      // The program cannot run without its threads.
      spdlog::critical("{}", started.error());
      std::abort();
    }
  }
  const auto report = shares->poll(editor ? std::optional(editor->folder) : std::nullopt,
                                   [&](std::string text) { ctx.copy_text(std::move(text)); });
  if (editor) {
    editor->export_dialog.share_progress = shares->progress_for(editor->folder);
    if (report.outcome) editor->export_dialog.share_outcome = report.outcome;
    if (report.status) editor->set_status(*report.status, now);
  }
  if (!shares->empty()) ctx.request_repaint_after(0.5);
}

}  // namespace cw::studio
