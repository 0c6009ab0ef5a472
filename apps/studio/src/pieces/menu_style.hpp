// The look of the program's device and choice menus (the start screen's
// choosers, its recent-project menu, the editor's microphone menu).
//
// Threads: UI thread only.
#pragma once

#include "cw/ui/body_style.hpp"

namespace cw::studio {

// The menus' body style, at least `min_width` wide.
ui::BodyStyle menu_body_style(float min_width);

}  // namespace cw::studio
