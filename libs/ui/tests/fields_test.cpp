/*
 * Drives the text fields, the text area and the heading and hint labels through a headless
 * harness, and checks the shapes each frame paints. A test hands its draw callback to the harness,
 * which runs it once per frame and returns a record of that frame. Strings and responses live
 * outside the callback, so an edit in one frame is there for the next. Input is queued between
 * frames, so which frame is inspected matters as much as what it shows.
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

// Colours come in paint order, so with one stroked box per field, index 0 is the field drawn
// first.
std::vector<Color> outlines(const FrameRecord& f) {
  std::vector<Color> out;
  for (const Shape* s : f.of_kind(ShapeKind::RectStroke)) out.push_back(s->color);
  return out;
}

TEST(Fields, HintShowsOnlyWhileEmpty) {
  Harness h;
  std::string text;
  auto draw = [&](Ui& ui) { text_field(ui, text, "Search voices"); };
  auto f = h.frame(draw);
  const Shape* hint = f.text("Search voices");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->color, dark()[Role::text_faint]);
  EXPECT_EQ(hint->font_size, 14);
  text = "Ava";
  f = h.frame(draw);
  EXPECT_EQ(f.text("Search voices"), nullptr);
  ASSERT_NE(f.text("Ava"), nullptr);
  EXPECT_EQ(f.text("Ava")->color, dark()[Role::text]);
}

TEST(Fields, FocusOutlineComesOneFrameLateAndOnlyOnTheFocusedBox) {
  Harness h;
  std::string a, b;
  Response ra, rb;
  auto draw = [&](Ui& ui) {
    ra = text_field(ui, a, "First");
    rb = text_field(ui, b, "Second");
  };
  auto f = h.frame(draw);
  EXPECT_EQ(outlines(f), (std::vector<Color>{dark()[Role::border], dark()[Role::border]}));
  // Both boxes come from the same call, so distinct ids are what keep focus on one of them.
  EXPECT_NE(ra.id, rb.id);
  h.move_to(ra.rect.center());
  h.frame(draw);
  // Press and release go in separate frames here, so the frame that takes focus can be inspected
  // while its outline still has the border colour.
  h.press();
  f = h.frame(draw);  // the edit takes focus in this frame
  EXPECT_TRUE(ra.has_focus);
  EXPECT_EQ(outlines(f)[0], dark()[Role::border]);
  h.release();
  f = h.frame(draw);
  EXPECT_EQ(outlines(f), (std::vector<Color>{dark()[Role::accent], dark()[Role::border]}));
  // Typing edits the caller's string.
  h.type(U"hi %s%n");
  // The percent signs must arrive unchanged, which they would not if the text were used as a
  // format string.
  f = h.frame(draw);
  EXPECT_TRUE(ra.changed);
  EXPECT_EQ(a, "hi %s%n");
  // Enter ends editing; the outline goes back in the frame after.
  h.key(Key::Enter, true);
  f = h.frame(draw);
  EXPECT_TRUE(ra.lost_focus);
  h.key(Key::Enter, false);
  f = h.frame(draw);
  EXPECT_EQ(outlines(f)[0], dark()[Role::border]);
  // The typed text went to the focused field alone.
  EXPECT_EQ(b, "");
}

TEST(Fields, TextAreaLaysOutItsOwnRows) {
  Harness h({300, 400});
  std::string text;
  Response r;
  auto draw = [&](Ui& ui) {
    ui.scope(
        Layout::top_down(), [&](Ui& col) { r = text_area(col, text, "Optional smaller line", 1); }, 200.0f);
  };
  auto f = h.frame(draw);
  const Rect box = f.of_kind(ShapeKind::RectStroke)[0]->points.empty()
                       ? Rect{}
                       : Rect{f.of_kind(ShapeKind::RectStroke)[0]->points[0],
                              f.of_kind(ShapeKind::RectStroke)[0]->points[1]};
  // One row of 14 with 8 above and 8 below: 30 in all, the height the wrapped text must exceed
  // later.
  EXPECT_FLOAT_EQ(box.height(), 14 + 8 + 8);
  EXPECT_FLOAT_EQ(box.width(), 200);
  ASSERT_NE(f.text("Optional smaller line"), nullptr);

  // Focus it and type a text longer than a row: it wraps, the box grows, and
  // the caller's string gets no line breaks.
  h.click(r.rect.center(), draw);
  h.type(U"Wrap words in stars to colour them in the title");
  h.frame(draw);
  f = h.frame(draw);
  EXPECT_EQ(text, "Wrap words in stars to colour them in the title");
  auto* stroke = f.of_kind(ShapeKind::RectStroke)[0];
  EXPECT_GT(stroke->points[1].y - stroke->points[0].y, 30);
  EXPECT_EQ(stroke->color, dark()[Role::accent]);
  bool wrapped = false;
  // Wrapping shows as line breaks in the painted text, while the caller's string stays a single
  // line.
  for (const Shape* t : f.texts())
    if (t->text.find('\n') != std::string::npos) wrapped = true;
  EXPECT_TRUE(wrapped);
  // Enter inserts a line break in the multi-line field; Backspace removes it.
  h.tap(Key::Enter, draw);
  EXPECT_EQ(text.back(), '\n');
  h.tap(Key::Backspace, draw);
  EXPECT_EQ(text, "Wrap words in stars to colour them in the title");
}

TEST(Fields, HeadingAndHintLabels) {
  Harness h({400, 400});
  auto f = h.frame([&](Ui& ui) {
    ui.scope(
        Layout::top_down(),
        [&](Ui& col) {
          field_heading(col, "Voice");
          hint_label(col, "A muted explanatory line that is much longer than the narrow column");
        },
        120.0f);
  });
  const Shape* heading = f.text("Voice");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->font_size, 16);
  EXPECT_FLOAT_EQ(heading->points[0].y, 6);
  EXPECT_EQ(heading->color, dark()[Role::text]);
  auto texts = f.texts();
  // The wrapped hint is still one text shape, so the heading and the hint make two.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1]->font_size, 13);
  EXPECT_EQ(texts[1]->color, dark()[Role::text_muted]);
  EXPECT_NE(texts[1]->text.find('\n'), std::string::npos);
  // 6 + the heading + 4 + the item spacing above and below the heading.
  EXPECT_FLOAT_EQ(texts[1]->points[0].y, 6 + 16 + 8 + 4);
}

}  // namespace
}  // namespace cw::ui
