// Rectangles in 0 … 1 units of the recording (crop and mask areas).
#pragma once

#include "cw/project/geometry.hpp"

namespace cw::studio {

// Width and height limited to 0.05 … 1, then moved to lie inside 0 … 1.
project::Rect clamp_unit_rect(project::Rect r);

}  // namespace cw::studio
