#include "cw/ui/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::FrameRecord;
using testing::Harness;

const Rect kItem{{100, 100}, {300, 160}};

// An item with a context menu: plain entries, a disabled one with a hover
// text, a check box, a separator and a submenu whose row closes the menu.
struct MenuScreen {
  int body_runs = 0;
  int chosen = 0;
  bool check = false;
  std::string picked;
  Rect menu_rect;
  Rect plain_row, disabled_row, check_row, sub_row, sub_choice;
  bool open = false;

  void operator()(Ui& ui) {
    PointerResponse r = sense_pointer(ui, kItem, 7);
    open = context_menu(ui, r, 160, [&](Ui& m) {
      ++body_runs;
      Response a = menu_entry(m, "Split here");
      plain_row = a.rect;
      if (a.clicked) {
        ++chosen;
        close_menu(m);
      }
      Response d = menu_entry(m, "Delete", false, "Why not");
      disabled_row = d.rect;
      if (d.clicked) chosen += 100;
      check_row = menu_checkbox(m, "Hide cursor", check).rect;
      menu_separator(m);
      submenu(m, "Speed (1×)", [&](Ui& s) {
        for (const char* label : {"1×", "2×"}) {
          Response row = menu_check_item(s, std::string(label) == "1×", label);
          if (std::string(label) == "2×") sub_choice = row.rect;
          if (row.clicked) {
            picked = label;
            close_menu(s);
          }
        }
      });
      sub_row = m.min_rect();
      sub_row.min.y = sub_row.max.y - kMenuRowHeight;
      menu_rect = m.min_rect();
    });
  }
};

// The screen with its menu opened by a secondary click at (150, 130).
struct Opened {
  Harness h;
  MenuScreen s;
  std::function<void(Ui&)> draw = [this](Ui& ui) { s(ui); };
  Opened() {
    h.click({150, 130}, draw, 1);
    h.frame(draw);
  }
};

TEST(ContextMenu, OpensAtThePointerAndRunsEveryFrame) {
  Opened o;
  Harness& h = o.h;
  MenuScreen& s = o.s;
  auto& draw = o.draw;
  ASSERT_TRUE(s.open);
  EXPECT_GE(s.menu_rect.width(), 160);
  EXPECT_GE(s.menu_rect.min.x, 150);
  EXPECT_LE(s.menu_rect.min.x, 160);  // at the pointer, inside the popup's padding
  const int runs = s.body_runs;
  FrameRecord f = h.frame(draw);
  EXPECT_EQ(s.body_runs, runs + 1);
  EXPECT_NE(f.text("Split here"), nullptr);
  EXPECT_NE(f.text("Speed (1×)"), nullptr);

  // Rows of one menu share its width.
  EXPECT_EQ(s.plain_row.width(), s.check_row.width());

  // A disabled row cannot be chosen; its hover text shows.
  h.move_to(s.disabled_row.center());
  h.frame(draw);
  f = h.click(s.disabled_row.center(), draw);
  EXPECT_EQ(s.chosen, 0);
  EXPECT_TRUE(s.open);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Why not"});

  // A check box flips its value and the menu stays.
  h.click(s.check_row.center(), draw);
  EXPECT_TRUE(s.check);
  EXPECT_TRUE(s.open);

  // A plain row acts and closes the menu.
  h.click(s.plain_row.center(), draw);
  EXPECT_EQ(s.chosen, 1);
  h.frame(draw);
  EXPECT_FALSE(s.open);
  const int closed_runs = s.body_runs;
  h.frame(draw);
  EXPECT_EQ(s.body_runs, closed_runs);
}

TEST(ContextMenu, SubmenuRowClosesTheWholeMenu) {
  Opened o;
  Harness& h = o.h;
  MenuScreen& s = o.s;
  auto& draw = o.draw;
  h.move_to(s.sub_row.center());
  h.frame(draw);
  FrameRecord f = h.frame(draw);
  ASSERT_NE(f.text("2×"), nullptr);
  EXPECT_GE(s.sub_choice.min.x, s.sub_row.max.x);  // beside the row
  // Crossing to the submenu keeps it open.
  h.move_to({s.sub_row.max.x + 2, s.sub_row.center().y});
  h.frame(draw);
  h.click(s.sub_choice.center(), draw);
  EXPECT_EQ(s.picked, "2×");
  h.frame(draw);
  EXPECT_FALSE(s.open);
}

// Escape closes the open submenu and leaves its menu; the submenu stays
// shut while the pointer rests on its row, and opens again when the pointer
// comes back to the row or clicks it. A second Escape closes the menu.
TEST(ContextMenu, EscapeClosesTheSubmenuAndItsRowOpensItAgain) {
  Opened o;
  Harness& h = o.h;
  MenuScreen& s = o.s;
  auto& draw = o.draw;
  const auto submenu_shows = [&] {
    h.frame(draw);
    return h.frame(draw).text("2×") != nullptr;
  };
  h.move_to(s.sub_row.center());
  ASSERT_TRUE(submenu_shows());
  h.tap(Key::Escape, draw);
  EXPECT_FALSE(submenu_shows()) << "the pointer's rest on the row opened it again";
  EXPECT_TRUE(s.open) << "Escape closed the menu with its submenu";
  // Off the row and back.
  h.move_to(s.check_row.center());
  EXPECT_FALSE(submenu_shows());
  h.move_to(s.sub_row.center());
  EXPECT_TRUE(submenu_shows()) << "back on its row";
  h.tap(Key::Escape, draw);
  EXPECT_FALSE(submenu_shows());
  h.click(s.sub_row.center(), draw);
  EXPECT_TRUE(submenu_shows()) << "a click on its row";
  h.tap(Key::Escape, draw);
  EXPECT_FALSE(submenu_shows());
  EXPECT_TRUE(s.open);
  h.tap(Key::Escape, draw);
  h.frame(draw);
  EXPECT_FALSE(s.open);
}

TEST(ContextMenu, MenusStayInsideTheWindow) {
  Harness h(Vec2{800, 300});
  MenuScreen s;
  auto draw = [&](Ui& ui) { s(ui); };
  h.click({150, 150}, draw, 1);
  h.frame(draw);
  h.frame(draw);
  EXPECT_LE(s.menu_rect.max.y, 300);
  h.move_to(s.sub_row.center());
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_LE(s.sub_choice.max.y, 300);
  EXPECT_GE(s.sub_choice.min.x, s.sub_row.max.x - 8);
}

TEST(ContextMenu, ClickOutsideCloses) {
  Opened o;
  Harness& h = o.h;
  MenuScreen& s = o.s;
  auto& draw = o.draw;
  ASSERT_TRUE(s.open);
  h.click({700, 500}, draw);
  h.frame(draw);
  EXPECT_FALSE(s.open);
  EXPECT_EQ(s.chosen, 0);
}

}  // namespace
}  // namespace cw::ui
