// The shell's drop step: the hint while files are dragged over the window,
// and a frame's drops turned into an open or an add request.
#include <spdlog/spdlog.h>

#include "shell/app.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

void App::take_raw_input(const ui::RawInput& raw) {
  for (const auto& p : raw.dropped_files) drops.dropped.emplace_back(p);
  drops.hovered.clear();
  for (const auto& p : raw.hovered_files) drops.hovered.emplace_back(p);
}

void App::drop_step(ui::Ui& root, ui::WindowFrame& frame, FrameActions& actions) {
  const std::vector<fs::path> dropped = std::exchange(drops.dropped, {});
  // A running recording is never replaced by a project to open.
  if (std::holds_alternative<screen::Recording>(screen)) return;
  // While an add runs its Opening screen stays: a failure must come back to
  // the project it was added to, not to one a drop opened meanwhile.
  if (auto* o = std::get_if<screen::Opening>(&screen); o != nullptr && o->state.appending) return;
  auto* e = std::get_if<screen::Editor>(&screen);
  const bool editor_shown = e != nullptr && e->editor != nullptr;
  // The My voice form is not part of this editor yet: its takes are not taken.
  constexpr bool my_voice_open = false;
  if (auto hint = drop_hint_for(drops.hovered, editor_shown, my_voice_open)) paint_drop_hint(root, *hint);
  if (dropped.empty()) return;
  spdlog::info("{} item(s) dropped", dropped.size());
  DropRequests asked = sort_drops(dropped, editor_shown, my_voice_open);
  if (asked.append && editor_shown) {
    if (same_folder(*asked.append, e->editor->folder)) {
      set_error("That is the project open here. Drop another project to add it to the end of this one.");
    } else {
      e->editor->save_if_changed();
      spawn_project_appender(root.ctx(), frame, *asked.append);
    }
  }
  if (asked.open) actions.open_request = source_from_path(*asked.open);
}

}  // namespace cw::studio
