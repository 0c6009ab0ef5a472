// Rows of text drawn from the atlas's row sheet: a row shown in two frames
// is one quad from then on, with the pixels its glyphs had; rows that
// change every frame stay glyphs; a full sheet empties between frames, at
// most every two seconds, and takes what is shown then.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cw/ui/harness.hpp"
#include "cw/ui/painter.hpp"
#include "draw_raster.hpp"

namespace cw::ui {
namespace {

constexpr int kCanvas = 160;  // pixels
const Color kInk{255, 255, 255, 255};

TEST(TextRows, ARowShownTwiceIsOneQuadWithItsGlyphsPixels) {
  struct Case {
    std::string name;
    std::string text;
    float size;
    FontKind kind;
    Vec2 at;
    float wrap;  // 0: one line
    std::size_t rows;
  } cases[] = {
      {"a label", "Export settings", 13, FontKind::Proportional, {10, 20}, 0, 1},
      // The toolkit starts a text on a whole point, truncating.
      {"off the grid", "Copy link", 14, FontKind::Proportional, {10.6f, 20.3f}, 0, 1},
      {"strong", "Result", 15, FontKind::Strong, {12, 30}, 0, 1},
      // A size no face had yet: its own face is baked first.
      {"a new size", "0:04.25 left", 12.5f, FontKind::Proportional, {8, 40}, 0, 1},
      {"wrapped",
       "A walk through the new export window and its links",
       13,
       FontKind::Proportional,
       {6, 10},
       120,
       4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::Harness h{{kCanvas, kCanvas}};
    h.frame([](Ui&) {});
    auto draw = [&](Ui& root) {
      const Galley g = root.ctx().layout(k.text, k.size, k.kind, k.wrap > 0 ? k.wrap : 1e9f,
                                         k.wrap > 0 ? Wrap::Words : Wrap::None);
      root.painter().text(k.at, g, kInk);
    };
    std::vector<testing::FrameRecord> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(h.frame(draw));
    const testing::FrameRecord& sprite = frames.back();
    ASSERT_EQ(testing::triangle_count(sprite), 2 * k.rows);
    // The last frame drawn as glyphs, with the face the rows now use.
    auto glyphs = std::find_if(frames.rbegin(), frames.rend(), [&](const testing::FrameRecord& f) {
      return testing::triangle_count(f) > 2 * k.rows;
    });
    ASSERT_NE(glyphs, frames.rend());
    EXPECT_EQ(glyphs->shapes.size(), sprite.shapes.size());  // the shape log does not change

    testing::AtlasAlpha atlas;
    h.ctx().font_atlas_pixels(&atlas.pixels, &atlas.width, &atlas.height);
    ASSERT_NE(atlas.pixels, nullptr);
    std::size_t n = 0;
    const std::vector<float> a = testing::rasterise(*glyphs, atlas, 1, kCanvas, n);
    const std::vector<float> b = testing::rasterise(sprite, atlas, 1, kCanvas, n);
    float worst = 0, inked = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      worst = std::max(worst, std::abs(a[i] - b[i]));
      inked += a[i];
    }
    EXPECT_LE(worst, 1.5f / 255);  // overlapping glyphs combine with a rounding
    EXPECT_GT(inked, 20);
    // The baked row waits for the runner's upload, which clears it.
    const auto& changes = h.ctx().font_texture_changes();
    EXPECT_FALSE(changes.empty());
    EXPECT_TRUE(std::ranges::all_of(changes, [&](const FontTextureArea& r) {
      return r.x >= 0 && r.y >= 0 && r.width > 0 && r.x + r.width <= atlas.width &&
             r.y + r.height <= atlas.height;
    }));
  }
}

TEST(TextRows, ARowThatChangesEveryFrameStaysGlyphs) {
  testing::Harness h{{kCanvas, kCanvas}};
  h.frame([](Ui&) {});
  auto timer = [](int i) {
    return [i](Ui& root) {
      root.painter().text({10, 10}, root.ctx().layout("0:0" + std::to_string(i), 13), kInk);
    };
  };
  h.frame(timer(0));  // the face settles
  for (int i = 1; i < 6; ++i) EXPECT_EQ(testing::triangle_count(h.frame(timer(i))), 8u) << i;  // four glyphs
  const testing::FrameRecord once = h.frame(timer(5));
  EXPECT_EQ(testing::triangle_count(once), 2u);
  EXPECT_FALSE(h.ctx().font_texture_changes().empty());
  h.ctx().font_areas_uploaded();
  EXPECT_TRUE(h.ctx().font_texture_changes().empty());
  h.frame(timer(5));
  EXPECT_TRUE(h.ctx().font_texture_changes().empty());  // nothing new on the sheet
}

TEST(TextRows, AFullSheetEmptiesBetweenFramesAndTakesWhatIsShown) {
  testing::Harness h{{1600, 1600}};
  h.frame([](Ui&) {});
  h.frame([](Ui& root) { root.painter().text({0, 0}, root.ctx().layout("0", 13), kInk); });  // the face
  // More distinct rows than the sheet holds.
  auto many = [](int first) {
    return [first](Ui& root) {
      for (int i = 0; i < 900; ++i)
        root.painter().text({static_cast<float>(i % 8) * 190, static_cast<float>(i / 8) * 14},
                            root.ctx().layout("Recording take number " + std::to_string(first + i), 13),
                            kInk);
    };
  };
  const std::size_t glyphs = testing::triangle_count(h.frame(many(10000)));
  const std::size_t filled = testing::triangle_count(h.frame(many(10000)));
  EXPECT_LT(filled, glyphs);
  EXPECT_GT(filled, 2u * 900);                                       // some rows found no room
  EXPECT_EQ(testing::triangle_count(h.frame(many(10000))), filled);  // not emptied at once
  // Other rows while the sheet is full: glyphs, until it may start again.
  EXPECT_EQ(testing::triangle_count(h.frame(many(20000))), testing::triangle_count(h.frame(many(20000))));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  h.frame(many(20000));  // emptied before it: the rows are new again
  EXPECT_EQ(testing::triangle_count(h.frame(many(20000))), filled);
}

}  // namespace
}  // namespace cw::ui
