// Rectangles in 0 … 1 units of the recording (crop and mask areas).
#pragma once

#include "cw/project/geometry.hpp"

namespace cw::edits {

// Width and height limited to 0.05 … 1, then moved to lie inside 0 … 1;
// values that are not finite count as 0.
project::Rect clamp_unit_rect(project::Rect r);

// `start` changed by a pointer movement (dx, dy) in the same units: with no
// edge it moves (then clamped); a right or bottom edge stays between 0.05
// beyond the opposite edge and 1, a left or top edge between 0 and 0.05
// before the opposite edge. A side left no such range, or moved by a value
// that is not finite, stays where it was.
project::Rect resize_unit_rect(const project::Rect& start, int edge_x, int edge_y, double dx, double dy);

}  // namespace cw::edits
