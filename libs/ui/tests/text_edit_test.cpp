#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"
#include "dejavu_fonts.hpp"

namespace cw::ui {
namespace {

using testing::FrameRecord;
using testing::Harness;

// A text area 200 points wide at the top left, with its response kept.
struct Area {
  Harness h{{300, 400}};
  std::string text;
  Response r;
  std::function<void(Ui&)> draw = [this](Ui& ui) {
    ui.scope(
        Layout::top_down(), [&](Ui& col) { r = text_area(col, text, "Hint", 2); }, 200.0f);
  };

  // Focuses the area with a click at its far bottom right (the caret goes to the end).
  void focus() {
    h.frame(draw);
    h.click(r.rect.max - Vec2{1, 1}, draw);
  }
  FrameRecord ctrl_tap(Key k, bool shift = false) {
    h.set_ctrl(true);
    h.set_shift(shift);
    FrameRecord f = h.tap(k, draw);
    h.set_ctrl(false);
    h.set_shift(false);
    return f;
  }
  FrameRecord shift_tap(Key k) {
    h.set_shift(true);
    FrameRecord f = h.tap(k, draw);
    h.set_shift(false);
    return f;
  }
  void type(std::u32string_view chars) {
    h.type(chars);
    h.frame(draw);
  }
  // The point of the text area at byte `at` of its one-row text.
  Vec2 at(std::size_t at) {
    return {r.rect.min.x + h.ctx().text_width(text.substr(0, at), 14), r.rect.min.y + 7};
  }
};

// A text field in the same column, with the same helpers.
struct Field : Area {
  Field() {
    draw = [this](Ui& ui) {
      ui.scope(
          Layout::top_down(), [&](Ui& col) { r = text_field(col, text, "Hint"); }, 200.0f);
    };
  }
  // The frame's caret: its one line.
  static const Shape* caret(const FrameRecord& f) {
    auto lines = f.of_kind(ShapeKind::Line);
    return lines.size() == 1 ? lines[0] : nullptr;
  }
};

Color selection_fill() {
  // Half the accent's alpha, as the toolkit's own selections.
  const Color a = builtin_palette(BuiltinPalette::ClipwrightDark)[Role::accent];
  auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.5f)); };
  return {half(a.r), half(a.g), half(a.b), half(a.a)};
}

TEST(TextArea, ShiftArrowsSelectAndCtrlKeysCopyCutPasteThroughTheClipboard) {
  Area a;
  a.text = "hello world";
  a.focus();
  a.h.tap(Key::Home, a.draw);
  for (int i = 0; i < 5; ++i) a.shift_tap(Key::Right);
  FrameRecord f = a.ctrl_tap(Key::C);
  EXPECT_EQ(f.output.copied, std::vector<std::string>{"hello"});
  EXPECT_EQ(a.h.clipboard(), "hello");
  EXPECT_EQ(a.text, "hello world");
  // Left without Shift collapses the selection to its start; a paste goes in there.
  a.h.tap(Key::Left, a.draw);
  a.h.set_clipboard("well, ");
  a.ctrl_tap(Key::V);
  EXPECT_EQ(a.text, "well, hello world");
  // Shift+Left back over the paste, and typing replaces the selection.
  for (int i = 0; i < 6; ++i) a.shift_tap(Key::Left);
  a.type(U"Oh, ");
  EXPECT_EQ(a.text, "Oh, hello world");
  // Ctrl+A then Ctrl+X: all of it goes to the clipboard and out of the field.
  a.ctrl_tap(Key::A);
  f = a.ctrl_tap(Key::X);
  EXPECT_EQ(f.output.copied, std::vector<std::string>{"Oh, hello world"});
  EXPECT_EQ(a.text, "");
  EXPECT_TRUE(a.r.has_focus);
  // A paste replaces a selection; with nothing selected, Ctrl+C copies nothing.
  a.h.set_clipboard("pasted");
  a.ctrl_tap(Key::V);
  EXPECT_EQ(a.text, "pasted");
  EXPECT_TRUE(a.ctrl_tap(Key::C).output.copied.empty());
}

