// The sidebar's body for a section: the selected item's inspector, a
// separator, then the section, in one scroll area. It keeps no state of its
// own between frames. UI thread only.
#pragma once

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/sections.hpp"

namespace cw::studio {

// One frame of the body for the section's row; nothing for a section that
// takes the whole card (the assistant's).
void sidebar_body(Editor& e, const SidebarSectionRow& row, ui::Ui& ui);
// The same for the section's row in the table.
void sidebar_body(Editor& e, SidebarSection section, ui::Ui& ui);

}  // namespace cw::studio
