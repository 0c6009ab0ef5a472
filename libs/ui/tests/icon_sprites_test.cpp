// Icons drawn from the atlas's icon sheet: an icon shown twice in one
// opaque colour at one size and place in its pixel is one quad from the
// third frame on, with the pixels its shapes had; translucent icons and
// icons that move every frame stay shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cw/ui/harness.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/painter.hpp"
#include "draw_raster.hpp"

namespace cw::ui {
namespace {

constexpr int kIconCanvas = 96;  // pixels

TEST(IconSprites, AnIconShownTwiceIsOneQuadWithItsShapesPixels) {
  const Color ink{230, 231, 240, 255};
  struct Case {
    std::string name;
    Icon icon;
    Rect rect;
    float ppp;
  } cases[] = {
      {"trash", Icon::Trash, {{10, 10}, {23, 23}}, 1},
      {"microphone off the grid", Icon::Microphone, {{20.5f, 12.25f}, {34.5f, 26.25f}}, 1},
      {"chevron", Icon::ChevronDown, {{40, 40}, {50, 50}}, 1},
      {"restart at twice the pixels", Icon::Restart, {{6, 6}, {20, 20}}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::Harness h{{kIconCanvas / k.ppp, kIconCanvas / k.ppp}};
    h.set_pixels_per_point(k.ppp);
    h.frame([](Ui&) {});
    auto draw = [&](Ui& root) { paint_icon(root.painter(), k.rect, k.icon, ink); };
    std::vector<testing::FrameRecord> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(h.frame(draw));
    EXPECT_EQ(testing::triangle_count(frames[3]), 2u);
    // The frame before the sprite is the one whose shapes it holds.
    const testing::FrameRecord& shapes = frames[1];
    ASSERT_GT(testing::triangle_count(shapes), 8u);
    EXPECT_EQ(shapes.shapes.size(), frames[3].shapes.size());  // the shape log does not change
    testing::AtlasAlpha atlas;
    h.ctx().font_atlas_pixels(&atlas.pixels, &atlas.width, &atlas.height);
    std::size_t n = 0;
    const std::vector<float> a = testing::rasterise(shapes, atlas, k.ppp, kIconCanvas, n);
    const std::vector<float> b = testing::rasterise(frames[3], atlas, k.ppp, kIconCanvas, n);
    float worst = 0, inked = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      worst = std::max(worst, std::abs(a[i] - b[i]));
      inked += a[i];
    }
    EXPECT_LE(worst, 1.0f / 255 + 1e-4f);  // one step of the texel's eight bits
    EXPECT_GT(inked, 10);
  }
}

TEST(IconSprites, TranslucentOrMovingIconsStayShapes) {
  testing::Harness h{{kIconCanvas, kIconCanvas}};
  h.frame([](Ui&) {});
  auto frame_at = [&](float x, Color c) {
    return testing::triangle_count(h.frame([&](Ui& root) {
      paint_icon(root.painter(), {{x, 10}, {x + 13, 23}}, Icon::Trash, c);
    }));
  };
  const Color faded{115, 115, 120, 128};
  for (int i = 0; i < 4; ++i) EXPECT_GT(frame_at(10, faded), 2u) << i;
  // A new place in its pixel each frame: never drawn twice alike.
  for (int i = 1; i < 8; ++i)
    EXPECT_GT(frame_at(10 + static_cast<float>(i) / 8, {200, 200, 200, 255}), 2u) << i;
  // Still again: a sprite from the third frame.
  frame_at(30, {200, 200, 200, 255});
  frame_at(30, {200, 200, 200, 255});
  EXPECT_EQ(frame_at(30, {200, 200, 200, 255}), 2u);
}

}  // namespace
}  // namespace cw::ui
