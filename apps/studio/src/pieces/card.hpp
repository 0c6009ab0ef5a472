// The modal card: a framed box in the middle of the window, the
// look the Opening card and the error dialog share.
//
// Threads: UI thread only.
#pragma once

#include "cw/ui/icons.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// Draws the card's frame for content `content_height` high, then the
// content through `add`; the card's rectangle.
ui::Rect card(ui::Ui& root, float content_height, ui::AddFn add);

// The badge at the head of a card: `icon` in `color` on a 40-point tile.
void card_badge(ui::Ui& row, ui::Icon icon, ui::Color color);

}  // namespace cw::studio
