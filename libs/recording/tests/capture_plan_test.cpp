/*
 * Checks how plan_capture turns a capture target, the list of displays and the list of windows
 * into a plan: which display to record, which part of it, and how many pixels to encode. The first
 * table gives the whole expected plan for each case, and each plan is also checked to stay inside
 * its display. The second table holds the targets that must be refused, with the exact error.
 * Everything runs on made-up displays and windows, so no screen is needed.
 */
#include "cw/recording/capture/capture_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace cw::recording {
namespace {

using platform::DisplayInfo;
using platform::WindowInfo;

DisplayInfo display(std::uint32_t id, double x, double y, double w, double h, double scale = 1,
                    bool primary = false, double refresh = 60) {
  DisplayInfo d;
  d.id = id;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  d.scale = scale;
  d.refresh_rate = refresh;
  d.is_primary = primary;
  return d;
}

WindowInfo window(std::uint32_t id, double x, double y, double w, double h) {
  WindowInfo info;
  info.id = id;
  info.x = x;
  info.y = y;
  info.width = w;
  info.height = h;
  return info;
}

RecorderOptions options(CaptureTarget target) {
  RecorderOptions o;
  o.target = std::move(target);
  return o;
}

// Display 1 covers x from 0 to 1920 at scale 1.5; display 2 joins its right edge, ends at x = 3200
// and y = 1024, and is the primary.
const std::vector<DisplayInfo> kTwo = {display(1, 0, 0, 1920, 1080, 1.5, false, 59.94),
                                       display(2, 1920, 0, 1280, 1024, 1, true)};

TEST(CapturePlan, PlansTheCasesOfTheTable) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;
    CaptureTarget target;
    // Values in order: the display, the part relative to that display (none for a whole display),
    // the same part in desktop points, the scale, the encoded width and height in pixels, points
    // for each pixel, and the refresh rate.
    DisplayPlan plan;
  };
  // Pixels are points times scale, capped at 4096 and cut to even numbers of at least 2. The
  // clipped area is 300 × 250 points at 1.5, so 450 × 375 becomes 450 × 374, with 300 / 450 points
  // for each pixel. A 7680 × 4320 display shrinks to 4096 × 2304. A window belongs to the display
  // under its centre: 1800 + 400 / 2 = 2000 lies on display 2, so only its 280 points from 1920 on
  // are kept.
  const Case cases[] = {
      {"whole display at 1.5",
       kTwo,
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 1920, 1080}, 1.5, 2880, 1620, 1920.0 / 2880, 59.94}},
      {"over 4096 keeps the aspect",
       {display(3, 0, 0, 3840, 2160, 2)},
       {},
       CaptureTarget::Display{3},
       {3, std::nullopt, {0, 0, 3840, 2160}, 2, 4096, 2304, 0.9375, 60}},
      {"odd widths become even",
       {display(1, 0, 0, 1365, 767)},
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 1365, 767}, 1, 1364, 766, 1365.0 / 1364, 60}},
      {"a tiny display gives 2 x 2",
       {display(1, 0, 0, 1, 1)},
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 1, 1}, 1, 2, 2, 0.5, 60}},
      {"scale below 1 counts as 1",
       {display(1, 0, 0, 800, 600, 0.75)},
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 800, 600}, 1, 800, 600, 1, 60}},
      {"scale not a number counts as 1",
       {display(1, 0, 0, 800, 600, std::nan(""))},
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 800, 600}, 1, 800, 600, 1, 60}},
      {"refresh rate not a number gives 60",
       {display(1, 0, 0, 800, 600, 1, false, std::nan(""))},
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 800, 600}, 1, 800, 600, 1, 60}},
      {"refresh rate 0 gives 60",
       {display(1, 0, 0, 800, 600, 1, false, 0)},
       {},
       CaptureTarget::Display{1},
       {1, std::nullopt, {0, 0, 800, 600}, 1, 800, 600, 1, 60}},
      {"area on the second display",
       kTwo,
       {},
       CaptureTarget::Area{2, {2000.4, 10.6, 640.2, 360}},
       {2, project::Rect{80, 10, 640, 360}, {2000, 10, 640, 360}, 1, 640, 360, 1, 60}},
      {"area clipped to its display",
       kTwo,
       {},
       CaptureTarget::Area{1, {-100, -50, 400, 300}},
       {1, project::Rect{0, 0, 300, 250}, {0, 0, 300, 250}, 1.5, 450, 374, 300.0 / 450, 59.94}},
      {"tiny area is 2 x 2 points",
       kTwo,
       {},
       CaptureTarget::Area{2, {2100.3, 100.3, 0.4, 0.4}},
       {2, project::Rect{180, 100, 2, 2}, {2100, 100, 2, 2}, 1, 2, 2, 1, 60}},
      {"window on the display of its centre",
       kTwo,
       {window(7, 1800, 100, 400, 300)},
       CaptureTarget::Window{7},
       {2, project::Rect{0, 100, 280, 300}, {1920, 100, 280, 300}, 1, 280, 300, 1, 60}},
      {"window off every display goes to the primary",
       kTwo,
       {window(7, 3000, 900, 400, 300)},
       CaptureTarget::Window{7},
       {2, project::Rect{1080, 900, 200, 124}, {3000, 900, 200, 124}, 1, 200, 124, 1, 60}},
      {"no primary: the first display",
       {display(1, 0, 0, 1920, 1080), display(2, 1920, 0, 1920, 1080)},
       {window(9, -300, -300, 400, 400)},
       CaptureTarget::Window{9},
       {1, project::Rect{0, 0, 100, 100}, {0, 0, 100, 100}, 1, 100, 100, 1, 60}},
      // Kept inside the display when the minimum or the rounding would cross its edge.
      {"tiny area at the right edge",
       kTwo,
       {},
       CaptureTarget::Area{2, {3199.7, 500, 0.3, 10}},
       {2, project::Rect{1278, 500, 2, 10}, {3198, 500, 2, 10}, 1, 2, 10, 1, 60}},
      {"tiny area at the bottom edge",
       kTwo,
       {},
       CaptureTarget::Area{2, {2000, 1023.9, 10, 5}},
       {2, project::Rect{80, 1022, 10, 2}, {2000, 1022, 10, 2}, 1, 10, 2, 1, 60}},
      {"area at a fractional display edge",
       {display(1, 0, 0, 910.6666666666666, 512, 1.5)},
       {},
       CaptureTarget::Area{1, {905, 100, 50, 50}},
       {1, project::Rect{904, 100, 6, 50}, {904, 100, 6, 50}, 1.5, 8, 74, 0.75, 60}},
      {"area at a fractional display origin",
       {display(1, 910.6666666666666, 0, 910.6666666666666, 512, 1.5)},
       {},
       CaptureTarget::Area{1, {900, 0, 100.5, 50}},
       {1,
        project::Rect{911 - 910.6666666666666, 0, 90, 50},
        {911, 0, 90, 50},
        1.5,
        134,
        74,
        90.0 / 134,
        60}},
  };
  for (const Case& c : cases) {
    auto plan = plan_capture(options(c.target), c.displays, c.windows);
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().to_string();
    // Comparing the printed form covers the fields it prints at once and shows both plans in full
    // on a failure.
    EXPECT_EQ(plan->debug_string(), c.plan.debug_string()) << c.name;
    // Never past the display's edge.
    const DisplayInfo* d = nullptr;
    // The plan names its display by id only, so its rectangle is looked up again for the edge
    // checks.
    for (const auto& candidate : c.displays)
      if (candidate.id == plan->display_id) d = &candidate;
    ASSERT_NE(d, nullptr);
    EXPECT_GE(plan->bounds.x, d->x) << c.name;
    EXPECT_GE(plan->bounds.y, d->y) << c.name;
    // Matters most where the display's edge is a fraction: the area from 905 on a display ending
    // at 910.67 becomes 904 to 910, since rounding outward to 911 would leave the display.
    EXPECT_LE(plan->bounds.x + plan->bounds.width, d->x + d->width) << c.name;
    EXPECT_LE(plan->bounds.y + plan->bounds.height, d->y + d->height) << c.name;
  }
}

