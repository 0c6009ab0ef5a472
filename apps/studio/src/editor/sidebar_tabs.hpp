// The editor's sidebar: a column of twelve section tabs beside the card
// that holds the chosen section's content. No state of its own: the chosen
// section is the editor's. UI thread.
#pragma once

#include <array>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The sections top to bottom.
inline constexpr std::array<SidebarSection, 12> sidebar_tab_order = {
    SidebarSection::agent,         SidebarSection::general,      SidebarSection::cursor,
    SidebarSection::camera_layout, SidebarSection::camera_style, SidebarSection::captions,
    SidebarSection::audio,         SidebarSection::narration,    SidebarSection::shortcuts,
    SidebarSection::animations,    SidebarSection::device,       SidebarSection::chapters};

// The tabs, top to bottom in `ui`; a click chooses its section.
void sidebar_tabs(SidebarSection& section, ui::Ui& ui);
// The tabs, then the card with the content the editor holds for the section
// (the assistant's chat as it is, the others in a vertical scroll area).
void sidebar_column(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
