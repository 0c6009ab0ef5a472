// The program's audio lanes on the tests' X server: a package whose
// microphone sound is detached into two clips, one of them dragged with
// real X input below the last lane, where it makes a second lane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "../x11_look.hpp"
#include "cw/core/process.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/timeline_host.hpp"
#include "screen_timeline.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

// A microphone clip's translucent orange box over a lane.
bool microphone_box(Rgb p) {
  return p.r > 60 && p.r > p.b + 15;
}

using AudioLanesProgramTest = ProgramOnPackageTest;

TEST_F(AudioLanesProgramTest, ADetachedClipDraggedBelowTheLastLaneMakesASecondLane) {
  session::testing::RecordingPlan plan;
  plan.microphone_file = "mic.wav";
  // 6 s of screen and microphone, the sound detached as two 3 s clips.
  const fs::path folder = package(
      "Detached", testing::red_blue_with_tone(3), 6000,
      [](project::Project& p) {
        project::Scene& scene = p.scenes.front();
        std::vector<project::AudioClip> clips =
            project::detach_audio_clips(scene, std::vector{project::AudioClipTrack::Microphone});
        ASSERT_EQ(clips.size(), 1u);
        ASSERT_TRUE(project::split_audio_clip_by_id(clips, clips.front().id, 3000, false));
        ASSERT_TRUE(scene.set_audio_clips(std::move(clips)));
      },
      plan);
  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const std::string window = shown->first;

  const ScreenTimeline lanes = screen_timeline(shown->second, 6.0);
  const int top = lanes.top;
  auto x_at = [&](double seconds) { return lanes.x_at(seconds); };
  auto lane_y = [&](int lane) { return top + 128 + 48 * lane + 22; };
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // The two clips on the one lane, no second lane yet.
  ASSERT_TRUE(eventually([&] { return microphone_box(screen_pixel(x_at(4.5), lane_y(0) - 14)); }))
      << "no microphone clip at 4.5 s";
  EXPECT_FALSE(screen_pixel(x_at(1.5), lane_y(1)).near(dark[ui::Role::lane_bg]));

  auto xdo = [&](std::vector<std::string> args) { tool("xdotool", std::move(args)); };
  xdo({"mousemove", std::to_string(x_at(4.5)), std::to_string(lane_y(0))});
  xdo({"mousedown", "1"});
  for (int i = 1; i <= 6; ++i)
    xdo({"mousemove", std::to_string(x_at(4.5)), std::to_string(lane_y(0) + 48 * i / 6)});
  xdo({"mouseup", "1"});
  // A second lane's fill beside the moved clip, and the clip on it.
  EXPECT_TRUE(eventually([&] { return screen_pixel(x_at(1.5), lane_y(1)).near(dark[ui::Role::lane_bg]); }))
      << "no second lane";
  EXPECT_TRUE(eventually([&] { return microphone_box(screen_pixel(x_at(4.5), lane_y(1) - 14)); }))
      << "the clip is not on the second lane";
  EXPECT_FALSE(microphone_box(screen_pixel(x_at(4.5), lane_y(0) - 14)));
  if (const char* shot = std::getenv("CW_AUDIO_LANES_SCREENSHOT")) tool("import", {"-window", "root", shot});
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
