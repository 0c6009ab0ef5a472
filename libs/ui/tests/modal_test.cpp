#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

// A button and a text field on the window, and, while `open`, a modal card
// with a button of its own in the middle.
struct Scene {
  bool open = false;
  int under_clicks = 0;
  int card_clicks = 0;
  int under_escapes = 0;
  int card_escapes = 0;
  std::string text;
  Rect under_button, field, card_button;

  void draw(Ui& ui) {
    auto b = primary_button(ui, "Under");
    under_button = b.rect;
    if (b.clicked) ++under_clicks;
    if (ui.key_pressed(Key::Escape)) ++under_escapes;
    field = text_field(ui, text, "type here").rect;
    if (!open) return;
    ui.modal("card", [&](Ui& layer) {
      layer.painter().rect_filled(layer.clip_rect(), 0, Color{0, 0, 0, 100});
      layer.child(Rect{{300, 250}, {500, 350}}, Layout::top_down(), [&](Ui& card) {
        auto c = primary_button(card, "In card");
        card_button = c.rect;
        if (c.clicked) ++card_clicks;
        if (card.key_pressed(Key::Escape)) ++card_escapes;
      });
    });
  }
};

// The toolkit hides a modal on the frame it opens: that frame asks for the
// next, which shows it, so a modal opened with nothing else changing shows.
TEST(Modal, OpeningAsksForTheFrameThatShowsIt) {
  Harness h;
  Scene s;
  auto draw = [&](Ui& ui) { s.draw(ui); };
  h.frame(draw);
  const std::size_t lists = h.frame(draw).draw_lists.size();
  s.open = true;
  auto opened = h.frame(draw);
  ASSERT_TRUE(opened.output.repaint_after.has_value());
  EXPECT_EQ(*opened.output.repaint_after, 0);
  EXPECT_GT(h.frame(draw).draw_lists.size(), lists);
}

TEST(Modal, BlocksInputBehindItUntilItCloses) {
  Harness h;
  Scene s;
  auto draw = [&](Ui& ui) { s.draw(ui); };
  h.frame(draw);
  // Before the card: the field takes the focus and typing.
  h.click(s.field.center(), draw);
  h.type(U"ab");
  h.frame(draw);
  EXPECT_EQ(s.text, "ab");

  s.open = true;
  h.frame(draw);  // the card appears and takes the focus
  h.type(U"cd");
  h.frame(draw);
  EXPECT_EQ(s.text, "ab");
  h.click(s.under_button.center(), draw);
  EXPECT_EQ(s.under_clicks, 0);
  h.click(s.field.center(), draw);
  h.type(U"ef");
  h.frame(draw);
  EXPECT_EQ(s.text, "ab");
  h.tap(Key::Escape, draw);
  EXPECT_EQ(s.under_escapes, 0);
  EXPECT_EQ(s.card_escapes, 1);
  // The card's own widgets work.
  h.click(s.card_button.center(), draw);
  EXPECT_EQ(s.card_clicks, 1);
  // The card is drawn above what the window drew before it.
  auto f = h.frame(draw);
  ASSERT_GE(f.draw_lists.size(), 2u);

  // Not shown in a frame: closed, and the window takes input again.
  s.open = false;
  h.frame(draw);
  h.click(s.under_button.center(), draw);
  EXPECT_EQ(s.under_clicks, 1);
  h.tap(Key::Escape, draw);
  EXPECT_EQ(s.under_escapes, 1);
}

}  // namespace
}  // namespace cw::ui
