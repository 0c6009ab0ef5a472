// The program's zoom and chapters lanes on the tests' X server: on a package
// without zooms, one real double-click below the clips adds a zoom (the
// lane's box shows where the widget's background was), one on the chapters
// lane a chapter, with no retry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "../x11_look.hpp"
#include "cw/core/process.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "editor_screen/timeline_host.hpp"
#include "screen_timeline.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

using ZoomLaneProgramTest = ProgramOnPackageTest;

TEST_F(ZoomLaneProgramTest, ADoubleClickBelowTheClipsShowsTheZoomLane) {
  const fs::path folder = package("No zooms", session::testing::red_then_blue(3, 3), 6000,
                                  [](project::Project& p) { p.scenes.front().zooms.clear(); });
  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const std::string window = shown->first;

  // The widget at its default place; 6 s fill its width after 12 points.
  const ScreenTimeline lanes = screen_timeline(shown->second, 6.0);
  const int top = lanes.top;
  auto x_at = [&](double seconds) { return lanes.x_at(seconds); };
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // Left of where the zoom will start, inside the lane box once it shows.
  const int probe_x = x_at(0.5);
  const int probe_y = top + 150;
  // The editor's clip over bare background, not the opening screen before
  // it, which shows that background in both places.
  ASSERT_TRUE(eventually([&] {
    return screen_pixel(probe_x, probe_y).near(dark[ui::Role::bg]) &&
           !screen_pixel(x_at(0.3), top + 90).near(dark[ui::Role::bg], 12);
  })) << "no clip over bare background";

  // One double-click below the clips, then one on the chapters lane: each
  // adds once (Ctrl+S writes what they added).
  tool("xdotool", {"mousemove", std::to_string(x_at(2)), std::to_string(top + 152)});
  tool("xdotool", {"click", "--repeat", "2", "--delay", "120", "1"});
  EXPECT_TRUE(eventually([&] { return screen_pixel(probe_x, probe_y).near(dark[ui::Role::lane_bg]); }))
      << "no zoom lane box";
  tool("xdotool", {"mousemove", std::to_string(x_at(4)), std::to_string(top + 39)});
  tool("xdotool", {"click", "--repeat", "2", "--delay", "120", "1"});
  tool("xdotool", {"key", "ctrl+s"});
  const auto saved = [&] { return project::load_project_folder(folder); };
  EXPECT_TRUE(eventually([&] {
    const auto p = saved();
    return p && !p->project.scenes.front().chapters().empty();
  })) << "no chapter";
  const auto p = saved();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->project.scenes.front().zooms.size(), 1u);
  EXPECT_EQ(p->project.scenes.front().chapters().size(), 1u);
  if (const char* shot = std::getenv("CW_LANES_SCREENSHOT")) tool("import", {"-window", "root", shot});
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
