/*
 * Draws two rows of buttons for one audio clip and passes each click to an editor command with the
 * frame's time. No state is kept here, so the caller supplies the clip's id and layer anew on each
 * call.
 */
#include "sidebar/audio_clip_rows.hpp"

#include "cw/ui/plain_widgets.hpp"
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

void audio_clip_edit_row(Editor& e, const std::string& id, ui::Ui& ui) {
  ui.horizontal([&](ui::Ui& row) {
    const EditorTime now = frame_time(row);
    if (ui::standard_button(row, "Split at playhead").clicked) e.split_at_playhead(now);
    const ui::Response to_new = ui::standard_button(row, "Split to new layer");
    row.hover_text(to_new, "Cut at the playhead and move the right-hand part one lane down");
    // The clip is named by id here, whereas the buttons on either side pass none and leave the
    // target to the editor.
    if (to_new.clicked) e.split_audio_clip_at(id, e.playhead_ms, true, now);
    if (ui::standard_button(row, "Delete").clicked) e.delete_selection(now);
  });
}

void audio_clip_layer_row(std::uint32_t layer, Editor& e, const std::string& id, ui::Ui& ui) {
  ui.horizontal([&](ui::Ui& row) {
    const EditorTime now = frame_time(row);
    if (ui::standard_button(row, "Move up", layer != 0).clicked) e.move_clip_to_layer(id, -1, now);
    if (ui::standard_button(row, "Move down").clicked) e.move_clip_to_layer(id, 1, now);
  });
}

}  // namespace cw::studio
