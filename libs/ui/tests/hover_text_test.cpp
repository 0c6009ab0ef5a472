// Hover texts: their characters join the atlas as every text's do, and
// they open where they hide neither a control nor a text.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cw/ui/frame_areas.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/painter.hpp"
#include "dejavu_fonts.hpp"

namespace cw::ui {
namespace {

using testing::FrameRecord;
using testing::Harness;

bool tip_overlaps(const Rect& a, const Rect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// A character that no text has asked for draws in a hover text from the
// frame after the tip first shows: the tip asks for it as a label would.
TEST(HoverText, ACharacterFirstShownInATipIsBakedForTheNextFrame) {
  const auto fonts = testing::hack_with_dejavu();
  if (!fonts) GTEST_SKIP() << "DejaVu Sans is not installed";
  Harness h;
  h.ctx().set_fonts(*fonts);
  const Rect button = Rect::from_min_size({100, 100}, {40, 40});
  auto draw = [&](Ui& ui) {
    ui.hover_text(ui.interact(button, ui.make_id("delete"), Sense::Click), "Delete selection (\u232b)");
  };
  h.move_to(button.center());
  // The toolkit knows what the pointer rests on from the frame after it came.
  FrameRecord f = h.frame(draw);
  if (f.output.tooltips.empty()) f = h.frame(draw);
  ASSERT_EQ(f.output.tooltips.size(), 1u);
  EXPECT_FALSE(h.has_glyph(U'\u232b')) << "Hack alone has no delete symbol";
  EXPECT_EQ(f.output.repaint_after, 0.0) << "the frame that bakes it must come without input";
  h.frame(draw);
  EXPECT_TRUE(h.has_glyph(U'\u232b'));
}

enum class Side { left, right, above };

// Tool buttons beside a panel, as the sidebar's icons: the tip of the
// hovered one hides neither the buttons next to it nor the panel's labels,
// and turns to the side that has room at the window's edge.
TEST(HoverText, ATipHidesNeitherControlsNorTexts) {
  struct Label {
    Vec2 at;
    const char* text;
  };
  struct Case {
    const char* name;
    Rect hovered;
    std::vector<Rect> buttons;
    std::vector<Label> labels;
    Side side;
  };
  const Rect middle = Rect::from_min_size({400, 300}, {40, 40});
  const std::vector<Rect> column{Rect::from_min_size({400, 254}, {40, 40}),
                                 Rect::from_min_size({400, 346}, {40, 40})};
  const std::vector<Case> cases{
      {"a column with a panel right of it",
       middle,
       column,
       {{{448, 306}, "Cursor size"}, {{448, 322}, "Noise reduction of the microphone"}},
       Side::left},
      {"a column with a panel left of it", middle, column, {{{250, 306}, "Cursor size"}}, Side::right},
      {"a button in the window's corner with a label left of it",
       Rect::from_min_size({756, 556}, {40, 40}),
       {},
       {{{600, 568}, "Noise reduction"}},
       Side::above},
  };
  for (const Case& c : cases) {
    Harness h({800, 600});
    std::vector<Rect> texts;
    auto draw = [&](Ui& ui) {
      texts.clear();
      ui.hover_text(ui.interact(c.hovered, ui.make_id("hovered"), Sense::Click), "Cursor");
      for (std::size_t i = 0; i < c.buttons.size(); ++i)
        ui.hover_text(ui.interact(c.buttons[i], ui.make_id(fmt::format("button {}", i)), Sense::Click),
                      "Another section");
      for (const Label& l : c.labels) {
        const Galley g = ui.ctx().layout(l.text, 14);
        ui.painter().text(l.at, g, kWhite);
        texts.push_back(Rect::from_min_size(l.at, g.size));
      }
    };
    h.move_to(c.hovered.center());
    for (int i = 0; i < 3; ++i) h.frame(draw);
    const std::vector<Rect> tips = tooltip_areas(h.ctx());
    ASSERT_EQ(tips.size(), 1u) << c.name;
    const Rect tip = tips[0];
    EXPECT_TRUE(tip.min.x >= 0 && tip.min.y >= 0 && tip.max.x <= 800 && tip.max.y <= 600)
        << c.name << ": the tip leaves its window";
    EXPECT_FALSE(tip_overlaps(tip, c.hovered)) << c.name << ": the tip covers its control";
    for (const Rect& b : c.buttons)
      EXPECT_FALSE(tip_overlaps(tip, b)) << c.name << ": the tip covers a button";
    for (const Rect& t : texts) EXPECT_FALSE(tip_overlaps(tip, t)) << c.name << ": the tip covers a label";
    switch (c.side) {
      case Side::left:
        EXPECT_LE(tip.max.x, c.hovered.min.x) << c.name;
        break;
      case Side::right:
        EXPECT_GE(tip.min.x, c.hovered.max.x) << c.name;
        break;
      case Side::above:
        EXPECT_LE(tip.max.y, c.hovered.min.y) << c.name;
        break;
    }
  }
}

}  // namespace
}  // namespace cw::ui
