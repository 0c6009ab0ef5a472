// The General section's pieces: preset swatches, wallpaper tiles and the
// shadow sliders, over an editor on a real package.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "cw/core/files.hpp"
#include "look_fixture.hpp"
#include "sidebar/background_look.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;
using ui::Shape;
using ui::ShapeKind;

// Has the preset's stops but other end points, so it differs from the preset as a whole while its
// stops still match. That lets a test tell selection by stops from selection by full equality.
project::Gradient mint_peach_elsewhere() {
  project::Gradient g = *project::gradient_preset("Mint Peach");
  g.start = {0.2, 0.9};
  g.end = {0.7, 0.1};
  return g;
}

// Only the package is set up here. Each test assigns its own section before its first draw, so one
// piece is painted alone and shapes can be counted by kind.
class BackgroundLookTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with([](project::Project& p) { p.config.styles.background.gradient = mint_peach_elsewhere(); });
  }
  std::vector<const Shape*> swatch_meshes(const FrameRecord& f) { return f.of_kind(ShapeKind::Mesh); }
  // The outline stroked inside the swatch at `index`.
  const Shape* outline_of(const FrameRecord& f, const Shape& mesh) {
    // An outline belongs to a swatch when its top left corner lies less than 2 units right of and
    // below the mesh's corner. With no such outline the result is null, so callers check it before
    // use.
    for (const Shape* s : f.of_kind(ShapeKind::RectStroke))
      if (s->points[0].x >= mesh.points[0].x && s->points[0].x < mesh.points[0].x + 2 &&
          s->points[0].y >= mesh.points[0].y && s->points[0].y < mesh.points[0].y + 2)
        return s;
    return nullptr;
  }
};

TEST_F(BackgroundLookTest, SwatchSelectedByStopsAndAClickWritesTheWholePreset) {
  section = [this](ui::Ui& u) { gradient_preset_swatches(u, config().styles.background.gradient, *e); };
  FrameRecord f = draw();
  std::vector<const Shape*> meshes = swatch_meshes(f);
  ASSERT_EQ(meshes.size(), 2u) << "Indigo, then Mint Peach";
  for (const Shape* m : meshes) {
    // A swatch is a grid of 9 by 9 vertices, stored row by row: 81 points, and 8 by 8 cells of two
    // triangles, which makes 384 indices. Vertex 80 is the bottom right corner and vertex 40, at
    // row 4 and column 4, the centre.
    ASSERT_EQ(m->points.size(), 81u);
    ASSERT_EQ(m->colors.size(), 81u);
    EXPECT_EQ(m->indices.size(), 8u * 8u * 6u);
    EXPECT_FLOAT_EQ(m->points[80].x - m->points[0].x, 64);
    EXPECT_FLOAT_EQ(m->points[80].y - m->points[0].y, 40);
  }
  const Shape* indigo = outline_of(f, *meshes[0]);
  const Shape* mint = outline_of(f, *meshes[1]);
  ASSERT_TRUE(indigo && mint);
  EXPECT_EQ(mint->stroke_width, 2) << "selected by its stops, start and end aside";
  EXPECT_EQ(mint->color, ui::active_palette()[ui::Role::accent_hover]);
  EXPECT_EQ(indigo->stroke_width, 1);
  EXPECT_EQ(indigo->color, ui::active_palette()[ui::Role::border]);

  // Clicking the selected swatch is one step and resets the points.
  f = click_at(meshes[1]->points[40]);
  EXPECT_EQ(config().styles.background.gradient, *project::gradient_preset("Mint Peach"));
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo.back().config.styles.background.gradient, mint_peach_elsewhere());
  EXPECT_EQ(config().styles.background.type, "system") << "the kind is the panel's";

  // The click replaced the frame record the earlier mesh pointers came from, so the swatches are
  // looked up again in a new frame.
  f = draw();
  click_at(swatch_meshes(f)[0]->points[40]);
  EXPECT_EQ(config().styles.background.gradient, *project::gradient_preset("Indigo"));
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
}