TEST(TextArea, DragSelectsShiftClickExtendsAndTheSelectionIsDrawnBehindTheText) {
  Area a;
  a.text = "one two three";
  a.focus();
  a.h.move_to(a.at(0));
  a.h.frame(a.draw);
  a.h.press();
  a.h.frame(a.draw);
  a.h.move_to(a.at(7));
  FrameRecord f = a.h.frame(a.draw);
  a.h.release();
  a.h.frame(a.draw);
  // The selection's fill spans "one two" on the row, painted before the text.
  const Shape* fill = nullptr;
  std::size_t fill_at = 0, text_at = 0;
  for (std::size_t i = 0; i < f.shapes.size(); ++i) {
    if (f.shapes[i].kind == ShapeKind::RectFilled && f.shapes[i].color == selection_fill()) {
      fill = &f.shapes[i];
      fill_at = i;
    }
    if (f.shapes[i].kind == ShapeKind::Text && f.shapes[i].text == "one two three") text_at = i;
  }
  ASSERT_NE(fill, nullptr);
  EXPECT_LT(fill_at, text_at);
  EXPECT_FLOAT_EQ(fill->points[0].x, a.r.rect.min.x);
  EXPECT_FLOAT_EQ(fill->points[1].x, a.at(7).x);
  EXPECT_EQ(a.ctrl_tap(Key::C).output.copied, std::vector<std::string>{"one two"});
  a.type(U"1 2");
  EXPECT_EQ(a.text, "1 2 three");

  // A click puts the caret; Shift+click selects from there to the pointer.
  a.h.click(a.at(4), a.draw);
  a.h.set_shift(true);
  a.h.click(a.at(9), a.draw);
  a.h.set_shift(false);
  EXPECT_EQ(a.ctrl_tap(Key::C).output.copied, std::vector<std::string>{"three"});
  // Without a selection nothing is filled.
  a.h.tap(Key::End, a.draw);
  f = a.h.frame(a.draw);
  for (const Shape* s : f.of_kind(ShapeKind::RectFilled)) EXPECT_NE(s->color, selection_fill());
}

TEST(TextArea, UndoTakesBackTypingRunsAndEditsAndRedoPutsThemBack) {
  Area a;
  a.focus();
  a.type(U"ab");
  a.h.advance(0.3);
  a.type(U"c");  // joins the run
  a.h.advance(2);
  a.type(U" d");  // after a pause: a step of its own
  ASSERT_EQ(a.text, "abc d");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "abc");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "");
  a.ctrl_tap(Key::Z);  // nothing more to undo
  EXPECT_EQ(a.text, "");
  a.ctrl_tap(Key::Y);
  EXPECT_EQ(a.text, "abc");
  a.ctrl_tap(Key::Z, /*shift=*/true);
  EXPECT_EQ(a.text, "abc d");
  // A paste and a deletion are steps of their own; a new edit drops what was undone.
  a.h.set_clipboard("!");
  a.ctrl_tap(Key::V);
  a.h.tap(Key::Backspace, a.draw);
  a.h.tap(Key::Backspace, a.draw);
  EXPECT_EQ(a.text, "abc ");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "abc d");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "abc d!");
  a.type(U"?");
  a.ctrl_tap(Key::Y);
  EXPECT_EQ(a.text, "abc d!?");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "abc d!");
  // A text the caller replaces has no history to go back to.
  a.text = "from the caller";
  a.h.frame(a.draw);
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "from the caller");
}

TEST(TextArea, CharactersPastTheBasicPlaneAreKeptWholeAndDrawnAsTheReplacementCharacter) {
  Area a;
  a.focus();
  a.type(U"a\U0001F600b");
  EXPECT_EQ(a.text,
            "a\xF0\x9F\x98\x80"
            "b");
  a.h.tap(Key::Left, a.draw);
  a.h.tap(Key::Backspace, a.draw);  // the whole character goes
  EXPECT_EQ(a.text, "ab");
  a.h.set_clipboard("\xF0\x9F\x8E\xAC");
  a.ctrl_tap(Key::V);
  EXPECT_EQ(a.text,
            "a\xF0\x9F\x8E\xAC"
            "b");
  a.ctrl_tap(Key::A);
  EXPECT_EQ(a.ctrl_tap(Key::C).output.copied, std::vector<std::string>{a.text});
}

