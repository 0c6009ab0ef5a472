// The timeline's menus in the real program, with real X input as a person
// gives it: the pointer rests on the lane or the row before each press. A
// menu closes once one of its rows has acted, and Escape closes an open menu
// (an open submenu first) without also dropping the editor's selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../x11_look.hpp"
#include "cw/project/store.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/style.hpp"
#include "program_window.hpp"
#include "screen_timeline.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

const ui::Palette& dark() {
  return ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
}

// The pointer moves to (x, y) and rests there, as a hand does before it presses.
void rest_at(int x, int y) {
  tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
void press(const std::string& button) {
  tool("xdotool", {"click", button});
}
// Ctrl goes down, a moment later the key, as a hand presses a shortcut.
void ctrl_key(const std::string& key) {
  tool("xdotool", {"keydown", "ctrl"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tool("xdotool", {"key", key});
  tool("xdotool", {"keyup", "ctrl"});
}

// A menu opened at (x, y): the run of its panel fill down the column just
// inside its left edge (the pointer's x), through the point or beside it
// (the menu goes above where the window ends below); at least two rows
// high. Its top and height; none while none shows.
std::optional<Geometry> menu_at(int x, int y) {
  const int from = y - 200;
  const int to = std::min(y + 200, 1080);  // the screen's bottom
  const std::string rgb = testing::screen_rgb({x + 3, from, 1, to - from});
  if (rgb.empty()) return std::nullopt;
  const ui::Color fill = dark()[ui::Role::panel];
  std::optional<Geometry> best;
  for (int row = 0; row < to - from;) {
    if (!testing::rgb_at(rgb, 1, 0, row).near(fill, 0)) {
      ++row;
      continue;
    }
    const int start = row;
    while (row < to - from && testing::rgb_at(rgb, 1, 0, row).near(fill, 0)) ++row;
    const Geometry run{x, from + start, 160, row - start};
    if (run.h >= 50 && run.y <= y + 2 && run.y + run.h >= y - 2) best = run;
  }
  return best;
}

// A menu's rows, one below the other with the toolkit's spacing.
constexpr int kRowPitch = static_cast<int>(ui::kMenuRowHeight + ui::Style{}.item_spacing.y);
int row_middle(const Geometry& menu, int index) {
  return menu.y + 4 + kRowPitch * index + 12;
}

// The menu's row `index` (from 0) once the pointer rests on it: its hover fill shows.
bool rest_on_row(const Geometry& menu, int index) {
  const int x = menu.x + 40;
  const int y = row_middle(menu, index);
  tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
  // Left of the row's label, which starts 10 points into the row.
  return eventually([&] { return screen_pixel(menu.x + 10, y).near(dark()[ui::Role::surface_hover], 2); });
}

// The submenu beside the menu's row `index` (it opens at the menu's right
// edge, where the panel fill of the menu's top margin ends); none while
// none shows.
std::optional<Geometry> submenu_at(const Geometry& menu, int index) {
  const int width = 700;
  const std::string rgb = testing::screen_rgb({menu.x, menu.y + 2, width, 1});
  if (rgb.empty()) return std::nullopt;
  int edge = 3;
  while (edge < width && testing::rgb_at(rgb, width, edge, 0).near(dark()[ui::Role::panel], 0)) ++edge;
  return menu_at(menu.x + edge + 1, row_middle(menu, index));
}

using TimelineMenuProgramTest = ProgramOnPackageTest;

TEST_F(TimelineMenuProgramTest, AChosenRowClosesItsMenuAndEscapeClosesOneWithoutDeselecting) {
  const fs::path folder = package("Menus", session::testing::red_then_blue(3, 3), 6000,
                                  [](project::Project& p) { p.scenes.front().zooms.clear(); });
  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const ScreenTimeline lanes = screen_timeline(shown->second, 6.0);
  const int top = lanes.top;
  auto x_at = [&](double seconds) { return lanes.x_at(seconds); };
  const int probe_x = x_at(0.5);
  const int probe_y = top + 150;
  ASSERT_TRUE(eventually([&] {
    return screen_pixel(probe_x, probe_y).near(dark()[ui::Role::bg]) &&
           !screen_pixel(x_at(0.3), top + 90).near(dark()[ui::Role::bg], 12);
  })) << "no clip over bare background";

  // The empty space below the clips: its menu, then "Add zoom here".
  const int at_x = x_at(2), at_y = top + 152;
  rest_at(at_x, at_y);
  press("3");
  std::optional<Geometry> menu;
  ASSERT_TRUE(eventually([&] { return (menu = menu_at(at_x, at_y)).has_value(); })) << "no menu";
  testing::grab_screen("/tmp/timeline_menu_open.png");
  ASSERT_TRUE(rest_on_row(*menu, 0)) << "no hover on \"Add zoom here\"";
  press("1");
  // The zoom's lane shows, and nothing of the menu is left over it.
  EXPECT_TRUE(eventually([&] { return screen_pixel(probe_x, probe_y).near(dark()[ui::Role::lane_bg]); }))
      << "no zoom lane";
  EXPECT_TRUE(eventually([&] { return !menu_at(at_x, at_y); })) << "the menu stayed open after it acted";
  testing::grab_screen("/tmp/timeline_menu_after_zoom.png");

  // The same menu on the lane's free space right of the zoom: "Add chapter here".
  const int free_x = x_at(5.5), free_y = top + 150;
  rest_at(free_x, free_y);
  press("3");
  ASSERT_TRUE(eventually([&] { return (menu = menu_at(free_x, free_y)).has_value(); })) << "no second menu";
  ASSERT_TRUE(rest_on_row(*menu, 1)) << "no hover on \"Add chapter here\"";
  press("1");
  EXPECT_TRUE(eventually([&] { return !menu_at(free_x, free_y); })) << "the menu stayed open after it acted";
  testing::grab_screen("/tmp/timeline_menu_after_chapter.png");

  // Escape closes the menu of the same space.
  rest_at(free_x, free_y);
  press("3");
  ASSERT_TRUE(eventually([&] { return menu_at(free_x, free_y).has_value(); })) << "no third menu";
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !menu_at(free_x, free_y); })) << "Escape left the menu open";
  testing::grab_screen("/tmp/timeline_menu_escaped.png");

  // The zoom's own menu (a secondary click selects the zoom): Escape closes
  // the menu and the zoom stays selected; the next Escape drops the
  // selection. The zoom's fill right of its label shows which.
  const int zoom_x = x_at(2.2), zoom_y = top + 150;
  const auto fill = [&] { return screen_pixel(x_at(4.6), zoom_y); };
  const auto same = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 6;
  };
  const Rgb unselected = fill();
  rest_at(zoom_x, zoom_y);
  press("3");
  ASSERT_TRUE(eventually([&] { return (menu = menu_at(zoom_x, zoom_y)).has_value(); })) << "no zoom menu";
  Rgb selected;
  EXPECT_TRUE(eventually([&] {
    selected = fill();
    return !same(selected, unselected);
  })) << "the zoom is not drawn selected";
  testing::grab_screen("/tmp/timeline_zoom_menu_open.png");
  // "Zoom level (2.00×)": the pointer's rest on it opens its submenu. The
  // first Escape closes the submenu alone (and it stays shut under the
  // resting pointer), the next one the menu; the zoom stays selected.
  EXPECT_FALSE(submenu_at(*menu, 3)) << "a submenu before the pointer came";
  ASSERT_TRUE(rest_on_row(*menu, 3)) << "no hover on \"Zoom level\"";
  ASSERT_TRUE(eventually([&] { return submenu_at(*menu, 3).has_value(); })) << "no zoom level submenu";
  testing::grab_screen("/tmp/timeline_zoom_submenu_open.png");
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !submenu_at(*menu, 3); })) << "Escape left the submenu open";
  EXPECT_TRUE(menu_at(zoom_x, zoom_y)) << "Escape closed the menu with its submenu";
  testing::grab_screen("/tmp/timeline_zoom_submenu_escaped.png");
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !menu_at(zoom_x, zoom_y); })) << "Escape left the zoom's menu open";
  EXPECT_TRUE(same(fill(), selected)) << "the Escape that closed the menu also dropped the selection";
  testing::grab_screen("/tmp/timeline_zoom_menu_escaped.png");
  tool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return same(fill(), unselected); })) << "Escape did not drop the selection";

  ctrl_key("s");
  const auto saved = [&] { return project::load_project_folder(folder); };
  EXPECT_TRUE(eventually([&] {
    const auto p = saved();
    return p && p->project.scenes.front().zooms.size() == 1 &&
           p->project.scenes.front().chapters().size() == 1;
  })) << "not one zoom and one chapter";
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
