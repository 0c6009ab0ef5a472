// The two rows of buttons under an audio clip's settings: split and delete,
// and moving it to the layer above or below. They call the editor's
// commands, which record the undo steps and say what happened. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// "Split at playhead", "Split to new layer", "Delete".
void audio_clip_edit_row(Editor& e, const std::string& id, ui::Ui& ui);
// "Move up" (enabled off the top layer), "Move down".
void audio_clip_layer_row(std::uint32_t layer, Editor& e, const std::string& id, ui::Ui& ui);

}  // namespace cw::studio
