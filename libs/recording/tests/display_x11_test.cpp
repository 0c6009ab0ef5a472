// Real capture sessions of the Xvfb screen (scripts/test-services), over the
// test window program.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "cw/core/json.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/capture/display.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"
#include "log_reading.hpp"

namespace cw::recording {
namespace {

using testing::TestWindow;

// The system clock is used, not a steady one, because the capture's start time is compared with
// wall-clock stamps in Unix time.
double unix_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A recording's length: the capture runs in real time, so the test lets time pass.
void record_for(std::chrono::milliseconds length) {
  std::this_thread::sleep_for(length);
}

// A file that can't be opened gives an empty string, so a missing playlist shows up as a failed
// search in the test.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The plan of the test window's client area on display 1 at scale 1.
DisplayPlan plan_of(const TestWindow::Client& c) {
  // At scale 1 the same four numbers serve as bounds, crop and pixel size, which is why the log
  // line checked later can repeat the window's position unchanged.
  DisplayPlan plan;
  plan.display_id = 1;
  plan.bounds = {static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.width),
                 static_cast<double>(c.height)};
  plan.crop = plan.bounds;
  plan.width_px = c.width;
  plan.height_px = c.height;
  plan.recording_scale = 1;
  return plan;
}

// A small area in the screen's corner.
DisplayPlan corner_plan(std::uint32_t display_id) {
  DisplayPlan plan;
  plan.display_id = display_id;
  plan.bounds = {0, 0, 64, 64};
  plan.width_px = plan.height_px = 64;
  return plan;
}

RecorderOptions options_at(std::uint32_t fps) {
  RecorderOptions options;
  options.fps = fps;
  options.camera_quality = 0.85;
  return options;
}

// -count_frames makes ffprobe decode the whole stream, so nb_read_frames is the number of pictures
// that can really be decoded. A failure is recorded without stopping the test; the result then
// lacks the streams, and the caller must check for them before use.
json::Value probe(const std::filesystem::path& playlist) {
  Command c(*cw::media::ffprobe_path(),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=codec_name,profile,pix_fmt,color_space,color_range,color_transfer,"
             "color_primaries,nb_read_frames,width,height",
             "-of", "json", playlist.string()});
  auto out = run_capture(c);
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : out.error().to_string());
  auto parsed = json::parse(out ? out->stdout_bytes : "{}");
  EXPECT_TRUE(parsed.has_value());
  return parsed ? *parsed : json::Value();
}

