// The audio items' own commands over cw::edits: a lane up or down, a
// clip's speed, and the background music as a whole.
#include "cw/edits/audio.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void Editor::move_clip_to_layer(std::string key, std::int32_t step, EditorTime now) {
  apply(edits::move_to_layer(doc, session->timeline, key, step), now);
}

void Editor::set_clip_speed(std::string id, double speed, EditorTime now) {
  apply(edits::set_audio_clip_speed(doc, id, speed), now);
}

void Editor::remove_background_audio(EditorTime now) {
  selection.music_clip.reset();
  apply(edits::remove_background_audio(doc), now);
}

}  // namespace cw::studio
