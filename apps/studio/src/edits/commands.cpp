// The commands of the delete tool, the transition tool and the background
// panel: each takes its undo step first, changes the first scene or the
// configuration, and brings the editor up to date.
#include <algorithm>

#include "cw/engine/slices.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void Editor::remove_zoom(std::string id, EditorTime now) {
  snapshot_undo();
  std::erase_if(project().scenes.front().zooms, [&](const project::Zoom& z) { return z.id == id; });
  after_edit(now);
}

void Editor::remove_mask(std::string id, EditorTime now) {
  snapshot_undo();
  std::erase_if(project().scenes.front().masks, [&](const project::Mask& m) { return m.id == id; });
  after_edit(now);
}

void Editor::delete_clip(std::size_t index, EditorTime now) {
  snapshot_undo();
  auto& slices = project().scenes.front().slices;
  slices = engine::remove_slice(slices, index);
  after_edit(now);
}

void Editor::set_cut_transition(std::string_view kind, std::size_t index, EditorTime now) {
  snapshot_undo();
  auto& slices = project().scenes.front().slices;
  // Callers name an existing slice; another index changes nothing.
  if (index < slices.size()) slices[index].cw_transition = project::Transition{std::string(kind), 500};
  after_edit(now);
}

void Editor::set_background_image(std::string name, EditorTime now) {
  snapshot_undo();
  project().config.styles.background.image = json::Value(std::move(name));
  after_edit(now);
}

}  // namespace cw::studio
