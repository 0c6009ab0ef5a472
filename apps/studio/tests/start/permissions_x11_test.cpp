// The permissions window of the real program in an OS window of its own,
// asked for with CW_SHOW_PERMISSIONS=denied, and closed with a real click on
// Continue anyway.
#include <gtest/gtest.h>

#include "program_window.hpp"

namespace cw::studio {
namespace {

using namespace x11_look;
using testing::colour_box;

class PermissionsProgram : public testing::ProgramWindowTest {
 protected:
  cw::testing::ScopedEnv denied{"CW_SHOW_PERMISSIONS", "denied"};
};

TEST_F(PermissionsProgram, DecoratedWindowAboveClosesOnContinueAnyway) {
  start({}, 1200, 720);
  std::string id;
  ASSERT_TRUE(eventually([&] {
    id = tool("xdotool", {"search", "--onlyvisible", "--name", "^Clipwright permissions$"});
    id = id.substr(0, id.find('\n'));
    return !id.empty();
  }));
  // 480 wide, fitted to its content (not the 500 it opens with).
  Geometry g;
  ASSERT_TRUE(eventually([&] {
    g = geometry(id);
    return g.w == 480 && g.h != 500 && g.h > 200;
  })) << g.w
      << " x " << g.h;
  EXPECT_NE(tool("xprop", {"-id", id, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE"), std::string::npos);
  // Decorated: the window manager draws a frame around it.
  const std::string extents = tool("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
  EXPECT_EQ(extents.find("= 0, 0, 0, 0"), std::string::npos) << extents;
  EXPECT_NE(extents.find(" = "), std::string::npos) << extents;
  // The content on the palette's colour 0, right to the window's edges.
  const ui::Palette& p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const ui::Color panel = p.colors[0];
  EXPECT_TRUE(eventually([&] {
    return testing::screen_pixel(g.x + 3, g.y + 3).near(panel, 0) &&
           testing::screen_pixel(g.x + g.w - 4, g.y + g.h - 4).near(panel, 0);
  })) << testing::screen_pixel(g.x + 3, g.y + 3).text()
      << " want " << testing::rgb_of(panel);
  testing::grab_screen("/tmp/permissions_window.png");
  // Continue anyway: the primary button at the lower left, in the accent
  // (the rows' buttons sit at the right).
  std::optional<Geometry> button;
  ASSERT_TRUE(eventually([&] {
    button = colour_box({g.x, g.y + g.h / 2, g.w / 2, g.h / 2}, p[ui::Role::accent], 0);
    return button && button->h >= 24;
  }));
  testing::click_at(button->x + button->w / 2, button->y + button->h / 2);
  EXPECT_TRUE(eventually([&] {
    return tool("xdotool", {"search", "--onlyvisible", "--name", "^Clipwright permissions$"}).empty();
  }));
  // The program goes on with its start bar.
  EXPECT_FALSE(proc->try_wait().value_or(std::nullopt).has_value());
  close();
  EXPECT_EQ(finish(), 0);
}

}  // namespace
}  // namespace cw::studio
