// The recent strip's header: its section label and the buttons that switch
// between recent projects and templates, open a project or make a new one.
//
// Threads: UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "cw/ui/icons.hpp"
#include "cw/ui/ui.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {

// One header button: icon and title, filled while hovered, with a tooltip.
ui::Response home_menu_button(ui::Ui& ui, ui::Icon icon, std::string_view title, std::string_view tooltip);

// The header row (in a horizontal row): "RECENT PROJECTS" or "TEMPLATES",
// then, at the right end, New, Open and Templates or Recent.
void home_header(ui::Ui& row, bool& templates_tab, std::optional<StartAction>& action);

}  // namespace cw::studio
