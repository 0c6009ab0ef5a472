#include "edits/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace cw::studio {

project::Rect clamp_unit_rect(project::Rect r) {
  auto size = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.05, 1.0) : 1.0; };
  r.width = size(r.width);
  r.height = size(r.height);
  auto place = [](double v, double extent) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0 - extent) : 0.0;
  };
  r.x = place(r.x, r.width);
  r.y = place(r.y, r.height);
  return r;
}

}  // namespace cw::studio
