// The camera's colour wheels over an editor on a real package: the puck's
// offsets and the masters written with one undo step per gesture, the
// neutral grade removed, the hue disc's colours, and the fallback toggle.
#include <gtest/gtest.h>

#include <cmath>

#include "look_fixture.hpp"
#include "sidebar/grade_wheels.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;
using ui::Shape;
using ui::ShapeKind;

// Each test sees the same four wheels through `section`, which rereads the project's grade on
// every frame, so an edit or an undo shows in the next draw().
class GradeWheelsTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    // Whole-point cells, and the section moved so that the discs' centres
    // lie on whole points: the toolkit floors the pointer's position.
    section = [this](ui::Ui& u) {
      const std::array<GradeWheelSpec, 4> specs = grade_wheel_specs();
      camera_grade_controls(u, specs, project::CameraConfig::color_grade(config().camera), kCell, kCell + 34,
                            kWheel, *e);
    };
    // Moves the discs by the fraction of a point only: a centre at y = 50.5 gives scroll 0.5, and
    // the next frame paints it at 50. Without this a click aimed at a centre would be floored to a
    // spot beside it, and the tests of a neutral centre would see an edit.
    const float y = discs(draw()).at(0).c.y;
    scroll = y - std::floor(y);
    ASSERT_EQ(discs(draw()).at(0).c.y, std::floor(y));
  }
  static constexpr float kCell = 100;
  static constexpr float kWheel = 72;
  struct Disc {
    ui::Vec2 c;
    float r = 0;
    // Belongs to the frame the disc was found in, so keep that FrameRecord alive while reading it;
    // `c` and `r` are copies and outlive the frame.
    const Shape* mesh = nullptr;
  };
  // The hue discs in wheel order.
  std::vector<Disc> discs(const FrameRecord& f) {
    std::vector<Disc> out;
    // A hue disc is told from other meshes by its 50 colours: the centre first, then 49 rim
    // vertices, the last closing the circle on the first. The radius is therefore the distance
    // between points 0 and 1.
    for (const Shape* m : f.of_kind(ShapeKind::Mesh))
      if (m->colors.size() == 50) {
        const ui::Vec2 d = m->points[1] - m->points[0];
        out.push_back({m->points[0], std::hypot(d.x, d.y), m});
      }
    return out;
  }
  // The puck: the filled circle of radius 4.5 nearest below the disc's mesh.
  ui::Vec2 puck(const FrameRecord& f, std::size_t wheel) {
    const Disc d = discs(f).at(wheel);
    // The first match in the record's order is returned. The extra 0.01 keeps a puck that sits
    // exactly on the rim from being lost to rounding.
    for (const Shape* s : f.of_kind(ShapeKind::CircleFilled))
      if (s->radius == 4.5f && std::hypot(s->points[0].x - d.c.x, s->points[0].y - d.c.y) <= d.r + 0.01f)
        return s->points[0];
    ADD_FAILURE() << "no puck";
    return {};
  }
  void double_click(ui::Vec2 at) {
    harness.advance(5);  // away from any earlier click
    harness.double_click(at, body);
    draw();
  }
  // Reads through color_grade(), which also gives values when the package stores no grade, so this
  // works before the first edit.
  std::array<double, 4> gain() { return project::CameraConfig::color_grade(config().camera).gain; }
};

TEST_F(GradeWheelsTest, AbsentGradeReadsNeutralAndDrawingWritesNothing) {
  const FrameRecord f = draw();
  draw();
  EXPECT_FALSE(config().camera.cw_color_grade);
  EXPECT_TRUE(e->doc.history.undo.empty());
  for (const char* t : {"Lift", "Gamma", "Gain", "Offset", "1.00", "25.00"}) EXPECT_TRUE(f.text(t)) << t;
  EXPECT_TRUE(nth_text(f, "0.00", 1)) << "Lift and Gamma read 0";
  const std::vector<Disc> d = discs(f);
  ASSERT_EQ(d.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(puck(f, i).x, d[i].c.x);
    EXPECT_EQ(puck(f, i).y, d[i].c.y);
  }
  // The row: four cells on one line, 6 points apart.
  EXPECT_FLOAT_EQ(d[1].c.x - d[0].c.x, kCell + 6);
  EXPECT_FLOAT_EQ(d[3].c.y, d[0].c.y);
  EXPECT_FLOAT_EQ(d[0].r, kWheel / 2 - 1);
  const GradeCellSize narrow = grade_cell_size(200);
  EXPECT_EQ(narrow.cell, 56);
  EXPECT_EQ(narrow.wheel, 38);
}