TEST(SwatchColors, SampleTheGradientByItsStops) {
  // Each colour channel may be off by one from rounding, but alpha must be exactly 255. The
  // subtraction is done in int, so a smaller first value does not wrap around.
  const auto near = [](ui::Color a, ui::Color b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == 255;
  };
  // The centre vertex sits at t = 0.5, which is 0.5 / 0.55 or about 0.909 of the way from the
  // first stop to the second. Red then goes from 134 towards 243 and comes to about 233.
  const std::array<ui::Color, 81> mint = swatch_colors(*project::gradient_preset("Mint Peach"));
  EXPECT_TRUE(near(mint[0], {0x86, 0xd3, 0xbf, 255})) << "top left: the first stop";
  EXPECT_TRUE(near(mint[80], {0xee, 0x8e, 0x85, 255})) << "bottom right: the last stop";
  // Halfway along the diagonal (t = 0.5) between 0 and 0.55.
  EXPECT_TRUE(near(mint[9 * 4 + 4],
                   {static_cast<std::uint8_t>(std::lround(0x86 + (0xf3 - 0x86) * (0.5 / 0.55))),
                    static_cast<std::uint8_t>(std::lround(0xd3 + (0xd0 - 0xd3) * (0.5 / 0.55))),
                    static_cast<std::uint8_t>(std::lround(0xbf + (0xa6 - 0xbf) * (0.5 / 0.55))), 255}));

  project::Gradient g;
  // Two stops share the position 0.5, so the span between them is zero. The centre falls exactly
  // on them and takes the first, green, not blue.
  g.stops = {{"#ff0000", 0}, {"#00ff00", 0.5}, {"#0000ff", 0.5}, {"not a colour", 1}};
  const std::array<ui::Color, 81> hard = swatch_colors(g);
  EXPECT_TRUE(near(hard[9 * 4 + 4], {0, 255, 0, 255}))
      << "on a stop: that stop; equal stops divide by at least 1e-6";
  EXPECT_TRUE(near(hard[80], {0, 0, 0, 255})) << "an unreadable stop is opaque black";
  // Without stops there is nothing to sample, and every vertex is opaque black.
  g.stops.clear();
  for (ui::Color c : swatch_colors(g)) EXPECT_EQ(c, (ui::Color{0, 0, 0, 255}));
  // A single stop colours the far corner too, and equal start and end points must not spoil the
  // result through a division by zero.
  g.stops = {{"#ffffff", 0}};
  g.end = g.start;  // a zero-length direction
  EXPECT_TRUE(near(swatch_colors(g)[80], {255, 255, 255, 255}));
}

