/*
 * Draws buttons through a headless Harness and checks the rectangle, shapes, cursor, hover text
 * and clicks that come back. The draw lambdas copy the widget's Response out by reference, because
 * the rectangle is known only once a frame has run. Pointer tests therefore draw once to learn it,
 * aim at its centre and read the next record. Expected colours are looked up by palette role, so a
 * changed palette value does not break them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::FrameRecord;
using testing::Harness;

// No test selects this palette before comparing with it, so the checks rely on a new Harness
// painting with it.
const Palette& dark() {
  return builtin_palette(BuiltinPalette::ClipwrightDark);
}

// The fill painted exactly over `r`, if any.
std::optional<Color> fill_over(const FrameRecord& f, const Rect& r) {
  // Corners are compared exactly and the first match in paint order wins, so a second fill over
  // the same rectangle would go unnoticed.
  for (const auto& s : f.shapes)
    if (s.kind == ShapeKind::RectFilled && s.points[0] == r.min && s.points[1] == r.max) return s.color;
  return std::nullopt;
}

// The colour of the first stroke drawn after the background (the icon).
std::optional<Color> icon_color(const FrameRecord& f) {
  // An icon made of filled boxes, such as Stop, is passed over here, so its colour has to be read
  // from the RectFilled shapes instead.
  for (const auto& s : f.shapes)
    if (s.kind != ShapeKind::RectFilled && s.kind != ShapeKind::Text) return s.color;
  return std::nullopt;
}

TEST(Buttons, SizesOfThePaintedMembers) {
  struct Case {
    const char* name;
    std::function<Response(Ui&)> add;
    Vec2 size;
  };
  const Case cases[] = {
      {"empty pill", [](Ui& ui) { return accent_pill_button(ui, ""); }, {32, 22}},
      {"empty toolbar button", [](Ui& ui) { return toolbar_button(ui, Icon::Plus, "", false); }, {46, 32}},
      {"toolbar button with mark", [](Ui& ui) { return toolbar_button(ui, Icon::Plus, "", true); }, {64, 32}},
      {"icon button side 13",
       [](Ui& ui) { return icon_button(ui, Icon::Folder, 13, "Open", kWhite); },
       {25, 21}},
      {"toolbar icon button", [](Ui& ui) { return toolbar_icon_button(ui, Icon::Undo, "Undo"); }, {32, 32}},
      {"tool toggle", [](Ui& ui) { return tool_toggle_button(ui, Icon::Blur, false, "Blur"); }, {40, 40}},
      {"round icon button", [](Ui& ui) { return round_icon_button(ui, Icon::Send, true, "Send"); }, {30, 30}},
      // A look whose text was never set: an empty view that points nowhere.
      {"button without text",
       [](Ui& ui) {
         return ui.button({.text = {}, .min_size = {40, 30}});
       },
       {40, 30}},
  };
  // A new Harness per row keeps layout and pointer state from leaking between cases.
  for (const auto& c : cases) {
    Harness h;
    Response r;
    h.frame([&](Ui& ui) { r = c.add(ui); });
    EXPECT_EQ(r.rect.size(), c.size) << c.name;
  }
  // The label widens the pill by its own width.
  Harness h;
  Response empty, labelled;
  h.frame([&](Ui& ui) {
    empty = accent_pill_button(ui, "");
    labelled = accent_pill_button(ui, "Update v2");
  });
  // Measured at size 12 in the context that drew the pill; the 32 added below is the width of the
  // empty pill in the table.
  const float text_w = h.ctx().layout("Update v2", 12).size.x;
  EXPECT_FLOAT_EQ(labelled.rect.width(), text_w + 32);
}

TEST(Buttons, IconBoxesAndLabelPlaces) {
  Harness h;
  Response r;
  auto f = h.frame([&](Ui& ui) { r = icon_button(ui, Icon::Stop, 13, "Stop", kWhite); });
  // Stop is one filled box of ±0.6 of a 13-point box centred in the button.
  auto boxes = f.of_kind(ShapeKind::RectFilled);
  // The count also shows that the idle button paints no background of its own. It must be an
  // ASSERT, since boxes[0] is read next: 0.6 * 13 gives a box 7.8 wide.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FLOAT_EQ(boxes[0]->points[1].x - boxes[0]->points[0].x, 0.6f * 13);
  EXPECT_EQ(boxes[0]->color, dark()[Role::text_muted]);

  Response tb;
  f = h.frame([&](Ui& ui) { tb = toolbar_button(ui, Icon::Plus, "Add", true); });
  const Shape* label = f.text("Add");
  ASSERT_NE(label, nullptr);
  EXPECT_FLOAT_EQ(label->points[0].x, tb.rect.min.x + 34);
  EXPECT_EQ(label->font_size, 14);
  EXPECT_EQ(label->color, dark()[Role::text]);
}

TEST(Buttons, StatesAndColours) {
  Harness h;
  Response r;
  auto toggle = [&](Ui& ui) { r = tool_toggle_button(ui, Icon::Blur, true, "Blur"); };
  h.frame(toggle);
  h.move_to(r.rect.center());
  auto f = h.frame(toggle);
  // Active wins over hover, and the hand and the hover text still show.
  EXPECT_EQ(fill_over(f, r.rect), dark()[Role::surface_hover]);
  EXPECT_EQ(icon_color(f), dark()[Role::accent_hover]);
  EXPECT_EQ(f.output.cursor, CursorIcon::PointingHand);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Blur"});
  // The last filled circle is taken, so any painted earlier do not matter. In the 40 by 40 toggle
  // its centre lies 34 from the left edge and 7 from the top.
  auto dots = f.of_kind(ShapeKind::CircleFilled);
  ASSERT_FALSE(dots.empty());
  EXPECT_EQ(dots.back()->radius, 2.5f);
  EXPECT_EQ(dots.back()->points[0], (Vec2{r.rect.max.x - 6, r.rect.min.y + 7}));

  // A plain round button keeps its fill on hover; only the icon changes.
  Harness h2;
  auto round = [&](Ui& ui) { r = round_icon_button(ui, Icon::Send, false, "Send"); };
  auto idle = h2.frame(round);
  EXPECT_EQ(fill_over(idle, r.rect), dark()[Role::surface_hover]);
  EXPECT_EQ(icon_color(idle), dark()[Role::text_muted]);
  h2.move_to(r.rect.center());
  auto hot = h2.frame(round);
  EXPECT_EQ(fill_over(hot, r.rect), dark()[Role::surface_hover]);
  EXPECT_EQ(icon_color(hot), dark()[Role::text]);
}

TEST(Buttons, HoverTextIsShownUnformatted) {
  Harness h;
  Response r;
  // Used as a printf format, this text would read arguments that do not exist, and %n would write
  // through one. It must come out character for character.
  auto draw = [&](Ui& ui) { r = icon_button(ui, Icon::Copy, 13, "%s%n%d", kWhite); };
  h.frame(draw);
  h.move_to(r.rect.center());
  auto f = h.frame(draw);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"%s%n%d"});
  EXPECT_EQ(f.output.cursor, CursorIcon::PointingHand);
}

TEST(Buttons, DisabledPrimaryButtonIsSurfaceHoverAndDoesNotClick) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) {
    // Set inside the lambda, ahead of the button, so that it holds on every frame that click()
    // draws.
    ui.set_enabled(false);
    r = primary_button(ui, "Export");
  };
  h.frame(draw);
  auto f = h.click(r.rect.center(), draw);
  EXPECT_FALSE(r.clicked);
  EXPECT_EQ(fill_over(f, r.rect), dark()[Role::surface_hover]);
  EXPECT_EQ(f.output.cursor, CursorIcon::Default);

  // Enabled, the same clicks report one click, on the release frame.
  Harness h2;
  int clicks = 0;
  auto enabled = [&](Ui& ui) {
    r = primary_button(ui, "Export");
    // Summed over frames because each draw overwrites r; reading r.clicked afterwards would show
    // the last frame alone and miss a double report.
    clicks += r.clicked ? 1 : 0;
  };
  h2.frame(enabled);
  f = h2.click(r.rect.center(), enabled);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(fill_over(f, r.rect), dark()[Role::accent]);
  EXPECT_EQ(r.rect.height(), 32);
}

TEST(Buttons, ThemeSwitchRecoloursOnTheNextFrame) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) { r = primary_button(ui, "Go"); };
  auto before = h.frame(draw);
  EXPECT_EQ(fill_over(before, r.rect), dark()[Role::accent]);
  // Changed between two frames of one Harness, so the second frame must pick up the new palette
  // without a new context.
  set_theme_palette(Appearance::ClipwrightLight, h.ctx());
  auto after = h.frame(draw);
  EXPECT_EQ(fill_over(after, r.rect), builtin_palette(BuiltinPalette::ClipwrightLight)[Role::accent]);
  // Takes no context, so what it resets outlives this Harness and could reach later tests. The
  // checks above are EXPECTs, which let a failing run still get here; a failed ASSERT would return
  // first.
  reset_palette_slots();
}

}  // namespace
}  // namespace cw::ui
