// The sidebar's body for a section: the selected item's inspector, a
// separator, then the section, in one scroll area. It keeps no state of its
// own between frames. UI thread only.
#pragma once

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// One frame of the body for `section` (never called for Agent).
void sidebar_body(Editor& e, SidebarSection section, ui::Ui& ui);

}  // namespace cw::studio
