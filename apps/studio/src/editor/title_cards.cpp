// Adding and removing title cards: the slices and the titles lying on a
// removed card are the document's (cw::edits); here the playhead moves into
// a new card and its title is selected.
#include <mutex>

#include "editor/layers.hpp"

namespace cw::studio {

void Editor::add_title_card(std::size_t index, EditorTime now) {
  const edits::Result r = edits::add_title_card(doc, index);
  apply(r, now);
  if (!r.stepped) return;
  if (auto at = edits::new_title_card_playhead(session->segments(), index)) {
    playhead_ms = *at;
    if (preview_audio) {
      std::lock_guard lock(preview_audio->shared().mutex);
      preview_audio->shared().position_ms = playhead_ms;
      preview_audio->shared().last_callback.reset();
    }
  }
  if (r.added && !r.added->empty()) select_layer(*r.added);
}

void Editor::delete_title_card(std::size_t index, EditorTime now) {
  const edits::Result r = edits::delete_title_card(doc, session->segments(), index);
  if (r.stepped) selection.clip.reset();
  apply(r, now);
}

}  // namespace cw::studio
