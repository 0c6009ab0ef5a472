/*
 * Checks that rectangles given as fractions of a frame stay inside 0..1 when they are clamped or
 * resized by dragging a side. Clamping takes a rectangle alone, while resizing also takes the
 * sides being moved and the movement. Both keep a least size of 0.05, except where a resize finds
 * no room for it, and both must cope with numbers that aren't finite.
 */
#include "cw/edits/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace cw::edits {
namespace {

// The size is settled first and the position then gives way: at 0.9 with a width of 0.5, x moves
// back to 0.5 and the width stays.
TEST(UnitRect, IsKeptInsideTheFrame) {
  struct Case {
    project::Rect in, out;
  } cases[] = {
      {{0, 0, 1, 1}, {0, 0, 1, 1}},
      {{0.5, 0.2, 0.01, 0.5}, {0.5, 0.2, 0.05, 0.5}},
      {{0.9, 0.9, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}},
      {{-0.2, 0, 2, 0.3}, {0, 0, 1, 0.3}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_unit_rect(c.in), c.out);
}

// An edge of -1 is the left or top side, 1 the right or bottom, and 0 leaves that axis alone.
// Dragging the left side from 0.2 by -0.3 stops at 0, so the width grows by 0.2 to 0.7. From x =
// 0.97 just 0.03 is left, less than the least width, so the side stays put.
TEST(UnitRectEdits, ResizeAndClampKeepARectangleInsideTheFrame) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    project::Rect start;
    int edge_x, edge_y;
    double dx, dy;
    project::Rect out;
  } cases[] = {
      {"the right side stops at 1", {0.2, 0.2, 0.5, 0.5}, 1, 0, 0.5, 0, {0.2, 0.2, 0.8, 0.5}},
      {"the right side keeps 0.05", {0.2, 0.2, 0.5, 0.5}, 1, 0, -0.6, 0, {0.2, 0.2, 0.05, 0.5}},
      {"a corner moves two sides", {0.2, 0.2, 0.5, 0.5}, -1, -1, -0.3, -0.3, {0, 0, 0.7, 0.7}},
      {"a bottom side", {0.2, 0.2, 0.5, 0.5}, 0, 1, 0, 0.1, {0.2, 0.2, 0.5, 0.6}},
      {"a move always clamps", {0.9, 0.9, 0.2, 0.2}, 0, 0, 0, 0, {0.8, 0.8, 0.2, 0.2}},
      {"no room for the right side: it stays", {0.97, 0.1, 0.02, 0.5}, 1, 0, 0.3, 0, {0.97, 0.1, 0.02, 0.5}},
      {"no room for the left side: it stays", {0, 0.1, 0.02, 0.5}, -1, 0, 0.3, 0, {0, 0.1, 0.02, 0.5}},
      {"a movement that is not a number", {0.2, 0.2, 0.5, 0.5}, 1, 1, nan, inf, {0.2, 0.2, 0.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const project::Rect r = resize_unit_rect(c.start, c.edge_x, c.edge_y, c.dx, c.dy);
    // Sums such as 0.2 + 0.5 aren't exact in binary, hence the tolerance.
    EXPECT_NEAR(r.x, c.out.x, 1e-12);
    EXPECT_NEAR(r.y, c.out.y, 1e-12);
    EXPECT_NEAR(r.width, c.out.width, 1e-12);
    EXPECT_NEAR(r.height, c.out.height, 1e-12);
  }
  struct Clamp {
    project::Rect in, out;
  } clamps[] = {
      {{0.3, 0.2, 1.4, 0.5}, {0, 0.2, 1, 0.5}},
      // Values that are not finite count as 0 before clamping.
      {{nan, inf, nan, -inf}, {0, 0, 0.05, 0.05}},
      {{0.5, 0.5, inf, 0.2}, {0.5, 0.5, 0.05, 0.2}},
  };
  for (const Clamp& c : clamps) EXPECT_EQ(clamp_unit_rect(c.in), c.out);
}

}  // namespace
}  // namespace cw::edits
