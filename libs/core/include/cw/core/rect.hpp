// A rectangle: x, y, width, height, in the unit its user states (pixels,
// points or a share of the frame). Plain value.
#pragma once

namespace cw {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace cw
