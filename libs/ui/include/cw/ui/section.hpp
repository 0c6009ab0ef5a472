// Grouping inside a page: a thin line between parts, and a section whose
// body folds away under its header. UI thread only.
#pragma once

#include <string_view>

#include "cw/ui/ui.hpp"

namespace cw::ui {

// A 1-point line in the border colour across the available width, with
// 6 points of space above and below.
void separator(Ui& ui);

// A header row (a chevron and `title` at 14 points) that opens and closes
// the section on a click; `body` is drawn below it while open. The open
// state is kept in the context's memory under the header's id, so it lasts
// while the same section is drawn; it starts closed unless `open_at_first`.
// Returns whether the body was drawn this frame.
bool collapsible_section(Ui& ui, std::string_view title, AddFn body, bool open_at_first = false);

}  // namespace cw::ui
