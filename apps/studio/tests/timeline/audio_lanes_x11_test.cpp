// The program's audio lanes on the tests' X server: a package whose
// microphone sound is detached into two clips, one of them dragged with
// real X input below the last lane, where it makes a second lane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "../x11_look.hpp"
#include "cw/core/process.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/records.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/window.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/timeline_host.hpp"
#include "program_window.hpp"
#include "screen_timeline.hpp"
#include "shell/fonts.hpp"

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

// With the agent's chat in the sidebar (the editor opens on it), a click on
// a voice-over take brings up the take's own panel, as a title card's does.
TEST_F(AudioLanesProgramTest, AClickedTakeShowsItsPanelOverTheAgentsChat) {
  const fs::path folder =
      package("Take", session::testing::red_then_blue(3, 3), 6000, [](project::Project& p) {
        p.scenes.front().voice_overs = {cw::testing::take("t1", 1000, 2000, "take.wav")};
      });
  fs::create_directories(folder / "voiceovers");
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=300:duration=2", (folder / "voiceovers" / "take.wav").string()}));
  // Where the take's panel puts its heading, headless with the program's fonts.
  ui::Rect heading;
  ui::Color heading_colour;
  {
    ui::testing::Harness h({1440, 900});
    h.ctx().set_fonts(shell_font_files());
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    e->select_voice_over("t1");
    e->section = SidebarSection::general;
    ui::WindowFrame frame;
    ui::testing::FrameRecord f;
    for (int i = 0; i < 4; ++i) f = h.frame([&](ui::Ui& root) { e->update(root, frame); });
    const ui::Shape* t = f.text("Voice-over");
    ASSERT_TRUE(t);
    heading = ui::Rect::from_min_size(t->points[0], {60, t->font_size});
    heading_colour = t->color;
  }
  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const Geometry win = shown->second;
  const ScreenTimeline lanes = screen_timeline(win, 6.0);
  const ui::Palette& dark = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  const x11_look::Geometry title{win.x + static_cast<int>(heading.min.x),
                                 win.y + static_cast<int>(heading.min.y), static_cast<int>(heading.width()),
                                 static_cast<int>(heading.height())};
  // The take's green box on the audio lane, down the timeline at 2.5 s.
  std::optional<x11_look::Geometry> take;
  const bool take_shown = eventually([&] {
    take = testing::colour_box({lanes.x_at(2.5), lanes.top, 1, 300}, dark[ui::Role::success], 60);
    return take.has_value();
  });
  if (!take_shown) tool("import", {"-window", "root", "/tmp/audio_lanes_no_take.png"});
  ASSERT_TRUE(take_shown) << "no take at 2.5 s";
  const int take_y = take->y + take->h / 2;
  tool("xdotool", {"mousemove", std::to_string(lanes.x_at(2.5)), std::to_string(take_y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  tool("xdotool", {"click", "1"});
  EXPECT_TRUE(eventually([&] { return testing::colour_box(title, heading_colour, 20).has_value(); }))
      << "no take panel in the sidebar";
  if (const char* shot = std::getenv("CW_AUDIO_LANES_SCREENSHOT"))
    tool("import", {"-window", "root", std::string(shot) + "-take-panel.png"});
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
