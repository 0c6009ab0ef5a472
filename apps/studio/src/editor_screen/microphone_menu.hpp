// The voice-over bar's microphone menu: the system default first, then
// each device; a pick becomes the editor's and the program's choice. UI thread.
#pragma once

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "editor/microphone_list.hpp"

namespace cw::studio {

// Draws the rows in the current menu and applies a click.
void microphone_menu(ui::Ui& ui, Editor& e);

// The voice-over bar's microphone drop-down: the start screen's menu look,
// at least max(260, `anchor_width`) wide, holding microphone_menu.
void voice_over_microphone_popup(ui::Ui& ui, Editor& e, float anchor_width);

}  // namespace cw::studio