std::vector<testing::DrawVertex> label_vertices(Harness& h, std::string_view text) {
  FrameRecord f = h.frame([&](Ui& ui) { ui.label(text, 14, kWhite); });
  std::vector<testing::DrawVertex> all;
  for (const auto& l : f.draw_lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
  return all;
}

bool same(const std::vector<testing::DrawVertex>& a, const std::vector<testing::DrawVertex>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].pos != b[i].pos || a[i].uv != b[i].uv || a[i].color != b[i].color) return false;
  return true;
}

TEST(TextArea, TheReplacementCharacterIsBakedForCharactersPastTheBasicPlane) {
  // The main font has no U+FFFD; a fallback that has it is merged once a text needs it.
  const auto fonts = testing::hack_with_dejavu();
  if (!fonts) GTEST_SKIP() << "DejaVu Sans is not installed";
  Harness h;
  h.ctx().set_fonts(*fonts);
  label_vertices(h, "\xF0\x9F\x98\x80");  // notes the character; the atlas grows before the next frame
  const auto emoji = label_vertices(h, "\xF0\x9F\x98\x80");
  EXPECT_FALSE(same(emoji, label_vertices(h, "?")));
  EXPECT_TRUE(same(emoji, label_vertices(h, "\xEF\xBF\xBD")));
}

TEST(TextField, CopiesGoOutThroughTheFrameAndPastesComeFromTheWindowsClipboard) {
  Harness h;
  std::string text = "single line";
  Response r;
  auto draw = [&](Ui& ui) { r = text_field(ui, text, "Hint"); };
  h.frame(draw);
  h.click(r.rect.center(), draw);
  h.set_ctrl(true);
  h.tap(Key::A, draw);
  FrameRecord f = h.tap(Key::C, draw);
  EXPECT_EQ(f.output.copied, std::vector<std::string>{"single line"});
  h.set_clipboard("pasted");
  h.tap(Key::V, draw);
  EXPECT_EQ(text, "pasted");
  // The toolkit's own undo: the paste's insertion, then the deletion of the selection.
  h.tap(Key::Z, draw);
  EXPECT_EQ(text, "");
  h.tap(Key::Z, draw);
  EXPECT_EQ(text, "single line");
  h.set_ctrl(false);
}

TEST(TextField, CharactersPastTheBasicPlaneAreKeptWhole) {
  Field a;
  a.text = "a\xF0\x9F\x98\x80";
  a.focus();
  a.type(U"b");
  EXPECT_EQ(a.text, std::string("a\xF0\x9F\x98\x80"
                                "b"));
  EXPECT_EQ(a.text.size(), 6u);
  a.type(U"\U0001F3AC");
  EXPECT_EQ(a.text, std::string("a\xF0\x9F\x98\x80"
                                "b\xF0\x9F\x8E\xAC"));
  // Left steps over the whole character; Backspace takes the whole one before the caret.
  a.h.tap(Key::Left, a.draw);
  a.h.tap(Key::Left, a.draw);
  a.h.tap(Key::Backspace, a.draw);
  EXPECT_EQ(a.text, std::string("ab\xF0\x9F\x8E\xAC"));
  ASSERT_NE(a.h.frame(a.draw).text(a.text), nullptr);
}

