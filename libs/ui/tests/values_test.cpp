/*
 * Runs the toolkit's toggles, sliders, chips and segmented choices through a test harness,
 * checking the values they write back and the shapes they draw. A test typically draws a frame to
 * find where things are, sends a click or moves the clock, then draws again and compares colours
 * with the built-in dark palette. Shapes are picked out by kind, size, colour or drawing order, so
 * a change in how a widget is drawn can fail a test although its values are right. Results
 * captured by a draw lambda are overwritten whenever it runs, so they speak for the latest frame.
 */
#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::FrameRecord;
using testing::Harness;

const Palette& dark() {
  return builtin_palette(BuiltinPalette::ClipwrightDark);
}

TEST(Values, ToggleTrackMixesInLinearLight) {
  EXPECT_EQ(to_hex(toggle_track_color(dark(), 0)), "#363847ff");
  // Red runs from 0x36 to 0xff. In linear light these are about 0.037 and 1, whose mean of 0.518
  // is 0xbf in sRGB; averaging the bytes themselves would give about 0x9a.
  EXPECT_EQ(to_hex(toggle_track_color(dark(), 0.5f)), "#bf6b52ff");
  EXPECT_EQ(to_hex(toggle_track_color(dark(), 1)), "#ff8a5cff");
}

// Finds the switch's track by its corner radius of 13, half its height of 26. The pointer leads
// into the record's own shapes, so it is good for as long as that record is; null if nothing
// matches.
const Shape* track(const FrameRecord& f) {
  for (const auto& s : f.shapes)
    if (s.kind == ShapeKind::RectFilled && s.radius == 13) return &s;
  return nullptr;
}

TEST(Values, ToggleRowFlipsOnClickAndAnimatesOutsideChanges) {
  Harness h({200, 300});
  bool value = false;
  bool result = false;
  auto draw = [&](Ui& ui) { result = toggle_row(ui, "Show cursor", "", value); };
  auto f = h.frame(draw);
  const Shape* t = track(f);
  ASSERT_NE(t, nullptr);
  // Copied out because t points into f, which the click below replaces.
  const Rect sw{t->points[0], t->points[1]};
  EXPECT_EQ(sw.size(), (Vec2{44, 26}));
  EXPECT_FLOAT_EQ(sw.max.x, 200);  // the switch sits at the right edge
  EXPECT_EQ(t->color, dark()[Role::surface_hover]);

  f = h.click(sw.center(), draw);
  EXPECT_TRUE(result);
  EXPECT_TRUE(value);
  h.advance(1);
  f = h.frame(draw);
  EXPECT_FALSE(result);
  EXPECT_EQ(track(f)->color, dark()[Role::accent]);

  // The caller's own change animates over the standard time; the row stays false.
  value = false;
  // The row first sees the caller's change in this frame and starts the animation from it. Without
  // it, moving the clock by half the animation time would not land on the 0.5 mix checked below.
  f = h.frame(draw);
  EXPECT_FALSE(result);
  h.advance(Context::kAnimationTime / 2);
  f = h.frame(draw);
  EXPECT_EQ(track(f)->color, toggle_track_color(dark(), 0.5f));
  // Midway the row has to ask for another frame, or the animation would stand still until some
  // input came.
  EXPECT_TRUE(f.output.repaint_after.has_value());
  h.advance(Context::kAnimationTime);
  f = h.frame(draw);
  EXPECT_EQ(track(f)->color, dark()[Role::surface_hover]);
  auto knob = f.of_kind(ShapeKind::CircleFilled).back();
  // Back at the off end: a centre 13 points in with a radius of 10 leaves a gap of 3 between knob
  // and track.
  EXPECT_FLOAT_EQ(knob->points[0].x, sw.min.x + 13);
  EXPECT_FLOAT_EQ(knob->radius, 10);
}

TEST(Values, ToggleLabelColumnWidth) {
  // In a row of 100 points an 80-point column leaves 20, less than the switch's 44, so the column
  // does not shrink in step with the row.
  for (auto [avail, column] : {std::pair{200.0f, 140.0f}, std::pair{100.0f, 80.0f}}) {
    Harness h({avail, 300});
    bool v = false;
    auto f = h.frame([&](Ui& ui) {
      toggle_row(ui, "A label long enough to wrap inside the column of the row", "A hint line", v);
    });
    const Shape* label = f.texts()[0];
    EXPECT_LE(label->points[1].x - label->points[0].x, column);
    // Wrapping at words leaves the widest line somewhat short of the column; the 20 points allow
    // for that while still showing that the column's width was used.
    EXPECT_GT(label->points[1].x - label->points[0].x, column - 20);
    EXPECT_EQ(label->font_size, 15);
    EXPECT_EQ(f.texts()[1]->font_size, 13);
    EXPECT_EQ(f.texts()[1]->color, dark()[Role::text_muted]);
  }
}

