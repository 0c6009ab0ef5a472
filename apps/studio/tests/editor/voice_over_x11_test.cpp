// A voice-over take in the real program under the tests' X and sound
// servers, with real X input only: R starts it over the playing preview
// with a sine in the pipe microphone, the bar shows its face, pulsing dot
// and a live meter, Space keeps the take, and the autosave writes it into
// project.json. Its own binary: it holds the pipe microphone and the
// desktop for itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cw/project/store.hpp"
#include "cw/testing/services.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/preview.hpp"
#include "pipe_tone.hpp"
#include "program_window.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

constexpr int kEditorW = 1440, kEditorH = 900;

class VoiceOverProgram : public testing::ProgramWindowTest {};

TEST_F(VoiceOverProgram, TakeFromTheKeyboardReachesTheProject) {
  CW_REQUIRE_PULSEAUDIO();
  const fs::path folder =
      package("Narrated", studio::testing::red_blue_with_tone(3), 6000, session::testing::plain_full_frame);
  start({folder.string()}, kEditorW, kEditorH);
  const Geometry g = window_geometry();
  auto at = [&](float x, float y) {
    return testing::screen_pixel(g.x + static_cast<int>(x), g.y + static_cast<int>(y));
  };
  const ui::Palette& p = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // A loaded machine may take a while over the microphone's start and the autosave.
  const auto a_while = std::chrono::seconds(30);

  ASSERT_TRUE(editor_shows_red(a_while));

  // The bar's default place: centred at the preview area's top, 30 down.
  const ui::Rect area{{16, 56 + 4 + crop_row_height}, {kEditorW - 430 - 8, kEditorH - 280 - 8}};
  const ui::Vec2 centre{area.center().x, area.min.y + 30};
  const float left = centre.x - 256;
  // The face over the red or the blue picture: palette 27 at its alpha.
  // The dot: palette 24 at 55 to 100 % (its pulse) over the face. The bare
  // picture is neither (its red alone would pass for the dot).
  const ui::Color face = p[ui::Role::overlay];
  const ui::Color danger = p[ui::Role::danger];
  auto face_over = [&](std::array<int, 3> under) {
    std::array<float, 3> c{};
    const std::array<int, 3> f{face.r, face.g, face.b};
    for (int i = 0; i < 3; ++i) c[i] = static_cast<float>(f[i] + (255 - face.a) * under[i] / 255);
    return c;
  };
  auto near = [](const testing::Rgb& got, std::array<float, 3> want) {
    return std::abs(got.r - want[0]) <= 10 && std::abs(got.g - want[1]) <= 10 &&
           std::abs(got.b - want[2]) <= 10;
  };
  const std::array<std::array<int, 3>, 2> pictures{{{255, 0, 0}, {0, 0, 255}}};
  auto is_face = [&](const testing::Rgb& c) {
    return std::ranges::any_of(pictures, [&](auto under) { return near(c, face_over(under)); });
  };
  auto is_dot = [&](const testing::Rgb& c) {
    const std::array<float, 3> d{float(danger.r), float(danger.g), float(danger.b)};
    return std::ranges::any_of(pictures, [&](auto under) {
      const auto base = face_over(under);
      for (float k = 0.55f; k <= 1.0f; k += 0.025f) {
        std::array<float, 3> want{};
        for (int i = 0; i < 3; ++i) want[i] = base[i] + k * (d[i] - base[i]);
        if (near(c, want)) return true;
      }
      return false;
    });
  };
  // The meter's newest bar (the 14th, right of the dot and the timer) is
  // lit once the take's samples carry sound.
  const ui::Vec2 newest_bar{left + 24 + 68 + 13.5f * 5, centre.y};

  testing::PipeTone tone(0.3);
  ASSERT_TRUE(tone.ok());
  // The keys go to the editor, not to a field: the pointer rests on the preview.
  tool("xdotool", {"mousemove", std::to_string(g.x + 500), std::to_string(g.y + 400)});
  activate();
  key("r");
  ASSERT_TRUE(eventually([&] { return is_dot(at(left + 30, centre.y)); }, a_while))
      << "no recording dot: " << at(left + 30, centre.y).text();
  // Between the timer and the meter, above the meter's tallest bar.
  EXPECT_TRUE(is_face(at(left + 86, centre.y - 16))) << at(left + 86, centre.y - 16).text();
  // The take counts from the capture's first samples, which a loaded sound
  // server may deliver late: its length runs from the lit meter.
  ASSERT_TRUE(
      eventually([&] { return at(newest_bar.x, newest_bar.y).near(p[ui::Role::success], 12); }, a_while))
      << "the meter stays dark: " << at(newest_bar.x, newest_bar.y).text();
  testing::grab_screen((temp / "voice-over.png").string());
  if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT"))
    fs::copy_file(temp / "voice-over.png", keep, fs::copy_options::overwrite_existing);

  std::this_thread::sleep_for(std::chrono::seconds(1));  // the take's length, not a wait for anything
  key("space");
  auto takes = [&]() -> std::vector<project::VoiceOver> {
    auto loaded = project::load_project_folder(folder);
    if (!loaded || loaded->project.scenes.empty()) return {};
    return loaded->project.scenes.front().voice_overs;
  };
  ASSERT_TRUE(eventually([&] { return takes().size() == 1; }, a_while)) << logged();
  const auto kept = takes().front();
  EXPECT_TRUE(fs::is_regular_file(folder / "voiceovers" / kept.file_name)) << kept.file_name;
  EXPECT_GE(kept.voiceover_duration_ms, 500);
  // The dot is gone: the take has ended.
  EXPECT_TRUE(eventually([&] { return !is_dot(at(left + 30, centre.y)); }));
  // The kept take is selected: its panel, for a person to look at.
  if (const char* keep = std::getenv("CW_KEEP_TAKE_SCREENSHOT")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testing::grab_screen(keep);
  }
}

}  // namespace
}  // namespace cw::studio