TEST_F(GradeWheelsTest, GainPuckToTheRimIsOneStepAndStaysOnTheRimOutside) {
  const Disc gain_disc = discs(draw()).at(2);
  // Ends 60 points beyond the rim, so the puck must be held at length 1 straight up. Red's
  // direction is up, which gives red 0.5 and the other two -0.25, while the master stays 1.
  harness.drag(gain_disc.c, {gain_disc.c.x, gain_disc.c.y - gain_disc.r - 60}, 6, body);
  draw();
  const std::array<double, 4> g = gain();
  EXPECT_NEAR(g[0], 0.5, 1e-9);
  EXPECT_NEAR(g[1], -0.25, 1e-9);
  EXPECT_NEAR(g[2], -0.25, 1e-9);
  EXPECT_EQ(g[3], 1);
  ASSERT_EQ(e->doc.history.undo.size(), 1u) << "one drag, one step";
  // An undo entry holds the configuration from before its step, here one with no grade at all.
  EXPECT_FALSE(e->doc.history.undo.back().config.camera.cw_color_grade);
  EXPECT_TRUE(e->dirty);
  const ui::Vec2 at = puck(draw(), 2);
  EXPECT_NEAR(at.x, gain_disc.c.x, 0.01);
  EXPECT_NEAR(at.y, gain_disc.c.y - gain_disc.r, 0.01) << "on the rim, in the pointer's direction";

  e->undo(0);
  EXPECT_FALSE(config().camera.cw_color_grade);
}

TEST_F(GradeWheelsTest, DoubleClicksAreTwoGesturesAndNoneAtANeutralCentre) {
  const std::vector<Disc> d = discs(draw());
  double_click(d[0].c);
  EXPECT_TRUE(e->doc.history.undo.empty()) << "the centre of a neutral wheel";

  // Half way to the rim, the first click writes a grade and the second finds the puck off centre
  // and resets it. The newest undo entry thus holds a grade and the oldest none.
  double_click({d[0].c.x + d[0].r / 2, d[0].c.y});
  EXPECT_EQ(e->doc.history.undo.size(), 2u) << "the first click moves the puck, the second resets it";
  EXPECT_FALSE(config().camera.cw_color_grade) << "all neutral again: removed";
  EXPECT_TRUE(e->doc.history.undo.back().config.camera.cw_color_grade);
  EXPECT_FALSE(e->doc.history.undo.front().config.camera.cw_color_grade);

  // One click is one step; a click on the centre resets an edited wheel.
  harness.advance(5);
  // 14 / 35 is 0.4 of the radius, pointing away from red: red gets -0.5 × 0.4 = -0.2, green and
  // blue 0.25 × 0.4 = 0.1 each.
  click_at({d[1].c.x, d[1].c.y + 14});
  EXPECT_EQ(e->doc.history.undo.size(), 3u);
  const std::array<double, 4> gamma = config().camera.cw_color_grade->gamma;
  EXPECT_NEAR(gamma[0], -0.2, 1e-6) << "14 of 35 points below the centre";
  EXPECT_NEAR(gamma[1], 0.1, 1e-6);
  EXPECT_NEAR(gamma[2], 0.1, 1e-6);
  // Lets the double-click time run out, so that the next click counts as a single one and adds
  // exactly one step.
  harness.advance(5);
  click_at(d[1].c);
  EXPECT_EQ(e->doc.history.undo.size(), 4u);
  EXPECT_FALSE(config().camera.cw_color_grade);
}

TEST_F(GradeWheelsTest, MasterNumbersDragAndResetOnDoubleClick) {
  FrameRecord f = draw();
  const Shape* offset = f.text("25.00");
  ASSERT_TRUE(offset);
  const ui::Vec2 at = offset->points[0] + ui::Vec2{8, 6};
  double_click(at);
  EXPECT_TRUE(e->doc.history.undo.empty()) << "25.00 is Offset's neutral";

  harness.drag(at, at + ui::Vec2{40, 0}, 5, body);
  draw();
  EXPECT_NEAR(config().camera.cw_color_grade->offset[3], 27, 1e-9) << "40 points × 0.05";
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  ASSERT_TRUE(draw().text("27.00"));

  // The number is looked up again because its text has changed; the reset is a step of its own,
  // after the drag's.
  double_click(draw().text("27.00")->points[0] + ui::Vec2{8, 6});
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
  EXPECT_FALSE(config().camera.cw_color_grade) << "Offset back at 25: neutral";

  // A stored master beyond the range is shown held but not written.
  e->project().config.camera.cw_color_grade = project::ColorGrade{};
  // Written straight into the project, past the editor's history, as a package could hold it.
  // Drawing shows the limit, 4.00, yet must leave the 9 in place.
  e->project().config.camera.cw_color_grade->gain[3] = 9;
  f = draw();
  EXPECT_TRUE(f.text("4.00"));
  EXPECT_EQ(gain()[3], 9);
}