TEST(Values, SliderRowReset) {
  Harness h({400, 300});
  double value = 1.0 + 1e-12;
  SliderRowResult res;
  auto draw = [&](Ui& ui) { res = slider_row(ui, "Speed", value, 0.25, 4, 1.0, "\xC3\x97"); };
  auto f = h.frame(draw);
  const Shape* reset = f.text("Reset");
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->color, dark()[Role::text_faint]);  // 1e-12 apart counts as equal
  // The row keeps 64 of the 400 points for Reset, and the slider gets the other 336.
  EXPECT_EQ(res.response.rect.width(), 400 - 64);
  ASSERT_NE(f.text("1.00\xC3\x97"), nullptr);
  // Worked out once, while the first frame's record still holds the shape, and used again for the
  // later click: Reset stays in place when the value changes.
  Vec2 reset_at = reset->points[0] + Vec2{4, 4};
  h.click(reset_at, draw);
  EXPECT_FALSE(res.reset);

  value = 2.5;
  f = h.frame(draw);
  EXPECT_EQ(f.text("Reset")->color, dark()[Role::text_muted]);
  f = h.click(reset_at, draw);
  EXPECT_TRUE(res.reset);
  EXPECT_EQ(value, 1.0);
  h.frame(draw);
  EXPECT_FALSE(res.reset);  // that frame only
}

TEST(Values, SliderWithoutDefaultAndCallerFormatText) {
  Harness h({300, 300});
  double value = 7;
  SliderRowResult res;
  // Caller text such as "%s%n" must reach the screen as it is, never as a format.
  auto f = h.frame([&](Ui& ui) { res = slider_row(ui, "%s%n", value, 0, 5, std::nullopt, "%s%n"); });
  // With no default there is nothing to go back to, so Reset is not drawn and the slider takes the
  // full 300 points.
  EXPECT_EQ(f.text("Reset"), nullptr);
  EXPECT_EQ(res.response.rect.width(), 300);
  // Drawing alone writes the clamped value back to the caller's variable: 7 becomes 5 without any
  // input.
  EXPECT_EQ(value, 5);  // clamped to the range
  ASSERT_NE(f.text("%s%n"), nullptr);
  ASSERT_NE(f.text("5.00%s%n"), nullptr);
  // At the maximum the rail's filled part reaches its end, under the handle.
  auto fills = f.of_kind(ShapeKind::RectFilled);
  ASSERT_GE(fills.size(), 2u);
  EXPECT_FLOAT_EQ(fills[1]->points[1].x, fills[0]->points[1].x);
  EXPECT_FLOAT_EQ(fills[0]->points[1].y - fills[0]->points[0].y, 3);
  EXPECT_EQ(fills[1]->color, dark()[Role::accent]);
  // A press at the rail's start moves the value there.
  auto draw = [&](Ui& ui) { res = slider_row(ui, "Shadow", value, 0, 5, std::nullopt, "%s%n"); };
  f = h.click({fills[0]->points[0].x, res.response.rect.center().y}, draw);
  EXPECT_EQ(value, 0);
}

// Sliders of one width over ranges whose values read differently: their
// rails are as long.
TEST(Values, SliderRailsOfOneWidthLineUp) {
  Harness h({400, 300});
  double a = 0.3, b = 0, c = 40;
  auto f = h.frame([&](Ui& ui) {
    ui.slider(a, {.min = 0, .max = 1, .suffix = "\u00d7", .width = 300});
    ui.slider(b, {.min = 0, .max = 10, .width = 300});
    ui.slider(c, {.min = 0, .max = 100, .suffix = "%", .width = 300});
  });
  std::vector<float> rails;
  // Rails are told by their height of 3, and the accent colour rules out the filled parts, whose
  // lengths follow the values.
  for (const Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->points[1].y - s->points[0].y == 3 && s->color != dark()[Role::accent])
      rails.push_back(s->points[1].x - s->points[0].x);
  ASSERT_EQ(rails.size(), 3u);
  EXPECT_FLOAT_EQ(rails[0], rails[1]);
  EXPECT_FLOAT_EQ(rails[0], rails[2]);
}

