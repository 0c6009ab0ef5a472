// The shell's drop step: the hint while files are dragged over the window,
// and a frame's drops turned into an open or an add request.
#include <spdlog/spdlog.h>

#include "cw/platform/app_folders.hpp"
#include "shell/app.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

void App::take_raw_input(const ui::RawInput& raw) {
  for (const auto& p : raw.dropped_files) drops.dropped.emplace_back(p);
  const bool was_hovered = !drops.hovered.empty();
  drops.hovered.clear();
  for (const auto& p : raw.hovered_files) drops.hovered.emplace_back(p);
  if (was_hovered != !drops.hovered.empty()) {
    if (drops.hovered.empty())
      spdlog::info("the drag left the window");
    else
      spdlog::info("{} item(s) dragged over the window", drops.hovered.size());
  }
}

void App::drop_step(ui::Ui& root, ui::WindowFrame& frame, FrameActions& actions) {
  const std::vector<fs::path> dropped = std::exchange(drops.dropped, {});
  for (auto it = voice_drops.begin(); it != voice_drops.end();) {
    auto takes = it->take();
    if (!takes) {
      ++it;
      continue;
    }
    // The takes belong to the editor they were dropped on.
    auto* shown = std::get_if<screen::Editor>(&screen);
    if (shown != nullptr && shown->editor && same_path(shown->editor->folder, it->editor_folder))
      add_dropped_takes(shown->editor->my_voice, *takes);
    it = voice_drops.erase(it);
  }
  // A running recording is never replaced by a project to open.
  if (std::holds_alternative<screen::Recording>(screen)) return;
  // While an add runs its Opening screen stays: a failure must come back to
  // the project it was added to, not to one a drop opened meanwhile.
  if (auto* o = std::get_if<screen::Opening>(&screen); o != nullptr && o->state.appending) return;
  auto* e = std::get_if<screen::Editor>(&screen);
  const bool editor_shown = e != nullptr && e->editor != nullptr;
  const bool my_voice_open = editor_shown && e->editor->my_voice.open;
  if (auto hint = drop_hint_for(drops.hovered, editor_shown, my_voice_open)) paint_drop_hint(root, *hint);
  if (dropped.empty()) return;
  spdlog::info("{} item(s) dropped", dropped.size());
  DropRequests asked = sort_drops(dropped, editor_shown, my_voice_open);
  if (!asked.my_voice.empty() && editor_shown) {
    if (auto folder = platform::my_voice_folder()) {
      auto job = MyVoiceDropJob::start(e->editor->folder, asked.my_voice, *folder, window.repaint);
      if (job)
        voice_drops.push_back(std::move(*job));
      else
        spdlog::warn("could not start taking the dropped sounds: {}", job.error().to_string());
    }
  }
  if (asked.append && editor_shown) {
    if (same_folder(*asked.append, e->editor->folder)) {
      set_error("That is the project open here. Drop another project to add it to the end of this one.");
    } else {
      // The appender reads the package as saved.
      e->editor->save_if_changed(root.ctx().input_time());
      finish_save_writes(*e->editor, root.ctx().input_time());
      spawn_project_appender(root.ctx(), frame, *asked.append);
    }
  }
  if (asked.open) actions.open_request = source_from_path(*asked.open);
}

}  // namespace cw::studio
