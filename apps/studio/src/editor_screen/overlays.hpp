// Rectangles edited by dragging on the preview's picture: the crop while
// the crop controls are open, and the areas of the selected mask. Both grab
// an edge within 10 points, move from inside, and show the edge's cursor.
// UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

struct EdgeHit {
  std::int8_t x = 0;  // −1 left, 0 inside (move), 1 right
  std::int8_t y = 0;  // −1 top, 0 inside, 1 bottom
  friend bool operator==(const EdgeHit&, const EdgeHit&) = default;
};
// The edges of `r` within 10 points of `p` (left and top win), inside it
// no edge, else none.
std::optional<EdgeHit> edge_test(const ui::Rect& r, ui::Vec2 p);
ui::CursorIcon edge_cursor(EdgeHit edges);

// The outline and corner and side handles of `r`; thirds lines when active.
void paint_frame_handles(const ui::Painter& painter, const ui::Rect& r, ui::Color color, bool active);

// "80 % × 75 %".
std::string crop_size_label(const project::Rect& r);
// Each stored channel times 0.72, rounded.
ui::Color crop_shade(ui::Color c);

// While crop editing: the shade outside the crop, its frame and size, the
// drags, and Enter (apply) or Escape (discard). `image` is the picture's rectangle.
void crop_overlay(ui::Ui& ui, Editor& e, const ui::Rect& image);
// The selected mask's areas at the playhead, dragged one undo step each.
// True when the picture under it was clicked without a drag.
bool mask_overlay(ui::Ui& ui, Editor& e, const ui::Rect& image);

}  // namespace cw::studio
