/*
 * Draws icons through a painter that records shapes in a log, and checks the logged points, radii
 * and stroke widths against numbers worked out from the icon's rectangle. Rules meant for the
 * whole set walk the icons by index up to kIconCount, while proportions and shared drawings are
 * checked on named icons. Each drawing starts from a fresh log, so a shape's index is its place in
 * that icon's drawing order, and several tests depend on that order.
 */
#include "cw/ui/icons.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cw::ui {
namespace {

// The log is the one target handed to the painter, the other two arguments being null. The shapes
// are returned by value because the log ends with the call.
std::vector<Shape> draw(Icon icon, Rect rect) {
  ShapeLog log;
  Painter p(nullptr, nullptr, &log);
  paint_icon(p, rect, icon, kWhite);
  return log.shapes;
}

// Relies on the icons being numbered from 0 without gaps, so that counting up to kIconCount
// reaches all of them.
Icon nth(std::size_t i) {
  return static_cast<Icon>(i);
}

TEST(Icons, FrameIsHalfTheSmallerSideCentred) {
  struct Case {
    Rect rect;
    Vec2 centre;
    float r;
  };
  // A comparison with NaN is false, so a plain minimum could return either operand depending on
  // their order. The NaN is therefore tried once as the height and once as the width.
  const float nan = std::nanf("");
  const Case cases[] = {
      {{{0, 0}, {40, 20}}, {20, 10}, 10},
      {{{0, 0}, {24, 24}}, {12, 12}, 12},
      {{{10, 0}, {30, 100}}, {20, 50}, 10},
  };
  for (const auto& c : cases) {
    // The record icon is a ring of 0.85 r and a disc of 0.5 r around the centre.
    auto shapes = draw(Icon::Record, c.rect);
    // Stops the test here on a mismatch, since both shapes are indexed below. For the 40 by 20 box
    // the unit r is 10, so the ring is 8.5 and the disc 5.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].kind, ShapeKind::CircleStroke);
    EXPECT_FLOAT_EQ(shapes[0].points[0].x, c.centre.x);
    EXPECT_FLOAT_EQ(shapes[0].points[0].y, c.centre.y);
    EXPECT_FLOAT_EQ(shapes[0].radius, 0.85f * c.r);
    EXPECT_FLOAT_EQ(shapes[1].radius, 0.5f * c.r);
  }
  // A side that is not a number yields to the other.
  EXPECT_FLOAT_EQ(draw(Icon::Record, {{0, 0}, {nan, 20}})[0].radius, 8.5f);
  EXPECT_FLOAT_EQ(draw(Icon::Record, {{0, 0}, {30, nan}})[0].radius, 0.85f * 15);
}

// The smaller side is 0, so the unit is 0 and all offsets from the centre vanish. The centre
// itself still comes from both sides: y is (5 + 30) / 2 = 17.5.
TEST(Icons, ZeroWidthPutsEveryPointAtTheCentre) {
  const Rect rect{{5, 5}, {5, 30}};
  for (std::size_t i = 0; i < kIconCount; ++i) {
    for (const auto& s : draw(nth(i), rect)) {
      for (Vec2 p : s.points) {
        EXPECT_FLOAT_EQ(p.x, 5) << "icon " << i;
        EXPECT_FLOAT_EQ(p.y, 17.5f) << "icon " << i;
      }
      // Filled circles are not checked, because some are dots whose radius stays 1.2 at any size.
      if (s.kind == ShapeKind::CircleStroke) {
        EXPECT_EQ(s.radius, 0) << "icon " << i;
      }
    }
  }
}

TEST(Icons, EveryIconStaysWithinNinetyFivePercentOfTheUnit) {
  const float r = 50;
  const Vec2 c{50, 50};
  // The unit is 50 here, so shapes may reach 47.5 from the centre along either axis. The extra
  // thousandth allows for float rounding.
  const float limit = 0.95f * r + 1e-3f;
  for (std::size_t i = 0; i < kIconCount; ++i) {
    auto shapes = draw(nth(i), {{0, 0}, {100, 100}});
    EXPECT_FALSE(shapes.empty()) << "icon " << i;
    for (const auto& s : shapes) {
      const bool circle = s.kind == ShapeKind::CircleStroke || s.kind == ShapeKind::CircleFilled;
      // A circle logs its centre as its point, so its radius is added to get the outer edge.
      // Stroke widths are not counted for any shape.
      const float extra = circle ? s.radius : 0;
      for (Vec2 p : s.points) {
        EXPECT_LE(std::abs(p.x - c.x) + extra, limit) << "icon " << i;
        EXPECT_LE(std::abs(p.y - c.y) + extra, limit) << "icon " << i;
      }
    }
  }
}

// Positions may differ by 1e-4, but radius, stroke width and indices must match exactly. Points
// are compared in order, so a mirrored drawing must list them in the same sequence. With mirror_x,
// a is reflected about x = cx: around 16, an x of 10 becomes 22. Colour is not compared.
bool same(const Shape& a, const Shape& b, bool mirror_x, float cx) {
  if (a.kind != b.kind || a.points.size() != b.points.size() || a.radius != b.radius ||
      a.stroke_width != b.stroke_width || a.indices != b.indices)
    return false;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    float ax = mirror_x ? 2 * cx - a.points[i].x : a.points[i].x;
    if (std::abs(ax - b.points[i].x) > 1e-4f || std::abs(a.points[i].y - b.points[i].y) > 1e-4f) return false;
  }
  return true;
}

