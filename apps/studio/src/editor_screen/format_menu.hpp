// The format button's pop-up: one checked row per output format. UI thread.
#pragma once

#include "cw/project/config.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// Draws the rows; a chosen row is stored (one undo step). Gives whether a
// row was chosen in this frame, so the caller closes the pop-up.
bool output_format_menu(ui::Ui& menu, const project::OutputAspect& current, Editor& e);

}  // namespace cw::studio
