// The program's timeline on the tests' X server: a package with two clips,
// a real drag of clip 1's end handle and a click on the ruler, checked at
// pixels of the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "../x11_look.hpp"
#include "cw/core/process.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "editor/timeline_host.hpp"
#include "screen_timeline.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

class TimelineProgramTest : public ProgramOnPackageTest {
 protected:
  // The program's own session bus: its tray and notifications stay off the desktop's.
  cw::testing::PrivateBus own_bus;
  cw::testing::ScopedEnv own_dbus{"DBUS_SESSION_BUS_ADDRESS", own_bus.address()};
};

TEST_F(TimelineProgramTest, DragOfAClipEdgeAndARulerClick) {
  // Two clips of 3 s each, fitted into the widget's width.
  const fs::path folder =
      package("Two clips", session::testing::red_then_blue(3, 3), 6000, [](project::Project& p) {
        auto& slices = p.scenes.front().slices;
        ASSERT_FALSE(slices.empty());
        project::Slice second = slices.front();
        slices.front().source_end_ms = 3000;
        second.id = "second";
        second.source_start_ms = 3000;
        second.source_end_ms = 6000;
        slices.resize(1);
        slices.push_back(second);
      });
  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const std::string window = shown->first;

  // The widget in the bottom panel, left of the sidebar, both at their
  // default sizes; lane time 0 sits 12 points in, 6 s fill the rest.
  const ScreenTimeline lanes = screen_timeline(shown->second, 6.0);
  const int top = lanes.top;
  auto x_at = [&](double seconds) { return lanes.x_at(seconds); };
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const ui::Color marker = dark[ui::Role::badge];
  // The second clip's cut marker sits at its left edge.
  ASSERT_TRUE(eventually([&] { return screen_pixel(x_at(3), top + 30).near(marker); }))
      << "no cut marker at 3 s";

  // Clip 1's end handle (the 6 points left of its end) dragged one second to the left.
  auto xdo = [&](std::vector<std::string> args) { tool("xdotool", std::move(args)); };
  const int handle = x_at(3) - 3;
  const int second = static_cast<int>(std::lround(lanes.px_per_second));
  xdo({"mousemove", std::to_string(handle), std::to_string(top + 90)});
  xdo({"mousedown", "1"});
  for (int i = 1; i <= 6; ++i)
    xdo({"mousemove", std::to_string(handle - second * i / 6), std::to_string(top + 90)});
  xdo({"mouseup", "1"});
  EXPECT_TRUE(eventually([&] { return screen_pixel(x_at(2), top + 30).near(marker); }))
      << "no cut marker at 2 s";
  EXPECT_FALSE(screen_pixel(x_at(3), top + 30).near(marker));

  // A click on the ruler puts the playhead line there.
  const int ruler_x = x_at(4);
  xdo({"mousemove", std::to_string(ruler_x), std::to_string(top + 10)});
  xdo({"click", "1"});
  const ui::Color playhead = dark[ui::Role::playhead];
  EXPECT_TRUE(eventually([&] {
    return screen_pixel(ruler_x - 1, top + 200).near(playhead) ||
           screen_pixel(ruler_x, top + 200).near(playhead);
  })) << "no playhead line at "
      << ruler_x;
  if (const char* shot = std::getenv("CW_TIMELINE_SCREENSHOT")) tool("import", {"-window", "root", shot});
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
