#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

const Palette& dark() {
  return builtin_palette(BuiltinPalette::ClipwrightDark);
}

TEST(MenuRows, CheckItem) {
  Harness h;
  Response r;
  auto f = h.frame([&](Ui& ui) { r = menu_check_item(ui, true, ""); });
  EXPECT_EQ(r.rect.size(), (Vec2{44, 24}));
  EXPECT_TRUE(f.texts().empty());
  auto lines = f.of_kind(ShapeKind::Line);
  ASSERT_EQ(lines.size(), 2u);  // the check mark, 12 points centred 15 in
  EXPECT_EQ(lines[0]->color, dark()[Role::accent]);
  EXPECT_FLOAT_EQ(lines[0]->points[0].x, r.rect.min.x + 15 - 0.75f * 6);

  auto draw = [&](Ui& ui) { r = menu_check_item(ui, true, "Built-in microphone"); };
  h.frame(draw);
  h.move_to(r.rect.center());
  f = h.frame(draw);
  EXPECT_EQ(f.output.cursor, CursorIcon::PointingHand);
  EXPECT_EQ(f.of_kind(ShapeKind::RectFilled)[0]->color, dark()[Role::surface]);
  const Shape* label = f.text("Built-in microphone");
  ASSERT_NE(label, nullptr);
  EXPECT_FLOAT_EQ(label->points[0].x, r.rect.min.x + 30);
  EXPECT_EQ(r.rect.width(), h.ctx().layout("Built-in microphone", 14).size.x + 44);

  // Disabled: mark and label faint, no hover fill, no hand.
  auto disabled = [&](Ui& ui) {
    ui.set_enabled(false);
    r = menu_check_item(ui, true, "Built-in microphone");
  };
  f = h.frame(disabled);
  EXPECT_TRUE(f.of_kind(ShapeKind::RectFilled).empty());
  EXPECT_EQ(f.output.cursor, CursorIcon::Default);
  EXPECT_EQ(f.of_kind(ShapeKind::Line)[0]->color, dark()[Role::text_faint]);
  EXPECT_EQ(f.text("Built-in microphone")->color, dark()[Role::text_faint]);
}

// Words wrap at blanks, and a word keeps its commas and stops ("1,000"
// is never split after the comma, nor a file name at its dot).
TEST(TextLayout, WrappedRowsKeepNumbersFileNamesAndHostsWhole) {
  Harness h;
  Context& ctx = h.ctx();
  const float ch = ctx.text_width("0", 16);  // the body face is monospaced
  struct Case {
    std::string text;
    float chars;  // the wrap width, in characters
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"Transcribing 1,000 words", 16.5f, {"Transcribing", "1,000 words"}},
      {"Speed 2.5", 8.5f, {"Speed", "2.5"}},
      {"One, two, three", 6.5f, {"One,", "two,", "three"}},
      {"1,000,000", 4.5f, {"1,", "000,", "000"}},  // a number that fills the row still breaks
      // An address wider than the row breaks after a slash, never in its host.
      {"failed: https://share.example.com/v1/upload",
       24.5f,
       {"failed:", "https://", "share.example.com/v1/", "upload"}},
  };
  for (const Case& c : cases) {
    const Galley g = ctx.layout(c.text, 16, FontKind::Proportional, c.chars * ch, Wrap::Words);
    std::vector<std::string> rows;
    for (const auto& r : g.rows) rows.push_back(r.text);
    EXPECT_EQ(rows, c.rows) << c.text;
  }
  // Room up to the file name's dot: the name moves to the next row whole.
  const float w = ctx.text_width("Saved as Clip.", 16) + 1;
  std::vector<std::string> rows;
  for (const auto& r : ctx.layout("Saved as Clip.mp4", 16, FontKind::Proportional, w, Wrap::Words).rows)
    rows.push_back(r.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"Saved as", "Clip.mp4"}));
}

TEST(MenuRows, WrappingCheckboxSizesAndModes) {
  Harness h({224, 400});  // wrap width 200
  bool value = false;
  Response r;
  auto f = h.frame([&](Ui& ui) { r = wrapping_checkbox(ui, value, {"Clean up", 14}, 1); });
  EXPECT_FLOAT_EQ(r.rect.height(), 20);  // max(14, 16) + 4
  // A square box, not a radio button's ring.
  EXPECT_TRUE(f.of_kind(ShapeKind::CircleStroke).empty());
  auto box = f.of_kind(ShapeKind::RectStroke);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_FLOAT_EQ(box[0]->points[1].x - box[0]->points[0].x, box[0]->points[1].y - box[0]->points[0].y);
  EXPECT_LT(box[0]->radius, 7.25f / 2);
  EXPECT_FLOAT_EQ(box[0]->stroke_width, 1.5f);
  EXPECT_EQ(box[0]->color, dark()[Role::text_faint]);

  // Three lines of 18 points: 54 high gives 58, the indicator on the first line.
  const std::string_view three = "This is my own voice and I agree that it is used here";
  ASSERT_EQ(h.ctx().layout(three, 18, FontKind::Proportional, 200, Wrap::Words).rows.size(), 3u);
  f = h.frame([&](Ui& ui) { r = wrapping_checkbox(ui, value, {three, 18}, 1); });
  const Shape* label = f.texts()[0];
  const float label_h = label->points[1].y - label->points[0].y;
  EXPECT_FLOAT_EQ(label_h, 54);
  EXPECT_FLOAT_EQ(r.rect.height(), 58);
  const auto first_line_box = f.of_kind(ShapeKind::RectStroke);
  ASSERT_EQ(first_line_box.size(), 1u);
  EXPECT_FLOAT_EQ((first_line_box[0]->points[0].y + first_line_box[0]->points[1].y) / 2,
                  r.rect.min.y + 2 + 10);

  // One-line mode cuts with an ellipsis.
  f = h.frame([&](Ui& ui) { r = wrapping_checkbox(ui, value, {three, 14}, 2); });
  label = f.texts()[0];
  EXPECT_EQ(label->text.find('\n'), std::string::npos);
  EXPECT_TRUE(label->text.ends_with("\xE2\x80\xA6"));
  EXPECT_LE(label->points[1].x - label->points[0].x, 200);
  EXPECT_FLOAT_EQ(r.rect.height(), 20);

  // A click flips once and the filled box shows in that same frame.
  auto draw = [&](Ui& ui) { r = wrapping_checkbox(ui, value, {"Clean up", 14}, 1); };
  h.frame(draw);
  f = h.click(r.rect.center(), draw);
  EXPECT_TRUE(value);
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(f.of_kind(ShapeKind::CircleFilled).empty());
  const Shape* filled = nullptr;
  for (const Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->color == dark()[Role::accent_hover]) filled = s;
  ASSERT_NE(filled, nullptr);
  EXPECT_FLOAT_EQ(filled->points[1].x - filled->points[0].x, 16);
  EXPECT_EQ(f.output.cursor, CursorIcon::PointingHand);
  f = h.frame(draw);
  EXPECT_TRUE(value);
  EXPECT_FALSE(r.changed);
}

}  // namespace
}  // namespace cw::ui
