// A rectangle of the desktop: x, y, width, height, in the unit its user
// states (pixels or points). Plain value.
#pragma once

#include "cw/core/rect.hpp"

namespace cw::platform {

using Rect = cw::Rect;

}  // namespace cw::platform
