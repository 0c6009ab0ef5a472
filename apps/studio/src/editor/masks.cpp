// Adding a blur mask at the playhead: where it goes is the document's rule;
// the editor pauses, selects it and shows the status.
#include "cw/edits/effects.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void add_blur_mask(Editor& e, EditorTime now) {
  if (!e.session || e.project().scenes.empty()) return;
  const std::optional<double> at = engine::timeline_to_source(e.session->segments(), e.playhead_ms);
  if (!at) return;
  const auto [w, h] = session::recording_size_at(*e.session, e.playhead_ms);
  const edits::Result r = edits::add_blur_mask(
      e.doc, edits::MaskPlace{*at, e.recording_length_ms(), static_cast<double>(w), static_cast<double>(h)});
  if (r.added) e.stop_playback();
  e.apply(r, now);
  if (r.added) e.select_mask(*r.added);
}

}  // namespace cw::studio
