/*
 * Compares the platform library's conversions with values worked out by hand: DPI to scale,
 * monitors to displays, window candidates to windows, rectangles to an aspect ratio, and pixel
 * order. Nearly all input is made up in the tests, so the results do not depend on the desktop
 * they run on. The exception is the process name, which is read for the running test program and
 * must be "platform_tests". The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cw/platform/displays.hpp"
#include "cw/platform/pixels.hpp"
#include "cw/platform/windows.hpp"

namespace cw::platform {
namespace {

// The scale is the DPI over 96, but never below 0.5: 144 gives 1.5, while 24 would give 0.25 and
// is raised. Zero and NaN, which carry no usable DPI, give 1.0.
TEST(Monitors, ScaleFromDpi) {
  const std::pair<double, double> cases[] = {{144, 1.5}, {96, 1.0}, {24, 0.5},
                                             {12, 0.5},  {0, 1.0},  {192, 2.0}};
  for (auto [dpi, scale] : cases) EXPECT_DOUBLE_EQ(scale_from_dpi(dpi), scale) << dpi;
  EXPECT_DOUBLE_EQ(scale_from_dpi(std::nan("")), 1.0);
}

TEST(Displays, FromMonitors) {
  // Primary first (already sorted by list_monitors); each divided by its own scale.
  std::vector<MonitorInfo> monitors = {
      {"DP-1", 1, 0, 0, 2880, 1620, 1.5, 60, 2, true},
      {"HDMI-1", 2, 2880, 0, 1920, 1080, 1.0, 75, 3, false},
  };
  auto displays = displays_from_monitors(monitors);
  ASSERT_EQ(displays.size(), 2u);
  // The size is divided by the scale: 2880 / 1.5 = 1920 and 1620 / 1.5 = 1080. The label's number
  // comes from the monitor's own 2, not from its place in the list.
  EXPECT_EQ(displays[0], (DisplayInfo{"Display 2 (primary)", 0, 0, 1920, 1080, 1.5, 60, 2, true}));
  EXPECT_EQ(displays[1], (DisplayInfo{"Display 3", 2880, 0, 1920, 1080, 1.0, 75, 3, false}));

  // None primary: the first becomes primary, its label unchanged.
  monitors[0].is_primary = false;
  displays = displays_from_monitors(monitors);
  EXPECT_TRUE(displays[0].is_primary);
  EXPECT_EQ(displays[0].label, "Display 2");
  EXPECT_FALSE(displays[1].is_primary);
  EXPECT_TRUE(displays_from_monitors({}).empty());
}

TEST(Windows, FromCandidates) {
  std::vector<WindowCandidate> candidates = {
      {"Mine", "studio", 0x100001, 0, 0, 800, 600, 1.0, 42, false},
      {"Notes — draft", "MyApp", 0x1'0020'0002, 300, 150, 900, 600, 1.5, 7, false},
      {"Hidden", "ÄPP", 0x200003, 0, 0, 10, 10, 1.5, 8, true},
  };
  // The window of process 42, the caller's own, is left out. The second is scaled by 1.5, so 300,
  // 150, 900, 600 become 200, 100, 600, 400, and its id keeps only the low 32 bits. The hidden one
  // stays until on-screen windows alone are asked for.
  auto all = windows_from_candidates(candidates, false, 42);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (WindowInfo{"Notes — draft", "MyApp", "myapp", 200, 100, 600, 400, 0x00200002, 7, true}));
  EXPECT_EQ(all[1].app_key, "äpp");
  EXPECT_FALSE(all[1].is_on_screen);
  auto shown = windows_from_candidates(candidates, true, 42);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Notes — draft");
}

// Only the last extension goes, a leading dot does not start one, and a path ending in a slash has
// no stem.
TEST(Windows, ImageStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/Tool.Beta.exe", "Tool.Beta"},
      {"/usr/bin/openbox", "openbox"},
      {"/opt/.hidden", ".hidden"},
      {"/x/..", ".."},
      {"MyApp.exe", "MyApp"},
      {"/x/", ""},
  };
  for (auto [path, stem] : cases) EXPECT_EQ(image_stem(path), stem) << path;
}

TEST(Windows, OwnProcessImageName) {
  EXPECT_EQ(process_image_name(::getpid()), "platform_tests");
}

TEST(Windows, FitRectToAspect) {
  struct Case {
    Rect frame;
    double ratio;
    Rect area;
    Rect expected;
  };
  // The height leads. In the first case 600 * 16 / 9 rounds to 1067; centred on x = 500 that would
  // start left of the area, so x becomes 0. In the second the area allows a height of 300, and 300
  // * 9 / 16 rounds to 169.
  const Case cases[] = {
      {{100, 100, 800, 600}, 16.0 / 9, {0, 0, 1920, 1080}, {0, 100, 1067, 600}},
      {{100, 100, 800, 600}, 9.0 / 16, {0, 0, 1920, 300}, {416, 0, 169, 300}},
      // Never enlarged; centred and moved into the area.
      {{1500, 900, 400, 300}, 1.0, {0, 0, 1920, 1080}, {1550, 780, 300, 300}},
      // Fractional area: the rounded size exceeds it, so the area's origin is taken.
      {{0, 0, 100, 100}, 1.0, {5, 5, 50.4, 50.4}, {5, 5, 50, 50}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_rect_to_aspect(c.frame, c.ratio, c.area), c.expected);
}

TEST(Pixels, DibSectionAndConversion) {
  auto dib = create_dib_section(32, 32);
  ASSERT_TRUE(dib.has_value());
  // Four bytes per pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(dib->length(), 4096);
  EXPECT_FALSE(create_dib_section(0, 10).has_value());
  EXPECT_FALSE(create_dib_section(10, -1).has_value());

  auto two = create_dib_section(2, 1);
  two->pixels = {10, 20, 30, 0, 40, 50, 60, 0};
  auto image = dib_to_image(*two);
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  // The source is blue, green, red and an unused byte; the image is red, green, blue and alpha. So
  // 10, 20, 30, 0 becomes 30, 20, 10, 255, with alpha always opaque here.
  EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
  EXPECT_FALSE(capture_screen_rect(0, 0, 0, 10).has_value());
}

}  // namespace
}  // namespace cw::platform