// The mean colour of every frame (each frame scaled to one pixel) with its time.
struct FrameColour {
  // Computed from the frame's index and the rate, not read from the file.
  double seconds;
  int r, g, b;
};
// Area scaling to 1x1 averages the picture, and rgb24 then gives three bytes per frame. Bytes 90
// to 92 are frame 30, at 1.0 s for 30 frames per second.
std::vector<FrameColour> frame_colours(const std::filesystem::path& playlist, std::uint32_t fps) {
  Command c(*cw::media::ffmpeg_path(), {"-v", "error", "-i", playlist.string(), "-vf", "scale=1:1:flags=area",
                                        "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  auto out = run_capture(c);
  EXPECT_TRUE(out && out->status.success());
  std::vector<FrameColour> colours;
  if (!out) return colours;
  const auto& bytes = out->stdout_bytes;
  // Written as i + 2 < size, the condition skips an incomplete last triple and holds for empty
  // output, where size - 2 would wrap around. The casts to unsigned char keep values above 127
  // from turning negative where char is signed.
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    colours.push_back({static_cast<double>(i / 3) / fps, static_cast<unsigned char>(bytes[i]),
                       static_cast<unsigned char>(bytes[i + 1]), static_cast<unsigned char>(bytes[i + 2])});
  return colours;
}

// Encoding shifts colours a little, so up to 24 steps of difference in each channel still count as
// the same colour.
bool near(const FrameColour& a, const FrameColour& b) {
  return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}

TEST(DisplayCapture, SessionOverAnAnimatedWindow) {
  CW_REQUIRE_X11();
  TestWindow window({"--title", "Animated", "--position", "200,150", "--size", "320x240", "--animate", "10",
                     "--colors", "yes"});
  ASSERT_TRUE(window.ready()) << window.failure();
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  auto recorder = DisplayRecorder::start(options_at(30), plan_of(window.client()), *log);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->backend(), CaptureBackend(CaptureBackend::X11grab{}));

  // The session started half a second ago: its first half second holds the first picture.
  ASSERT_TRUE(recorder->start_session(0, folder.path(), unix_now_ms() - 500));
  record_for(std::chrono::milliseconds(2000));
  auto frames = recorder->end_session();
  ASSERT_TRUE(frames) << frames.error().to_string();
  EXPECT_FALSE(recorder->last_error().has_value());

  for (const char* name :
       {"channel-1-display-0.m3u8", "channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
  auto playlist = read_text(folder / "channel-1-display-0.m3u8");
  EXPECT_NE(playlist.find("#EXT-X-MAP:URI=\"channel-1-display-0-0000.mp4\""), std::string::npos) << playlist;
  EXPECT_NE(playlist.find("\nchannel-1-display-0-0001.m4s\n"), std::string::npos) << playlist;
  EXPECT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos) << playlist;

  auto info = probe(folder / "channel-1-display-0.m3u8");
  ASSERT_TRUE(info.is_object());
  const auto* streams = info.as_object().find("streams");
  ASSERT_TRUE(streams != nullptr && streams->is_array() && !streams->as_array().empty());
  const auto& s = streams->as_array()[0];
  auto text = [&](const char* key) {
    const auto* v = s.is_object() ? s.as_object().find(key) : nullptr;
    return v != nullptr && v->is_string() ? v->as_string() : std::string("<none>");
  };
  EXPECT_EQ(text("codec_name"), "h264");
  EXPECT_EQ(text("profile"), "High");
  EXPECT_EQ(text("pix_fmt"), "yuv420p");
  EXPECT_EQ(text("color_space"), "bt709");
  EXPECT_EQ(text("color_transfer"), "bt709");
  EXPECT_EQ(text("color_primaries"), "bt709");
  EXPECT_EQ(text("color_range"), "tv");
  // The file holds the frames end_session counted, none of those encoded
  // after it.
  auto decoded = std::strtoull(text("nb_read_frames").c_str(), nullptr, 10);
  EXPECT_EQ(decoded, *frames);

  auto colours = frame_colours(folder / "channel-1-display-0.m3u8", 30);
  // The half second before the call plus 2 s of recording should give well over one second of
  // pictures. The assertion also guards the use of colours[0] in the loop.
  ASSERT_GT(colours.size(), 30u);
  int changes = 0;
  for (std::size_t i = 1; i < colours.size(); ++i) {
    // Frames 1 to 14 lie before 0.5 s and must match frame 0, since nothing had been grabbed yet
    // for that time. Changes are counted between neighbours over the whole recording, so a capture
    // stuck on one picture fails below.
    if (colours[i].seconds < 0.5) {
      EXPECT_TRUE(near(colours[i], colours[0])) << "frame " << i << " differs from the first";
    }
    if (!near(colours[i], colours[i - 1])) ++changes;
  }
  EXPECT_GE(changes, 5);  // the window was animated all along

  recorder->stop();
  auto lines = testing_log::lines(folder.path());
  const auto& c = window.client();
  // Only the start of the line is compared, up to the display's id. Region and monitor offset
  // share the arguments {0} and {1} because the plan's scale is 1; the doubled brace prints a
  // single one.
  EXPECT_TRUE(testing_log::has_line_starting(
      lines,
      fmt::format("notice   [DisplayRecorder] X11grab region=({0}, {1}, 320, 240) monitorOffset=({0}, {1}) "
                  "scale=1 excludedWindows=0 plan=DisplayPlan {{ display_id: 1, ",
                  c.x, c.y)))
      << ::testing::PrintToString(lines);
}

TEST(DisplayCapture, RegionBeyondTheScreenFailsWhenTheSessionEnds) {
  CW_REQUIRE_X11();
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  DisplayPlan plan;
  plan.display_id = 1;
  // The area reaches x = 2200 and y = 1200. Starting the recorder and the session both succeed,
  // because the area is refused by the running ffmpeg; its exit status comes to light in
  // end_session.
  plan.bounds = {1800, 1000, 400, 200};
  plan.width_px = 400;
  plan.height_px = 200;
  auto recorder = DisplayRecorder::start(options_at(30), plan, *log);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  ASSERT_TRUE(recorder->start_session(0, folder.path(), unix_now_ms()));
  auto ended = recorder->end_session();
  ASSERT_FALSE(ended);
  const std::string text = "capture: DisplayRecorder: ffmpeg exited with exit code: 1";
  EXPECT_EQ(ended.error().to_string(), text);
  // The failure is returned by end_session and also kept, with the same text, for later callers of
  // last_error.
  EXPECT_EQ(recorder->last_error(), text);
  // ffmpeg's own words are in the log.
  EXPECT_TRUE(testing_log::has_line_starting(testing_log::lines(folder.path()),
                                             "warning  [DisplayRecorder] ffmpeg: "));
  // Ending again: nothing runs.
  auto again = recorder->end_session();
  // The failed session is over after the first call, so a second one succeeds with 0 frames and
  // does not report the old error again.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST(DisplayCapture, UnknownDisplayAndFailedStarts) {
  CW_REQUIRE_X11();
  auto log = RecorderLog::without_file();
  // The display's id is checked when the recorder starts, before there is a session or a folder.
  auto unknown = DisplayRecorder::start(options_at(30), corner_plan(9), log);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "invalid configuration: display 9 not found");

  auto recorder = DisplayRecorder::start(options_at(30), corner_plan(1), log);
  ASSERT_TRUE(recorder);
  // A session in a folder that does not exist starts nothing.
  auto failed = recorder->start_session(0, "/nonexistent/recording");
  ASSERT_FALSE(failed);
  // Code 2 is ENOENT, and the error names ffmpeg as its place, not the folder that is missing.
  EXPECT_EQ(failed.error().to_string(), "I/O error at ffmpeg: No such file or directory (os error 2)");
  // The failed start must leave no half-open session behind: ending succeeds and counts 0 frames.
  auto ended = recorder->end_session();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, 0u);
}

TEST(DisplayCapture, ANewSessionEndsTheCaptureLeftRunning) {
  CW_REQUIRE_X11();
  testing::TempFolder folder;
  auto log = RecorderLog::open(folder.path());
  ASSERT_TRUE(log);
  auto recorder = DisplayRecorder::start(options_at(30), corner_plan(1), *log);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE(recorder->start_session(0, folder.path(), unix_now_ms()));
  // The second start has to end session 0 and wait for its ffmpeg to finish, or the playlist read
  // next might still lack its end mark. Both sessions can share the folder because the index is
  // part of their file names.
  ASSERT_TRUE(recorder->start_session(1, folder.path(), unix_now_ms()));
  // Session 0 was finished properly ("q"), so its playlist is complete.
  EXPECT_NE(read_text(folder / "channel-1-display-0.m3u8").find("#EXT-X-ENDLIST"), std::string::npos);
  ASSERT_TRUE(recorder->end_session());
  // Session 1 must be a working capture of its own, closed by the explicit end_session.
  EXPECT_NE(read_text(folder / "channel-1-display-1.m3u8").find("#EXT-X-ENDLIST"), std::string::npos);
}

}  // namespace
}  // namespace cw::recording