TEST(Icons, SharedDrawingsAndTheMirroredRedo) {
  const Rect rect{{0, 0}, {32, 32}};
  const std::pair<Icon, Icon> pairs[] = {{Icon::Device, Icon::DeviceFrame},
                                         {Icon::Sparkle, Icon::Animations},
                                         {Icon::Keyboard, Icon::Shortcuts}};
  for (auto [a, b] : pairs) {
    auto sa = draw(a, rect);
    auto sb = draw(b, rect);
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i) EXPECT_TRUE(same(sa[i], sb[i], false, 0));
  }
  // The box is 32 wide, so the mirror axis passed below is x = 16.
  auto undo = draw(Icon::Undo, rect);
  auto redo = draw(Icon::Redo, rect);
  ASSERT_EQ(undo.size(), redo.size());
  for (std::size_t i = 0; i < undo.size(); ++i)
    EXPECT_TRUE(same(undo[i], redo[i], true, 16)) << "shape " << i;
  // Zoom out is zoom in without its last stroke.
  auto in = draw(Icon::ZoomIn, rect);
  auto out = draw(Icon::ZoomOut, rect);
  ASSERT_EQ(in.size(), out.size() + 1);
}

TEST(Icons, FilledHeartIsAFanMeshUnderTheOutline) {
  const Rect rect{{0, 0}, {40, 40}};
  auto filled = draw(Icon::HeartFilled, rect);
  auto outline = draw(Icon::Heart, rect);
  ASSERT_EQ(filled.size(), 2u);
  ASSERT_EQ(outline.size(), 1u);
  const Shape& mesh = filled[0];
  ASSERT_EQ(mesh.kind, ShapeKind::Mesh);
  // One hub and 48 points on the rim. A closed fan has as many triangles as rim points, so there
  // are 48 * 3 = 144 indices.
  EXPECT_EQ(mesh.points.size(), 49u);
  ASSERT_EQ(mesh.indices.size(), 144u);
  EXPECT_FLOAT_EQ(mesh.points[0].x, 20);
  EXPECT_FLOAT_EQ(mesh.points[0].y, 20 + 0.1f * 20);
  // Triangles (0, k, k + 1) and the closing (0, 48, 1).
  for (std::uint16_t k = 1; k <= 47; ++k) {
    // The last turn, k = 47, checks indices 138 to 140, which leaves 141 to 143 for the closing
    // triangle.
    EXPECT_EQ(mesh.indices[(k - 1) * 3], 0);
    EXPECT_EQ(mesh.indices[(k - 1) * 3 + 1], k);
    EXPECT_EQ(mesh.indices[(k - 1) * 3 + 2], k + 1);
  }
  EXPECT_EQ(mesh.indices[141], 0);
  EXPECT_EQ(mesh.indices[142], 48);
  EXPECT_EQ(mesh.indices[143], 1);
  EXPECT_TRUE(same(filled[1], outline[0], false, 0));
  ASSERT_EQ(outline[0].kind, ShapeKind::ClosedPolyline);
  // The notch first, the tip half way.
  EXPECT_NEAR(outline[0].points[0].y, 20 - 0.394f * 20, 0.01f);
  // With centre 20 and unit 20 the tip is at y = 38 and the notch near 12.12, y growing downwards.
  // Point 24 is half of the 48 steps round the rim.
  EXPECT_NEAR(outline[0].points[24].y, 20 + 0.9f * 20, 0.01f);
}

TEST(Icons, StrokesAndDotsKeepTheirWidthAtAnySize) {
  for (float side : {12.0f, 24.0f, 96.0f}) {
    for (std::size_t i = 0; i < kIconCount; ++i) {
      const Icon icon = nth(i);
      const float expected = icon == Icon::Agent ? 1.8f : 1.6f;
      for (const auto& s : draw(icon, {{0, 0}, {side, side}})) {
        // The wider stroke applies to this icon's straight lines alone; its other strokes fall
        // through to the common width.
        if (s.kind == ShapeKind::Line && icon == Icon::Quality) {
          EXPECT_FLOAT_EQ(s.stroke_width, 2.2f);
        } else if (s.kind == ShapeKind::Line || s.kind == ShapeKind::RectStroke ||
                   s.kind == ShapeKind::CircleStroke || s.kind == ShapeKind::Polyline ||
                   s.kind == ShapeKind::ClosedPolyline) {
          EXPECT_FLOAT_EQ(s.stroke_width, expected) << "icon " << i << " side " << side;
        }
      }
    }
    for (Icon dotted : {Icon::Window, Icon::Keyboard}) {
      // Counted so that an icon drawn without dots fails instead of passing an empty loop.
      int dots = 0;
      for (const auto& s : draw(dotted, {{0, 0}, {side, side}}))
        if (s.kind == ShapeKind::CircleFilled) {
          EXPECT_FLOAT_EQ(s.radius, 1.2f);
          ++dots;
        }
      EXPECT_GT(dots, 0);
    }
    // A ring grows with the box.
    EXPECT_FLOAT_EQ(draw(Icon::Search, {{0, 0}, {side, side}})[0].radius, 0.55f * side / 2);
  }
}

}  // namespace
}  // namespace cw::ui