TEST(CapturePlan, Refusals) {
  struct Case {
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;
    CaptureTarget target;
    const char* text;
  };
  // A display's right and bottom edges are outside it, so an area starting at x = 1920 or y = 1080
  // of display 1 has nothing to record. Window 7 has its centre on no display and falls to the
  // primary, where no part of it is left either. Portal windows and devices are refused whatever
  // the displays are, because their size is known only elsewhere.
  const Case cases[] = {
      {kTwo, {}, CaptureTarget::Display{5}, "unknown display 5"},
      {kTwo, {}, CaptureTarget::Area{4294967295u, {0, 0, 10, 10}}, "unknown display 4294967295"},
      {kTwo, {window(1, 0, 0, 10, 10)}, CaptureTarget::Window{65890}, "unknown window 65890"},
      {{}, {window(1, 0, 0, 10, 10)}, CaptureTarget::Window{1}, "no display"},
      {kTwo, {}, CaptureTarget::Area{1, {2000, 10, 100, 100}}, "capture area is outside the display"},
      {kTwo, {}, CaptureTarget::Area{1, {1920, 10, 100, 100}}, "capture area is outside the display"},
      {kTwo, {}, CaptureTarget::Area{1, {10, 1080, 100, 100}}, "capture area is outside the display"},
      {kTwo,
       {window(7, 3000, 2000, 400, 300)},
       CaptureTarget::Window{7},
       "capture area is outside the display"},
      {kTwo,
       {},
       CaptureTarget::PortalWindow{},
       "the window is picked in the screen-sharing dialog (see window_stream_plan)"},
      {kTwo, {}, CaptureTarget::Device{"ipad"}, "a device recording is sized by the device, not planned"},
  };
  for (const Case& c : cases) {
    auto plan = plan_capture(options(c.target), c.displays, c.windows);
    ASSERT_FALSE(plan) << c.text;
    // Compares the kind of error together with its text, not just the fact that it failed.
    EXPECT_EQ(plan.error(), RecordingError::invalid_config(c.text));
  }
}

}  // namespace
}  // namespace cw::recording
