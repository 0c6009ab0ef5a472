// The modal card: a framed box in the middle of the window, the
// look the Opening card and the error dialog share.
//
// Threads: UI thread only.
#pragma once

#include "cw/ui/icons.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// Draws the content through `add` in a card as high as what it lays out
// (its texts at their faces' real line heights, its buttons whole), then
// the card's frame under it; the card's rectangle. A card is centred by
// the height its content had in the last frame; in its first frame, before
// that is known, it is drawn out of sight.
ui::Rect card(ui::Ui& root, ui::AddFn add);

// The badge at the head of a card: `icon` in `color` on a 40-point tile.
void card_badge(ui::Ui& row, ui::Icon icon, ui::Color color);

}  // namespace cw::studio
