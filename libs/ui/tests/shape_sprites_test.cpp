// Rounded rectangles and circles drawn from the atlas's sprites: the first
// frame draws a new shape as the toolkit's path, the next from its sprites;
// both frames' draw lists are rasterised here (bilinear samples of the
// atlas, the vertices' colours interpolated) and compared pixel by pixel
// with the exact shape and with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cw/ui/harness.hpp"
#include "draw_raster.hpp"

namespace cw::ui {
namespace {

constexpr int kSize = 96;  // the canvas, pixels

// The shape's covered share of each pixel, from 8 × 8 samples of the exact
// rounded rectangle or circle (a stroke: its band, at least a pixel wide).
struct Exact {
  bool circle = false;
  Rect rect;  // points; a circle's centre is rect.min
  float radius = 0;
  float band = 0;  // 0: filled
  [[nodiscard]] float distance(Vec2 p) const {  // points, negative inside
    if (circle) return std::hypot(p.x - rect.min.x, p.y - rect.min.y) - radius;
    const float r = std::min({radius, rect.width() / 2 - 1, rect.height() / 2 - 1});
    const Vec2 c{(rect.min.x + rect.max.x) / 2, (rect.min.y + rect.max.y) / 2};
    const float qx = std::abs(p.x - c.x) - rect.width() / 2 + r, qy = std::abs(p.y - c.y) - rect.height() / 2 + r;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
  }
  [[nodiscard]] std::vector<float> cover(float ppp) const {
    std::vector<float> out(static_cast<std::size_t>(kSize) * kSize, 0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        int in = 0;
        for (int j = 0; j < 8; ++j)
          for (int i = 0; i < 8; ++i) {
            const Vec2 p{(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / 8) / ppp,
                         (static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / 8) / ppp};
            const float d = distance(p) * ppp;
            in += band > 0 ? std::abs(d) <= std::max(band * ppp, 1.0f) / 2 : d <= 0;
          }
        out[static_cast<std::size_t>(y) * kSize + x] = static_cast<float>(in) / 64;
      }
    return out;
  }
};

struct Difference {
  float worst = 0, sum = 0, inked = 0;
};
Difference difference(const std::vector<float>& a, const std::vector<float>& b) {
  Difference d;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d.worst = std::max(d.worst, std::abs(a[i] - b[i]));
    d.sum += std::abs(a[i] - b[i]);
    d.inked += a[i];
  }
  return d;
}

TEST(ShapeSprites, RoundedShapesAreDrawnExactlyWithFarFewerTriangles) {
  const Color white{255, 255, 255, 255};
  struct Case {
    std::string name;
    float ppp;
    Exact shape;
    std::size_t sprite_triangles;  // the second frame's; 0: stays a path
  } cases[] = {
      // No taller than a cap tile: both ends and the middle stretched (an
      // outline's middle as its two bands).
      {"filled", 1, {false, {{10, 12}, {70, 50}}, 8}, 6},
      {"filled off the pixel grid", 1, {false, {{10.5f, 12.25f}, {70.5f, 50.75f}}, 6.5f}, 6},
      // Each corner in its pixel where the others are not.
      {"filled at four phases", 1, {false, {{10.25f, 12.5f}, {70.625f, 50.125f}}, 7}, 6},
      {"stroked at four phases", 1, {false, {{10.75f, 12}, {70.25f, 50.375f}}, 7, 1.5f}, 8},
      {"stroked thin", 1, {false, {{10, 12}, {70, 50}}, 6, 1}, 8},
      {"stroked thin on pixel centres", 1, {false, {{10.5f, 12.5f}, {70.5f, 50.5f}}, 6, 1}, 8},
      {"stroked at 2.5", 1, {false, {{10, 12}, {70, 50}}, 12, 2.5f}, 8},
      // A pill: the rounding clamped to half the height less a point.
      {"pill", 1, {false, {{8, 30}, {88, 54}}, 100}, 6},
      // Taller: four corners, four edges and the middle.
      {"filled tall", 1, {false, {{10, 4}, {70, 88}}, 8}, 18},
      {"stroked tall at four phases", 1, {false, {{10.75f, 4.5f}, {60.25f, 90.375f}}, 7, 1.5f}, 16},
      {"disc", 1, {true, {{40, 40}, {40, 40}}, 18}, 2},
      {"small disc off the grid", 1, {true, {{20.5f, 20.25f}, {20.5f, 20.25f}}, 3}, 2},
      {"ring", 1, {true, {{48, 48}, {48, 48}}, 30, 1.5f}, 2},
      {"twice the pixels", 2, {false, {{5, 6}, {40, 30}}, 6, 1}, 8},
      // Beyond the sheet's limits the path stays.
      {"large disc", 1, {true, {{48, 48}, {48, 48}}, 46}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::Harness h{{kSize / k.ppp, kSize / k.ppp}};
    h.set_pixels_per_point(k.ppp);
    h.frame([](Ui&) {});  // the first atlas
    const Exact& e = k.shape;
    auto draw = [&](Ui& root) {
      const Painter p = root.painter();
      // The toolkit strokes a circle half a pixel inside the radius it is given.
      if (e.circle && e.band > 0) p.circle_stroke(e.rect.min, e.radius + 0.5f, {e.band, white});
      if (e.circle && e.band <= 0) p.circle_filled(e.rect.min, e.radius, white);
      if (!e.circle && e.band > 0) p.rect_stroke(e.rect, e.radius, {e.band, white});
      if (!e.circle && e.band <= 0) p.rect_filled(e.rect, e.radius, white);
    };
    const testing::FrameRecord path = h.frame(draw);
    const testing::FrameRecord sprite = h.frame(draw);
    EXPECT_EQ(path.shapes.size(), sprite.shapes.size());  // the shape log does not change
    testing::AtlasAlpha atlas;
    h.ctx().font_atlas_pixels(&atlas.pixels, &atlas.width, &atlas.height);
    ASSERT_NE(atlas.pixels, nullptr);
    std::size_t path_triangles = 0, sprite_triangles = 0;
    const std::vector<float> toolkit = testing::rasterise(path, atlas, k.ppp, kSize, path_triangles);
    const std::vector<float> drawn = testing::rasterise(sprite, atlas, k.ppp, kSize, sprite_triangles);
    if (k.sprite_triangles == 0) {
      EXPECT_EQ(sprite_triangles, path_triangles);
      continue;
    }
    EXPECT_EQ(sprite_triangles, k.sprite_triangles);
    EXPECT_GT(path_triangles, 2 * sprite_triangles);
    // Against the exact shape: a pixel-wide ramp across each edge.
    const Difference exact = difference(e.cover(k.ppp), drawn);
    EXPECT_LT(exact.worst, 0.35f);  // an edge across the pixel's diagonal ramps a little differently
    EXPECT_LT(exact.sum, 0.03f * exact.inked);
    EXPECT_GT(exact.inked, 20);
    // Against the toolkit's path: the same shape in the same place (its
    // arcs are polygons; a shape misplaced by a pixel would differ by its
    // ink). Its fringe is a point wide, two pixels at twice the pixels,
    // where the sprites keep one.
    if (k.ppp != 1) continue;
    const Difference path_to_sprite = difference(toolkit, drawn);
    EXPECT_LT(path_to_sprite.sum, 0.3f * path_to_sprite.inked);
  }
}

// Shapes that find the sheet full stay paths until the sheet starts again
// (at most every two seconds), filled then with what is shown.
TEST(ShapeSprites, AFullSheetStartsAgainWithTheShapesShown) {
  testing::Harness h{{800, 600}};
  h.frame([](Ui&) {});
  auto discs = [](float first_radius, int n) {
    return [=](Ui& root) {
      for (int i = 0; i < n; ++i)
        root.painter().circle_filled({400, 300}, first_radius + 0.5f * static_cast<float>(i), {255, 255, 255, 255});
    };
  };
  auto triangles = [](const testing::FrameRecord& f) {
    std::size_t n = 0;
    for (const auto& l : f.draw_lists) n += l.indices.size() / 3;
    return n;
  };
  auto wait = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  const auto large = discs(26, 28);       // more than the sheet holds
  const auto others = discs(26.25f, 10);  // as large, each its own sprite
  const std::size_t paths = triangles(h.frame(large));
  const std::size_t first = triangles(h.frame(large));  // some from sprites, the rest paths
  EXPECT_LT(first, paths);
  wait(0.3);
  EXPECT_EQ(triangles(h.frame(large)), first);  // the full sheet keeps what it has
  h.frame(others);
  wait(0.3);
  EXPECT_GT(triangles(h.frame(others)), 10u * 2);  // no room left: paths
  wait(2.1);
  h.frame(others);  // the sheet starts again; the discs ask anew
  wait(0.3);
  EXPECT_EQ(triangles(h.frame(others)), 10u * 2);
}

// A box too narrow or too low for its rounding is square on the toolkit's
// path: its fill and its outline are the toolkit's own anti-aliased polygon
// of the four corners, vertex for vertex, at any phase, width and alpha.
TEST(ShapeSprites, BoxesTooSmallForTheirRoundingDrawAsTheToolkitsPolygon) {
  struct Case {
    std::string name;
    Rect rect;
    float rounding;
    float stroke;  // 0: filled
    Color color;
  } cases[] = {
      {"narrow fill", {{10.3f, 4}, {11.5f, 44}}, 8, 0, {60, 40, 20, 66}},
      {"narrow opaque fill", {{10, 4}, {11.2f, 44}}, 8, 0, {200, 90, 30, 255}},
      {"low fill", {{3.75f, 20.1f}, {80.25f, 21.6f}}, 4, 0, {10, 10, 10, 200}},
      {"under a pixel", {{30.6f, 4.2f}, {31.1f, 44.9f}}, 8, 0, {90, 60, 30, 120}},
      {"narrow outline", {{10.8f, 4.5f}, {12.0f, 43.5f}}, 7.5f, 1, {150, 100, 50, 191}},
      {"narrow thick outline", {{20, 5}, {21.4f, 43}}, 7, 2, {230, 180, 90, 255}},
      {"square outline", {{5.5f, 5.5f}, {40.5f, 30.5f}}, 0, 1, {255, 255, 255, 255}},
      {"fractional outline", {{10, 4}, {11.3f, 44}}, 8, 1.5f, {80, 80, 80, 160}},
  };
  testing::Harness h{{kSize, kSize}};
  h.frame([](Ui&) {});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Rect& r = k.rect;
    const Vec2 corners[4] = {r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}};
    const testing::FrameRecord box = h.frame([&](Ui& root) {
      const Painter p = root.painter();
      if (k.stroke > 0) p.rect_stroke(r, k.rounding, {k.stroke, k.color});
      if (k.stroke <= 0) p.rect_filled(r, k.rounding, k.color);
    });
    const testing::FrameRecord polygon = h.frame([&](Ui& root) {
      const Painter p = root.painter();
      if (k.stroke > 0) p.polyline(corners, true, {k.stroke, k.color});
      if (k.stroke <= 0) p.convex_filled(corners, k.color);
    });
    ASSERT_EQ(box.draw_lists.size(), polygon.draw_lists.size());
    std::size_t vertices = 0;
    for (std::size_t l = 0; l < box.draw_lists.size(); ++l) {
      const testing::DrawListRecord &a = box.draw_lists[l], &b = polygon.draw_lists[l];
      EXPECT_EQ(a.indices, b.indices);
      ASSERT_EQ(a.vertices.size(), b.vertices.size());
      vertices += a.vertices.size();
      for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const testing::DrawVertex &u = a.vertices[i], &v = b.vertices[i];
        EXPECT_TRUE(u.pos.x == v.pos.x && u.pos.y == v.pos.y && u.uv.x == v.uv.x && u.uv.y == v.uv.y &&
                    u.color == v.color)
            << "vertex " << i << ": " << u.pos.x << "," << u.pos.y << " against " << v.pos.x << ","
            << v.pos.y;
      }
    }
    EXPECT_GE(vertices, 8U);
  }
}

}  // namespace
}  // namespace cw::ui