TEST_F(GradeWheelsTest, HueDiscColoursByTheme) {
  struct Case {
    ui::Appearance theme;
    std::size_t vertex;
    ui::Color expected;
  };
  // The rim has 48 steps of 7.5°, so vertices 0, 16 and 32 lie at hues 0°, 120° and 240°, and
  // vertex 48 repeats vertex 0 to close the circle without a seam.
  const std::vector<Case> cases = {
      {ui::Appearance::Clipwright, 0, {237, 148, 148, 255}},
      {ui::Appearance::Clipwright, 16, {148, 237, 148, 255}},
      {ui::Appearance::Clipwright, 32, {148, 148, 237, 255}},
      {ui::Appearance::Clipwright, 48, {237, 148, 148, 255}},
      {ui::Appearance::ClipwrightLight, 0, {249, 156, 156, 255}},
  };
  for (const Case& c : cases) {
    ui::set_theme_palette(c.theme, harness.ctx());
    const FrameRecord f = draw();
    const Disc d = discs(f).at(0);
    // Index 0 is the centre, so rim vertex i is stored at i + 1, in the colours and the points
    // alike.
    const ui::Color got = d.mesh->colors.at(c.vertex + 1);
    EXPECT_NEAR(got.r, c.expected.r, 1) << c.vertex;
    EXPECT_NEAR(got.g, c.expected.g, 1) << c.vertex;
    EXPECT_NEAR(got.b, c.expected.b, 1) << c.vertex;
    EXPECT_EQ(got.a, 255);
    const ui::Palette p = ui::active_palette();
    EXPECT_EQ(d.mesh->colors[0], p[ui::Role::surface_hover]) << "the centre vertex";
    // Rim vertex i lies at (360 i / 48 − 90)°, hue 0 at the top.
    const ui::Vec2 v = d.mesh->points.at(c.vertex + 1);
    // Vertex 0 gives -90°, straight up since y grows downwards; vertex 16 gives 30°, right of the
    // centre and below it.
    const double a = (7.5 * static_cast<double>(c.vertex) - 90) * std::acos(-1) / 180;
    EXPECT_NEAR(v.x, d.c.x + d.r * std::cos(a), 0.01);
    EXPECT_NEAR(v.y, d.c.y + d.r * std::sin(a), 0.01);
  }
  // active_palette() takes no context, so the choice would otherwise outlast this test.
  ui::set_theme_palette(ui::Appearance::Clipwright, harness.ctx());
}

TEST_F(GradeWheelsTest, StoredOffsetsShowProjectedAndTheFallbackIgnoresClicks) {
  // Offsets that do not sum to zero are shown by the projection, held to the rim.
  struct Case {
    double r, g, b;
    ui::Vec2 expected;
  };
  // The puck is 4/3 of the sum of the offsets along their hue directions. Green 0.1 and blue -0.1
  // cancel vertically and add sideways, to about 0.23; red 2 alone would reach 2.67 and is held at
  // 1.
  const std::vector<Case> cases = {{0.5, -0.25, -0.25, {0, -1}},
                                   {0, 0, 0, {0, 0}},
                                   {0, 0.1, -0.1, {static_cast<float>(4.0 / 3 * 0.8660254 * 0.2), 0}},
                                   {2, 0, 0, {0, -1}}};
  for (const Case& c : cases) {
    const ui::Vec2 p = grade_puck_at(c.r, c.g, c.b);
    EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.r << " " << c.g << " " << c.b;
  }
  // A puck this close to the centre must give exact zeros, not tiny offsets, or the wheel would
  // not count as neutral.
  EXPECT_EQ(grade_offsets_at({0.00005f, 0}), (std::array<double, 3>{0, 0, 0}));

  e->project().config.camera.enable_face_tracking = true;
  bool changed = false;
  // `|=` keeps a change reported in any frame, since each click helper draws several and a plain
  // assignment would keep only the last answer.
  section = [&](ui::Ui& u) { changed |= follow_face_fallback(u, config().camera.enable_face_tracking); };
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Follow my face"));
  EXPECT_TRUE(f.text("The face detector failed to load."));
  click_toggle("Follow my face");
  click_text("Follow my face");
  EXPECT_FALSE(changed);
  EXPECT_TRUE(config().camera.enable_face_tracking);
  EXPECT_TRUE(e->doc.history.undo.empty());
}

}  // namespace
}  // namespace cw::studio
