/*
 * Compares the debug text of numbers, capture targets, display plans and recorder options with
 * exact strings. The larger forms are built from the smaller ones, so a change to how debug_f64
 * prints a number shows in the plan and options tests too.
 */
#include "cw/recording/options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cw::recording {
namespace {

// Whole numbers keep a ".0", and other values print the shortest digits that read back as the same
// double. The exponent form begins at 1e16 on the large side; on the small side 0.0001 is still
// plain and 1.5e-5 is not.
TEST(DebugForms, Floats) {
  const std::pair<double, const char*> cases[] = {
      {640, "640.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {2.0 / 3, "0.6666666666666666"},
      {60, "60.0"},
      {-1920, "-1920.0"},
      {0.1, "0.1"},
      {1e16, "1e16"},
      {1.5e-5, "1.5e-5"},
      {0.0001, "0.0001"},
      {123456789012345.6, "123456789012345.6"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(debug_f64(value), text) << text;
}

TEST(DebugForms, Targets) {
  EXPECT_EQ(CaptureTarget(CaptureTarget::Display{2}).debug_string(), "Display { display_id: 2 }");
  EXPECT_EQ(CaptureTarget(CaptureTarget::Area{1, {10, 20, 640, 360}}).debug_string(),
            "Area { display_id: 1, rect_points: Rect { x: 10.0, y: 20.0, width: 640.0, height: 360.0 } }");
  EXPECT_EQ(CaptureTarget(CaptureTarget::Window{65890}).debug_string(), "Window { window_id: 65890 }");
  EXPECT_EQ(CaptureTarget(CaptureTarget::PortalWindow{}).debug_string(), "PortalWindow");
  // Quotes inside a string are escaped with a backslash.
  EXPECT_EQ(CaptureTarget(CaptureTarget::Device{"iPad \"Air\""}).debug_string(),
            R"(Device { id: "iPad \"Air\"" })");
}

TEST(DebugForms, Plan) {
  // The two scales are inverses: 640 points times 1.5 are 960 pixels, and 640 / 960 is the
  // recording scale.
  DisplayPlan plan{1, Rect{10, 20, 640, 360}, Rect{10, 20, 640, 360}, 1.5, 960, 540, 640.0 / 960, 60};
  EXPECT_EQ(
      plan.debug_string(),
      "DisplayPlan { display_id: 1, crop: Some(Rect { x: 10.0, y: 20.0, width: 640.0, height: 360.0 }), "
      "bounds: Rect { x: 10.0, y: 20.0, width: 640.0, height: 360.0 }, scale: 1.5, width_px: 960, "
      "height_px: 540, recording_scale: 0.6666666666666666, refresh_rate: 60.0 }");
  plan.crop.reset();
  EXPECT_NE(plan.debug_string().find("crop: None, "), std::string::npos);
}

// Fields not set here print their defaults, such as camera None and quality 0.85.
TEST(DebugForms, Options) {
  RecorderOptions options;
  options.output_dir = "/rec/one";
  options.excluded_window_ids = {7, 9};
  options.version = "clipwright-0.1.70";
  options.microphone = "Pipe-Input";
  options.target = CaptureTarget::Display{1};
  options.fps = 30;
  options.track_input = true;
  EXPECT_EQ(
      options.debug_string(),
      "RecorderOptions { output_dir: \"/rec/one\", excluded_window_ids: [7, 9], version: "
      "\"clipwright-0.1.70\", microphone: Some(\"Pipe-Input\"), camera: None, target: Display { display_id: "
      "1 }, camera_quality: 0.85, fps: 30, system_audio: false, capture_keystrokes: false, track_input: "
      "true, exclude_finder_desktop_icons: false }");
}

}  // namespace
}  // namespace cw::recording