TEST_F(BackgroundLookTest, WallpaperRowsEndAtTheColumnCount) {
  std::vector<std::string> names;
  for (int i = 0; i < 13; ++i) names.push_back("wall-" + std::to_string(i) + ".jpg");
  names.push_back("missing/nowhere.jpg");  // no image: still shown, still chosen
  struct Case {
    std::size_t count, columns;
    std::vector<int> rows;
  };
  // 13 tiles in 6 columns give rows of 6, 6 and 1. A column count of 0 acts as 1, and a count
  // above the number of tiles leaves one row of 14.
  for (const Case& c : std::vector<Case>{{13, 6, {6, 6, 1}}, {3, 0, {1, 1, 1}}, {14, 20, {14}}}) {
    // The section holds references to the loop's case and is valid only within this pass, so it is
    // replaced before the next draw.
    section = [&](ui::Ui& u) { wallpaper_tiles(u, std::span(names).first(c.count), "", *e, 40, c.columns); };
    const FrameRecord f = draw();
    // Each tile paints one filled rectangle in this state, so those sharing a top edge form a row.
    // The map is ordered by that edge, which lists the rows from top to bottom.
    std::map<float, int> per_row;
    for (const Shape* s : f.of_kind(ShapeKind::RectFilled)) ++per_row[s->points[0].y];
    std::vector<int> rows;
    for (auto [y, n] : per_row) rows.push_back(n);
    EXPECT_EQ(rows, c.rows) << c.count << " in " << c.columns << " columns";
  }

  section = [&](ui::Ui& u) {
    wallpaper_tiles(u, names, config().styles.background.system_name.value_or(""), *e, 40, 6);
  };
  const project::Gradient before = config().styles.background.gradient;
  const FrameRecord f = draw();
  std::vector<const Shape*> tiles = f.of_kind(ShapeKind::RectFilled);
  ASSERT_EQ(tiles.size(), 14u);
  // The last tile is the one without an image. Its name is stored all the same, and the gradient
  // stays as it was.
  click_at(tiles[13]->points[0] + ui::Vec2{5, 5});
  EXPECT_EQ(config().styles.background.system_name, "missing/nowhere.jpg");
  EXPECT_EQ(config().styles.background.gradient, before);
  click_at(tiles[13]->points[0] + ui::Vec2{5, 5});
  EXPECT_EQ(e->doc.history.undo.size(), 2u) << "the current tile is one more step";

  // A wallpaper found in the asset roots shows its image, once loaded.
  const std::filesystem::path root = temp / "wallpapers";
  const auto png = session::testing::png_bytes(64, 32, {10, 200, 30, 255});
  std::filesystem::create_directories(root / "backgrounds");
  // The image is in place before the root is made known below, so the first lookup in that root
  // can find it. The bytes are PNG although the name ends in .jpg.
  ASSERT_TRUE(write_file_atomic(root / "backgrounds" / "wall-0.jpg",
                                std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  e->session->asset_roots.roots = {root};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<const Shape*> images;
  FrameRecord shown;
  // The image is not there in the first frame by rule, so frames are drawn until one shows it. The
  // time limit turns an image that never loads into a failed assertion instead of an endless loop.
  while (images.empty() && std::chrono::steady_clock::now() < limit) {
    shown = draw();
    images = shown.of_kind(ShapeKind::Image);
  }
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->points[0].y, tiles[0]->points[0].y) << "in the first tile's place";
  EXPECT_FALSE(shown.text("wall-0.j")) << "no placeholder over the image";
}

TEST_F(BackgroundLookTest, ShadowSlidersOneStepPerGesture) {
  section = [this](ui::Ui& u) { advanced_shadow_settings(u, *e); };
  FrameRecord f = draw();
  for (const char* label : {"Shadow Distance", "Shadow Angle", "Shadow Blur"})
    EXPECT_TRUE(f.text(label)) << label;
  // The rail runs from 0 to 180 degrees, so its middle is 90. The tolerance of 1.5 allows for the
  // pointer's position on the rail.
  const Rail angle = rail_below(f, "Shadow Angle");
  harness.drag(angle.at(0.25), angle.at(0.5), 6, body);
  draw();
  EXPECT_NEAR(config().styles.shadow.angle, 90, 1.5);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo.back().config.styles.shadow.angle, 45);
  // The drag ends only near 90, so the exact value is kept to check that redo restores it without
  // loss.
  const double dragged = config().styles.shadow.angle;
  e->undo(harness.time());
  EXPECT_EQ(config().styles.shadow.angle, 45);
  e->redo(harness.time());
  EXPECT_EQ(config().styles.shadow.angle, dragged);

  // Writing to the project directly records no undo step. The count is taken after it, so the one
  // step that follows belongs to the reset alone.
  e->project().config.styles.shadow.blur = 12;
  const std::size_t steps = e->doc.history.undo.size();
  click_reset_below("Shadow Blur");
  EXPECT_EQ(config().styles.shadow.blur, 20);
  ASSERT_EQ(e->doc.history.undo.size(), steps + 1);
  EXPECT_EQ(e->doc.history.undo.back().config.styles.shadow.blur, 12);
}

// Undo in the middle of a drag takes the drag so far back as its own step;
// the rest of the drag is a step of its own, not lost.
TEST_F(BackgroundLookTest, AnUndoDuringADragEndsItsStepFirst) {
  section = [this](ui::Ui& u) { advanced_shadow_settings(u, *e); };
  const Rail angle = rail_below(draw(), "Shadow Angle");
  // The drag is played by hand, one frame for each pointer event, because the undo has to come
  // while the button is still down. Time moves on before each frame.
  const auto frame = [this] {
    harness.advance(ui::testing::Harness::kFrameSeconds);
    return harness.frame(body);
  };
  harness.move_to(angle.at(0.25));
  frame();
  harness.press();
  frame();
  harness.move_to(angle.at(0.5));
  frame();
  EXPECT_NEAR(config().styles.shadow.angle, 90, 1.5);
  EXPECT_TRUE(e->doc.history.undo.empty()) << "the step comes when the drag ends";

  // The unfinished drag is closed as a step and then undone at once. This leaves undo empty and
  // the step to 90 waiting in redo.
  e->undo(harness.time());
  EXPECT_EQ(config().styles.shadow.angle, 45);
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_EQ(e->doc.history.redo.size(), 1u);

  // The button was never released, so this move carries the same gesture on. Its step starts from
  // the undone value of 45, not from 90, and recording it clears the redo list.
  harness.move_to(angle.at(0.75));
  frame();
  harness.release();
  frame();
  EXPECT_NEAR(config().styles.shadow.angle, 135, 1.5);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo.back().config.styles.shadow.angle, 45);
  EXPECT_TRUE(e->doc.history.redo.empty());
}

}  // namespace
}  // namespace cw::studio
