// The program's timeline on the tests' X server: a package with two clips,
// a real drag of clip 1's end handle and a click on the ruler, checked at
// pixels of the screen.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "../x11_look.hpp"
#include "cw/core/process.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "editor_screen/timeline_host.hpp"
#include "screen_timeline.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

// The recording as two clips of 3 s each.
void two_clips(project::Project& p) {
  auto& slices = p.scenes.front().slices;
  ASSERT_FALSE(slices.empty());
  project::Slice second = slices.front();
  slices.front().source_end_ms = 3000;
  second.id = "second";
  second.source_start_ms = 3000;
  second.source_end_ms = 6000;
  slices.resize(1);
  slices.push_back(second);
}

// Clip 1's end handle (the 6 points left of its end at 3 s) dragged one
// second to the left in six moves.
void drag_first_clip_end_a_second_left(const ScreenTimeline& lanes) {
  auto xdo = [](std::vector<std::string> args) { tool("xdotool", std::move(args)); };
  const int handle = lanes.x_at(3) - 3;
  const int second = static_cast<int>(std::lround(lanes.px_per_second));
  const std::string y = std::to_string(lanes.top + 90);
  xdo({"mousemove", std::to_string(handle), y});
  xdo({"mousedown", "1"});
  for (int i = 1; i <= 6; ++i) xdo({"mousemove", std::to_string(handle - second * i / 6), y});
  xdo({"mouseup", "1"});
}

class TimelineProgramTest : public ProgramOnPackageTest {
 protected:
  // The program's own session bus: its tray and notifications stay off the desktop's.
  cw::testing::PrivateBus own_bus;
  cw::testing::ScopedEnv own_dbus{"DBUS_SESSION_BUS_ADDRESS", own_bus.address()};
};

TEST_F(TimelineProgramTest, DragOfAClipEdgeAndARulerClick) {
  // Two clips fitted into the widget's width.
  const fs::path folder = package("Two clips", session::testing::red_then_blue(3, 3), 6000, two_clips);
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
  drag_first_clip_end_a_second_left(lanes);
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

// The editor's main controls, each used once with no retry: a tool bar
// button adds one mask, a drag trims a clip, and Ctrl+S right after the
// drag saves both (it never splits the clip).
TEST_F(TimelineProgramTest, AToolButtonActsOnceAndCtrlSSavesAfterADrag) {
  const fs::path folder =
      package("Tools", session::testing::red_then_blue(3, 3), 6000, [](project::Project& p) {
        two_clips(p);
        p.scenes.front().masks.clear();
      });
  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const Geometry win = shown->second;
  const ScreenTimeline lanes = screen_timeline(win, 6.0);
  const int top = lanes.top;
  auto x_at = [&](double seconds) { return lanes.x_at(seconds); };
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  ASSERT_TRUE(eventually([&] { return screen_pixel(x_at(3), top + 30).near(dark[ui::Role::badge]); }))
      << "no cut marker at 3 s";
  auto xdo = [&](std::vector<std::string> args) { tool("xdotool", std::move(args)); };
  const auto saved = [&] { return project::load_project_folder(folder); };

  // The tool bar: the panel-coloured column at the preview area's left,
  // found on a row through the area's middle, then down its middle.
  // A strip of the screen's pixels as RGB, read at once.
  auto strip = [](int x, int y, int w, int h) {
    std::vector<Rgb> out;
    const std::string rgb =
        tool("convert", {"x:root[" + fmt::format("{}x{}+{}+{}", w, h, x, y) + "]", "-depth", "8", "rgb:-"});
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back({static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                     static_cast<unsigned char>(rgb[i + 2])});
    return out;
  };
  const int mid_y = (win.y + 120 + top) / 2;
  std::optional<int> bar_x, bar_top;
  const auto row = strip(win.x, mid_y, 200, 1);
  for (std::size_t i = 0; i < row.size() && !bar_x; ++i)
    if (row[i].near(dark[ui::Role::panel], 1)) bar_x = win.x + static_cast<int>(i) + 28;
  ASSERT_TRUE(bar_x) << "no tool bar";
  const int column_top = win.y + 60;
  const auto column = strip(*bar_x + 24, column_top, 1, mid_y - column_top + 1);
  for (int y = mid_y;
       y >= column_top && column[static_cast<std::size_t>(y - column_top)].near(dark[ui::Role::panel], 1);
       --y)
    bar_top = y;
  ASSERT_TRUE(bar_top);
  // Its fourth button: "Add blur mask at playhead (M)".
  const int blur_y = *bar_top + 30 + 48 * 3;
  xdo({"mousemove", std::to_string(*bar_x), std::to_string(blur_y)});
  xdo({"click", "1"});

  // Clip 1's end handle dragged one second to the left, then Ctrl+S at once.
  drag_first_clip_end_a_second_left(lanes);
  // Ctrl+S is the full save, which also writes the preview image (the
  // autosave does not).
  const fs::path preview = folder / "QuickLook" / "Preview.png";
  std::error_code ec;
  const auto preview_before = fs::last_write_time(preview, ec);
  xdo({"key", "--delay", "0", "ctrl+s"});  // a quick press: Ctrl up before S
  EXPECT_TRUE(eventually([&] {
    const auto p = saved();
    return p && p->project.scenes.front().slices.size() == 2 &&
           std::abs(p->project.scenes.front().slices.front().source_end_ms - 2000) < 100;
  })) << "the trim was not saved";
  EXPECT_TRUE(eventually([&] {
    std::error_code e;
    const auto now = fs::last_write_time(preview, e);
    return !e && now != preview_before;
  })) << "Ctrl+S did not save";
  const auto p = saved();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->project.scenes.front().slices.size(), 2u) << "Ctrl+S split the clip";
  EXPECT_EQ(p->project.scenes.front().masks.size(), 1u) << "the tool button did not act once";
  if (const char* shot = std::getenv("CW_TOOLS_SCREENSHOT")) tool("import", {"-window", "root", shot});
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
