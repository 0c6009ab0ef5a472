/*
 * Keeps rectangles inside the unit square, at least 0.05 wide and high, while they are moved or
 * resized.
 */
#include "edits/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace cw::studio {

project::Rect clamp_unit_rect(project::Rect r) {
  // The size is settled first because the position's limit depends on it: x 0.9 with width 0.3
  // becomes 0.7. A non-finite size becomes 1, which forces the position to 0.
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

namespace {

// One axis of a resize: the new start and length.
std::pair<double, double> resize_axis(double start, double length, int edge, double delta) {
  constexpr double min_size = 0.05;
  const double end = start + length;
  if (edge > 0) {
    // The opposite edge stays fixed: start 0.2, length 0.3 and delta -0.4 give an end of 0.25, not
    // 0.1.
    const double moved = std::clamp(end + delta, start + min_size, 1.0);
    return {start, moved - start};
  }
  if (edge < 0) {
    const double moved = std::clamp(start + delta, 0.0, end - min_size);
    return {moved, end - moved};
  }
  return {start, length};
}

}  // namespace

project::Rect resize_unit_rect(const project::Rect& start, int edge_x, int edge_y, double dx, double dy) {
  // No edge held means a move: the size is kept and the position limited.
  if (edge_x == 0 && edge_y == 0)
    return clamp_unit_rect({start.x + dx, start.y + dy, start.width, start.height});
  project::Rect r = start;
  std::tie(r.x, r.width) = resize_axis(start.x, start.width, edge_x, dx);
  std::tie(r.y, r.height) = resize_axis(start.y, start.height, edge_y, dy);
  return r;
}

}  // namespace cw::studio
