#include "cw/edits/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace cw::edits {

namespace {

// A value that is not finite counts as 0.
double finite_or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace

project::Rect clamp_unit_rect(project::Rect r) {
  auto size = [](double v) { return std::clamp(finite_or_zero(v), 0.05, 1.0); };
  r.width = size(r.width);
  r.height = size(r.height);
  auto place = [](double v, double extent) { return std::clamp(finite_or_zero(v), 0.0, 1.0 - extent); };
  r.x = place(r.x, r.width);
  r.y = place(r.y, r.height);
  return r;
}

namespace {

// The moving side clamped into lo … hi; when the rectangle leaves it no
// such range (it was not valid to begin with) or the movement is not a
// number, the side stays where it was.
double move_side(double side, double delta, double lo, double hi) {
  const double moved = side + delta;
  if (!(lo <= hi) || !std::isfinite(moved)) return side;
  return std::clamp(moved, lo, hi);
}

// One axis of a resize: the new start and length.
std::pair<double, double> resize_axis(double start, double length, int edge, double delta) {
  constexpr double min_size = 0.05;
  const double end = start + length;
  if (edge > 0) {
    const double moved = move_side(end, delta, start + min_size, 1.0);
    return {start, moved - start};
  }
  if (edge < 0) {
    const double moved = move_side(start, delta, 0.0, end - min_size);
    return {moved, end - moved};
  }
  return {start, length};
}

}  // namespace

project::Rect resize_unit_rect(const project::Rect& start, int edge_x, int edge_y, double dx, double dy) {
  if (edge_x == 0 && edge_y == 0)
    return clamp_unit_rect({start.x + dx, start.y + dy, start.width, start.height});
  project::Rect r = start;
  std::tie(r.x, r.width) = resize_axis(start.x, start.width, edge_x, dx);
  std::tie(r.y, r.height) = resize_axis(start.y, start.height, edge_y, dy);
  return r;
}

}  // namespace cw::edits
