/*
 * Runs sections, a separator and a spinner through harness frames and checks both what was drawn
 * and where the next widget landed. The draw callbacks store responses in outer variables, so a
 * position belongs to the latest frame and must be copied before the next one.
 */
#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/spinner.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

// Expected colours are looked up here, so the colour checks hold only while a new harness starts
// with this palette.
const Palette& dark() {
  return builtin_palette(BuiltinPalette::ClipwrightDark);
}

// A click on the header opens the body; the state is kept per section, and
// what follows moves down by the body's height.
TEST(Section, CollapsibleKeepsItsStateAndPushesWhatFollows) {
  Harness h({400, 400});
  Response after;
  auto draw = [&](Ui& ui) {
    collapsible_section(ui, "Advanced", [&](Ui& body) { body.label("inside", 14, dark()[Role::text]); });
    collapsible_section(ui, "Other", [&](Ui& body) { body.label("other body", 14, dark()[Role::text]); });
    after = ui.allocate_exact_size({10, 10}, Sense::Hover);
  };
  auto f = h.frame(draw);
  EXPECT_NE(f.text("Advanced"), nullptr);
  EXPECT_EQ(f.text("inside"), nullptr);
  const float closed_y = after.rect.min.y;
  // Five points in from the title's top left corner lies on the header. The spot serves for both
  // clicks, because the body opens below the header and leaves it in place.
  const Vec2 header = f.text("Advanced")->points[0] + Vec2{5, 5};
  h.click(header, draw);
  h.leave();
  f = h.frame(draw);
  ASSERT_NE(f.text("inside"), nullptr);
  EXPECT_EQ(f.text("other body"), nullptr);
  EXPECT_GT(after.rect.min.y, closed_y + 10);
  h.click(header, draw);
  h.leave();
  f = h.frame(draw);
  EXPECT_EQ(f.text("inside"), nullptr);
  EXPECT_FLOAT_EQ(after.rect.min.y, closed_y);
}

TEST(Section, SeparatorAndSpinner) {
  Harness h({300, 200});
  Response before, after;
  float width = 0;
  auto f = h.frame([&](Ui& ui) {
    before = ui.allocate_exact_size({10, 10}, Sense::Hover);
    // Read before the separator is added, since its line must span the full width still free at
    // that point.
    width = ui.available_size().x;
    separator(ui);
    spinner(ui, 16);
    after = ui.allocate_exact_size({10, 10}, Sense::Hover);
  });
  auto lines = f.of_kind(ShapeKind::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->color, dark()[Role::border]);
  EXPECT_FLOAT_EQ(lines[0]->points[1].x - lines[0]->points[0].x, width);
  auto arcs = f.of_kind(ShapeKind::Polyline);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0]->color, dark()[Role::accent]);
  // The spinner turns without input: it asks for the next frame.
  ASSERT_TRUE(f.output.repaint_after.has_value());
  EXPECT_EQ(*f.output.repaint_after, 0);
  const Vec2 first = arcs[0]->points[0];
  // The arc's first point must move with the harness clock. A turn time that divides 0.25 s evenly
  // would bring it back to the same place and fail the check below.
  h.advance(0.25);
  f = h.frame([&](Ui& ui) {
    ui.allocate_exact_size({10, 10}, Sense::Hover);
    separator(ui);
    spinner(ui, 16);
  });
  EXPECT_NE(f.of_kind(ShapeKind::Polyline)[0]->points[0], first);
}

}  // namespace
}  // namespace cw::ui