TEST(TextField, SelectionClipboardAndUndoOnOneLine) {
  Field a;
  a.text = "hello world";
  a.focus();
  a.h.tap(Key::Home, a.draw);
  for (int i = 0; i < 5; ++i) a.shift_tap(Key::Right);
  EXPECT_EQ(a.ctrl_tap(Key::C).output.copied, std::vector<std::string>{"hello"});
  // Typing replaces the selection; undo takes back the typing, then the removal.
  a.type(U"Hi");
  EXPECT_EQ(a.text, "Hi world");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, " world");
  a.ctrl_tap(Key::Z);
  EXPECT_EQ(a.text, "hello world");
  a.ctrl_tap(Key::Y);
  a.ctrl_tap(Key::Y);
  EXPECT_EQ(a.text, "Hi world");
  // Up and Down have no rows to go to; a paste loses its line breaks and tabs.
  a.h.tap(Key::Up, a.draw);
  a.h.tap(Key::Down, a.draw);
  a.h.set_clipboard("\tone\r\ntwo\n");
  a.ctrl_tap(Key::V);
  EXPECT_EQ(a.text, "Hionetwo world");
  a.type(U"\t\n");
  EXPECT_EQ(a.text, "Hionetwo world");
  EXPECT_TRUE(a.r.has_focus);
}

TEST(TextField, EnterAndEscapeEndTheEditAndKeepTheText) {
  for (Key k : {Key::Enter, Key::Escape}) {
    Field a;
    a.focus();
    a.type(U"ab");
    a.h.key(k, true);
    a.h.frame(a.draw);
    EXPECT_TRUE(a.r.lost_focus);
    EXPECT_FALSE(a.r.has_focus);
    EXPECT_EQ(a.text, "ab");
    a.h.key(k, false);
    a.type(U"c");  // the field no longer takes typing
    EXPECT_EQ(a.text, "ab");
    EXPECT_EQ(Field::caret(a.h.frame(a.draw)), nullptr);
  }
}

TEST(TextField, ALongLineScrollsToKeepTheCaretInViewAndIsClippedToTheBox) {
  Field a;
  a.focus();
  auto clipped_to_box = [&](const FrameRecord& f) {
    bool clipped = false;
    for (const auto& l : f.draw_lists)
      for (const auto& c : l.commands) clipped |= c.element_count > 0 && c.clip == a.r.rect;
    return clipped;
  };
  // While the line fits, the field needs no clip of its own (its draws join
  // the frame's neighbouring ones).
  a.type(U"A line");
  EXPECT_FALSE(clipped_to_box(a.h.frame(a.draw)));
  a.type(U" of text much longer than the narrow field it is typed in");
  FrameRecord f = a.h.frame(a.draw);
  const Shape* line = f.text(a.text);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(Field::caret(f), nullptr);
  // The end of the line and the caret show at the box's right edge.
  EXPECT_LT(line->points[0].x, a.r.rect.min.x);
  EXPECT_NEAR(line->points[1].x, a.r.rect.max.x - 1, 0.01);
  EXPECT_NEAR(Field::caret(f)->points[0].x, a.r.rect.max.x - 1, 0.01);
  // Its text is cut off at the box.
  EXPECT_TRUE(clipped_to_box(f));

  // A click on the scrolled line puts the caret where the pointer is on it.
  const std::size_t at = a.text.find("typed");
  a.h.click({line->points[0].x + a.h.ctx().text_width(a.text.substr(0, at), 14), a.r.rect.center().y},
            a.draw);
  a.type(U"|");
  EXPECT_EQ(a.text, "A line of text much longer than the narrow field it is |typed in");
  // Home brings the start back to the box's left edge.
  a.h.tap(Key::Home, a.draw);
  f = a.h.frame(a.draw);
  ASSERT_NE(f.text(a.text), nullptr);
  ASSERT_NE(Field::caret(f), nullptr);
  EXPECT_FLOAT_EQ(f.text(a.text)->points[0].x, a.r.rect.min.x);
  EXPECT_FLOAT_EQ(Field::caret(f)->points[0].x, a.r.rect.min.x);
}

