// The editor's sidebar: a column of section tabs beside the card that holds
// the chosen section's content, both from the table of sections. No state
// of its own: the chosen section is the editor's. UI thread.
#pragma once

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The tabs, top to bottom in `ui`; a click chooses its section.
void sidebar_tabs(SidebarSection& section, ui::Ui& ui);
// The tabs, then the card with the chosen section's content (the
// assistant's chat as it is, the others in a vertical scroll area).
void sidebar_column(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
