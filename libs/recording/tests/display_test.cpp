#include "cw/recording/capture/display.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

namespace cw::recording {
namespace {

TEST(DisplayRegion, FromBoundsAndScale) {
  struct Case {
    Rect bounds;
    double scale;
    CaptureRegion region;
  };
  const Case cases[] = {
      {{0, 0, 1001.4, 601.6}, 1.0, {0, 0, 1000, 602}},
      {{0, 0, 1.2, 0.4}, 1.0, {0, 0, 2, 2}},
      {{10.5, -20.5, 640, 360}, 1.5, {16, -31, 960, 540}},
      {{-1920, 0, 1920, 1080}, 1.0, {-1920, 0, 1920, 1080}},
      {{std::nan(""), 0, -5, 1e12}, 1.0, {0, 0, 2, 4294967294}},
  };
  for (const auto& c : cases) EXPECT_EQ(capture_region(c.bounds, c.scale), c.region) << c.bounds.width;
}

TEST(DisplayRegion, FrameCounts) {
  using namespace std::chrono;
  EXPECT_EQ(expected_frames(30, milliseconds(10500)), 315u);
  EXPECT_EQ(expected_frames(60, milliseconds(10500)), 630u);
  EXPECT_EQ(expected_frames(30, nanoseconds(33'333'333)), 0u);
  EXPECT_EQ(expected_frames(30, nanoseconds(33'333'334)), 1u);
  EXPECT_EQ(expected_frames(30, nanoseconds(-5)), 0u);
}

std::string joined(const std::vector<std::string>& args) {
  return fmt::format("{}", fmt::join(args, " "));
}

TEST(DisplayRegion, SessionCommandLines) {
  SessionInput input;
  input.region = {0, 0, 1920, 1080};
  input.output_width = 1920;
  input.output_height = 1080;
  input.frame_rate = 60;
  input.display = ":7";
  const std::string output =
      " -c:v libx264 -preset veryfast -tune zerolatency -profile:v high -b:v 8132811 -g 120";

  input.backend = CaptureBackend::Dda{0};
  auto dda = joined(display_session_args(input, 0.85, "libx264", 0));
  EXPECT_EQ(dda.substr(0, dda.find(" -pix_fmt")),
            "-y -f lavfi -i ddagrab=output_idx=0:framerate=60:draw_mouse=0:offset_x=0:offset_y=0:video_size="
            "1920x1080,hwdownload,format=bgra" +
                output);
  EXPECT_TRUE(dda.ends_with(" channel-1-display-0.m3u8"));

  input.backend = CaptureBackend::Gdi{};
  input.region = {-1920, 0, 1920, 1080};
  auto gdi = joined(display_session_args(input, 0.85, "libx264", 3));
  EXPECT_EQ(gdi.substr(0, gdi.find(" -c:v")),
            "-y -f gdigrab -draw_mouse 0 -framerate 60 -offset_x -1920 -offset_y 0 -video_size 1920x1080 -i "
            "desktop");
  EXPECT_TRUE(gdi.ends_with(" channel-1-display-3.m3u8"));

  // x11grab, scaled down to the plan's size: the bit rate is the output's.
  input.backend = CaptureBackend::X11grab{};
  input.region = {100, 50, 1920, 1080};
  input.output_width = 1280;
  input.output_height = 720;
  input.frame_rate = 30;
  auto x11 = joined(display_session_args(input, 0.85, "libx264", 0));
  EXPECT_EQ(
      x11.substr(0, x11.find(" -pix_fmt")),
      "-y -thread_queue_size 32 -f x11grab -draw_mouse 0 -framerate 30 -video_size 1920x1080 -i :7+100,50 "
      "-f lavfi -i nullsrc=s=2x2:d=0.1 -map 0:v -vf scale=1280:720:flags=bicubic -c:v libx264 -preset "
      "veryfast -tune zerolatency -profile:v high -b:v "
      "3614583 -g 120");

  // From the session's start: wall-clock stamps kept and counted from it.
  input.start_unix_ms = 1772370309042.0;
  auto held = joined(display_session_args(input, 0.85, "libx264", 0));
  EXPECT_EQ(
      held.substr(0, held.find(" -c:v")),
      "-copyts -y -thread_queue_size 32 -f x11grab -draw_mouse 0 -framerate 30 -video_size 1920x1080 -i "
      ":7+100,50 -f lavfi -i nullsrc=s=2x2:d=0.1 -map 0:v -vf "
      "setpts=PTS-STARTPTS+floor((STARTPTS-1772370309.042/TB)*30*TB)/"
      "(30*TB),fps=30:start_time=0,scale=1280:720:flags=bicubic");
  input.output_width = 1920;
  input.output_height = 1080;
  input.start_unix_ms.reset();
  auto same = joined(display_session_args(input, 0.85, "libx264", 0));
  EXPECT_EQ(same.find("-vf"), std::string::npos);
}

TEST(DisplayRegion, BackendChoiceAndWindowsData) {
  auto chosen = choose_capture_backend(true);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, CaptureBackend(CaptureBackend::X11grab{}));
  auto missing = choose_capture_backend(false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "capture: this ffmpeg has no x11grab");
  EXPECT_EQ(joined(ddagrab_probe_args(1)),
            "-f lavfi -i ddagrab=output_idx=1:framerate=5:draw_mouse=0,hwdownload,format=bgra -frames:v 2 -f "
            "null -");
  EXPECT_EQ(RecordingError::capture(std::string(no_windows_grabber_text)).to_string(),
            "capture: this ffmpeg has neither ddagrab nor gdigrab");
}

TEST(DisplayRegion, BackendDebugForms) {
  EXPECT_EQ(CaptureBackend(CaptureBackend::Dda{0}).debug_string(), "Dda { output_idx: 0 }");
  EXPECT_EQ(CaptureBackend(CaptureBackend::Gdi{}).debug_string(), "Gdi");
  EXPECT_EQ(CaptureBackend(CaptureBackend::X11grab{}).debug_string(), "X11grab");
}

}  // namespace
}  // namespace cw::recording