// A multi-line edit held to its rows: a paste far longer than the box stays inside it, the
// caret is kept in view, and the wheel brings the start back.
TEST(TextArea, TextPastItsRowsIsClippedToTheBoxAndScrolls) {
  Harness h{{300, 400}};
  std::string text;
  Response r;
  float row_h = 0;
  auto draw = [&](Ui& ui) {
    ui.scope(
        Layout::top_down(),
        [&](Ui& col) {
          row_h = col.text_row_height(14);
          r = col.text_edit_multiline(col.make_id("prompt"), {10, 10}, 200, 3, text,
                                      {.hint = "Hint", .text_size = 14, .max_rows = 3});
        },
        200.0f);
  };
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.rect.height(), 3 * row_h);
  h.click(r.rect.center(), draw);
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "line " + std::to_string(i) + "\n";
  long_text += "last";
  h.set_clipboard(long_text);
  h.set_ctrl(true);
  h.tap(Key::V, draw);
  h.set_ctrl(false);
  FrameRecord f = h.frame(draw);
  ASSERT_EQ(text, long_text);
  EXPECT_FLOAT_EQ(r.rect.height(), 3 * row_h);
  const Shape* shown = f.text(text);
  ASSERT_NE(shown, nullptr);
  // The caret, at the end, shows in the last row of the box.
  const auto lines = f.of_kind(ShapeKind::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GE(lines[0]->points[0].y, r.rect.min.y);
  EXPECT_LE(lines[0]->points[1].y, r.rect.max.y + 0.01f);
  EXPECT_LT(shown->points[0].y, r.rect.min.y);
  // The wheel over the box scrolls back to the first line.
  h.move_to(r.rect.center());
  h.frame(draw);
  h.scroll({0, 10000});
  h.frame(draw);
  f = h.frame(draw);
  ASSERT_NE(f.text(text), nullptr);
  EXPECT_FLOAT_EQ(f.text(text)->points[0].y, r.rect.min.y);
}

// An Enter taken out of the frame before the field is drawn never reaches
// it (a prompt box that sends on Enter); Shift+Enter still makes a line.
TEST(TextArea, AnEnterTakenBeforeTheFieldIsDrawnAddsNoLine) {
  Harness h{{300, 400}};
  std::string text;
  Response r;
  int sends = 0;
  auto draw = [&](Ui& ui) {
    const Id id = ui.make_id("prompt");
    if (ui.ctx().input().shift == false && ui.ctx().key_pressed(Key::Enter)) {
      ui.ctx().take_key_press(Key::Enter);
      ++sends;
    }
    r = ui.text_edit_multiline(id, {10, 10}, 200, 1, text, {.hint = "Hint", .text_size = 14, .max_rows = 5});
  };
  h.frame(draw);
  h.click(r.rect.center(), draw);
  h.type(U"one");
  h.frame(draw);
  h.tap(Key::Enter, draw);
  h.frame(draw);
  EXPECT_EQ(text, "one");
  EXPECT_EQ(sends, 1);
  EXPECT_TRUE(r.has_focus);
  h.tap(Key::Enter, draw, {.shift = true});
  h.type(U"two");
  h.frame(draw);
  EXPECT_EQ(text, "one\ntwo");
  EXPECT_EQ(sends, 1);
}

TEST(TextField, ReadOnlyTextIsSelectedAndCopiedButNotEdited) {
  Harness h;
  std::string text = "https://cw.example/s/1";
  Response r;
  auto draw = [&](Ui& ui) {
    r = ui.text_edit_line(ui.make_id("link"), {{10, 10}, {300, 40}}, text,
                          {.text_color = kWhite, .read_only = true});
  };
  h.frame(draw);
  h.click({20, 25}, draw);
  EXPECT_TRUE(r.has_focus);
  h.set_ctrl(true);
  h.tap(Key::A, draw);
  EXPECT_EQ(h.tap(Key::C, draw).output.copied, std::vector<std::string>{text});
  h.tap(Key::X, draw);
  h.set_clipboard("pasted");
  h.tap(Key::V, draw);
  h.tap(Key::Z, draw);
  h.set_ctrl(false);
  h.type(U"typed");
  h.frame(draw);
  EXPECT_FALSE(r.changed);
  h.tap(Key::Backspace, draw);
  h.tap(Key::Delete, draw);
  EXPECT_EQ(text, "https://cw.example/s/1");
}

}  // namespace
}  // namespace cw::ui