TEST(Values, ChipTextFitting) {
  Harness h;
  Context& ctx = h.ctx();
  // Limits are measured with the same layout call and size 13, not written as fixed numbers, so
  // the cases do not depend on the font's exact widths.
  const float w_label = ctx.layout("Narrator", 13).size.x;
  const float w_alpha = ctx.layout("Alpha\xE2\x80\xA6", 13).size.x;
  const float w_one = ctx.layout("W\xE2\x80\xA6", 13).size.x;
  struct Case {
    const char* label;
    float limit;
    const char* shown;
  };
  const Case cases[] = {
      {"Narrator", w_label, "Narrator"},                   // exact fit
      {"Narrator", w_label - 0.5f, "Narrat\xE2\x80\xA6"},  // one character less and the ellipsis
      {"Alpha  Beta", w_alpha, "Alpha\xE2\x80\xA6"},       // the double space goes before the ellipsis
      {"Wide", w_one - 0.5f, "\xE2\x80\xA6"},              // "…" alone
  };
  for (const auto& c : cases) EXPECT_EQ(fit_chip_label(ctx, c.label, c.limit), c.shown) << c.label;
}

TEST(Values, ChipsAndSegmentsReportOtherOptionsOnly) {
  Harness h({600, 300});
  const std::vector<std::string> options{"Ava", "Brian", "Clara"};
  std::optional<std::size_t> seg, chip;
  DeletableChipsResult del;
  std::vector<Response> rects;
  // Option 1 is passed as the selected one whatever was clicked before. A click on it therefore
  // reports nothing, while a click on another option reports that option's index.
  auto draw = [&](Ui& ui) {
    seg = segmented_choice(ui, 1, options);
    chip = choice_chips(ui, 1, options);
    del = deletable_choice_chips(ui, 1, options);
  };
  auto f = h.frame(draw);
  // Buttons of the three rows in order: 3 segments, 3 chips, 3 deletable chips.
  auto fills = f.of_kind(ShapeKind::RectFilled);
  ASSERT_GE(fills.size(), 9u);
  auto centre = [&](std::size_t i) { return Rect{fills[i]->points[0], fills[i]->points[1]}.center(); };
  EXPECT_EQ(fills[1]->color, dark()[Role::surface_hover]);
  EXPECT_EQ(fills[0]->color, dark()[Role::surface]);
  // Positions are copied before f is replaced. Fills 0 to 2 are the segments, 3 to 5 the chips and
  // 6 to 8 the deletable chips, so 4 and 7 are both "Brian".
  const Vec2 seg0 = centre(0), seg1 = centre(1), chip1 = centre(4), chip2 = centre(5);
  const Rect del1{fills[7]->points[0], fills[7]->points[1]};
  auto strokes = f.of_kind(ShapeKind::RectStroke);
  EXPECT_FLOAT_EQ(strokes[1]->stroke_width, 1.5f);
  EXPECT_EQ(strokes[1]->color, dark()[Role::accent_hover]);
  EXPECT_EQ(strokes[0]->color, dark()[Role::border]);
  EXPECT_GE(del1.height(), 30);

  h.click(seg1, draw);
  EXPECT_EQ(seg, std::nullopt);
  h.click(seg0, draw);
  EXPECT_EQ(seg, 0u);
  h.click(chip1, draw);
  EXPECT_EQ(chip, std::nullopt);
  h.click(chip2, draw);
  EXPECT_EQ(chip, 2u);

  // The delete square sits 2 points inside the selected chip's top-right corner.
  const Vec2 square{del1.max.x - 2, del1.min.y + 2};
  h.move_to(square);
  f = h.frame(draw);
  f = h.frame(draw);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Delete Brian"});
  EXPECT_EQ(f.output.cursor, CursorIcon::PointingHand);
  h.press();
  h.frame(draw);
  h.release();
  h.frame(draw);
  // The square lies over the chip, yet pressing it reports a deletion and no choice.
  EXPECT_EQ(del.deleted, 1u);
  EXPECT_EQ(del.chosen, std::nullopt);

  // A disabled UI shows no delete buttons.
  auto disabled = [&](Ui& ui) {
    ui.set_enabled(false);
    del = deletable_choice_chips(ui, 1, options);
  };
  // The pointer still rests where the delete square was, so the missing tooltip and danger fill
  // come from the disabled state and not from the pointer having left.
  f = h.frame(disabled);
  f = h.frame(disabled);
  EXPECT_TRUE(f.output.tooltips.empty());
  for (const Shape* s : f.of_kind(ShapeKind::RectFilled)) EXPECT_NE(s->color, dark()[Role::danger]);
}

}  // namespace
}  // namespace cw::ui
