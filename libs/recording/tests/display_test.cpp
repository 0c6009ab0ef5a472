/*
 * Tests how a display capture is set up and how its files are trimmed afterwards. The
 * DisplayRegion tests are pure computation: bounds become a pixel region, a duration becomes a
 * frame count, and a session's input becomes an ffmpeg command line that is compared as text and
 * not run. The DisplayFiles tests run ffmpeg to make a real HLS session, cut it to a number of
 * frames and decode the result to count what is left. Their expected numbers follow from 270
 * pictures at 30 per second.
 */
#include "cw/recording/capture/display.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <filesystem>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/testing/files.hpp"

namespace cw::recording {
namespace {

TEST(DisplayRegion, FromBoundsAndScale) {
  struct Case {
    Rect bounds;
    double scale;
    CaptureRegion region;
  };
  // Position and size are multiplied by the scale and rounded to whole pixels; sizes also become
  // even and at least 2. So 1001.4 ends at 1000 and 601.6 at 602, while 10.5 * 1.5 = 15.75 gives
  // 16. Positions may be negative or odd: -20.5 * 1.5 = -30.75 gives -31. NaN becomes 0, a
  // negative size 2, and a huge one 4294967294, the largest even 32-bit value.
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
  // Only whole frames count. 33'333'333 ns at 30 per second is 0.99999999 of a frame and gives 0;
  // one nanosecond more passes 1. A negative duration gives 0 and does not wrap around in the
  // unsigned result.
  EXPECT_EQ(expected_frames(30, nanoseconds(33'333'333)), 0u);
  EXPECT_EQ(expected_frames(30, nanoseconds(33'333'334)), 1u);
  EXPECT_EQ(expected_frames(30, nanoseconds(-5)), 0u);
}

// One string per command line lets a test compare a stretch of arguments and search for an option;
// boundaries between arguments are lost, so a space inside one would not show.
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
  // Region and output have the same size here, so no scale filter is expected. The comparison
  // stops at -pix_fmt, as TheFullOutputPart in the encoder tests covers the arguments from there
  // on.
  EXPECT_EQ(dda.substr(0, dda.find(" -pix_fmt")),
            "-y -f lavfi -i ddagrab=output_idx=0:framerate=60:draw_mouse=0:offset_x=0:offset_y=0:video_size="
            "1920x1080,hwdownload,format=bgra" +
                output);
  EXPECT_TRUE(dda.ends_with(" channel-1-display-0.m3u8"));

  input.backend = CaptureBackend::Gdi{};
  // A display to the left of the main one has a negative x, which must reach gdigrab unchanged.
  // The last argument of the call, 3 here, ends up in the playlist's name.
  input.region = {-1920, 0, 1920, 1080};
  auto gdi = joined(display_session_args(input, 0.85, "libx264", 3));
  EXPECT_EQ(gdi.substr(0, gdi.find(" -c:v")),
            "-y -f gdigrab -draw_mouse 0 -framerate 60 -offset_x -1920 -offset_y 0 -video_size 1920x1080 -i "
            "desktop");
  EXPECT_TRUE(gdi.ends_with(" channel-1-display-3.m3u8"));

  // x11grab, scaled down to the plan's size: the bit rate is the output's.
  input.backend = CaptureBackend::X11grab{};
  // The region's size stays the grabbed size and its position moves into the input name,
  // ":7+100,50". 1280x720 has 4/9 of the pixels of 1920x1080, so the bit rate falls from 8132811
  // to 3614583. With a second input, nullsrc, on the line, -map 0:v makes the screen the encoded
  // picture.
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
  // The setpts expression moves the first picture to its distance from the session's start,
  // rounded down to a whole frame: 0.51 s late is 15.3 frames, so it lands on frame 15, at 0.5 s.
  // fps with start_time=0 then fills frames 0 to 14 with copies of that picture. -copyts is needed
  // for this, since without it ffmpeg would shift the wall-clock stamps to start near zero.
  EXPECT_EQ(
      held.substr(0, held.find(" -c:v")),
      "-copyts -y -thread_queue_size 32 -f x11grab -draw_mouse 0 -framerate 30 -video_size 1920x1080 -i "
      ":7+100,50 -f lavfi -i nullsrc=s=2x2:d=0.1 -map 0:v -vf "
      "setpts=PTS-STARTPTS+floor((STARTPTS-1772370309.042/TB)*30*TB)/"
      "(30*TB),fps=30:start_time=0,scale=1280:720:flags=bicubic");
  input.output_width = 1920;
  input.output_height = 1080;
  input.start_unix_ms.reset();
  // With equal sizes and no start time there is nothing to filter, so the option itself must be
  // absent.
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

// A session's files as the capture writes them: 9 s at 30 frames per second,
// segments of 120, 120 and 30 pictures.
void write_session(const std::filesystem::path& folder) {
  // The encoder arguments name their files relatively, so the working directory decides where the
  // session lands. They ask for 2 s segments, but a segment can begin only at a key frame and -g
  // 120 puts those 4 s apart, hence 120 pictures in a full segment.
  std::vector<std::string> args = {"-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x64:r=30", "-t", "9"};
  for (auto& a : video_encode_args("channel-1-display", 1'500'000, "libx264", 0)) args.push_back(a);
  Command c(*cw::media::ffmpeg_path(), args);
  c.working_dir = folder;
  auto out = run_capture(c);
  ASSERT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : out.error().to_string());
}

// The pictures ffmpeg decodes from the playlist; -1 when it reports an error.
long decoded_frames(const std::filesystem::path& playlist) {
  Command c(*cw::media::ffprobe_path(),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "csv=p=0", playlist.string()});
  auto out = run_capture(c);
  // Text on stderr counts as failure even with a good exit status, because ffprobe can report a
  // damaged picture and still exit normally.
  if (!out || !out->status.success() || !out->stderr_bytes.empty()) return -1;
  return std::strtol(out->stdout_bytes.c_str(), nullptr, 10);
}

double listed_seconds(const std::string& playlist) {
  double total = 0;
  // The 8 skips the tag "#EXTINF:" itself; strtod then stops at the comma after the number.
  for (std::size_t at = playlist.find("#EXTINF:"); at != std::string::npos;
       at = playlist.find("#EXTINF:", at + 1))
    total += std::strtod(playlist.c_str() + at + 8, nullptr);
  return total;
}

TEST(DisplayFiles, CutToTheSessionsFrames) {
  testing::TempFolder made;
  write_session(made.path());
  ASSERT_EQ(decoded_frames(made / "channel-1-display-0.m3u8"), 270);
  struct Case {
    std::uint64_t frames;
    std::uint64_t held;
    int segments;  // left in the playlist
  };
  const Case cases[] = {
      {200, 200, 2},  // inside the second segment; the third goes
      {120, 120, 1},  // the end of the first segment
      {121, 121, 2}, {250, 250, 3}, {269, 269, 3}, {270, 270, 3},  // all of it: nothing changes
      {500, 270, 3},                                               // it holds fewer: left as it is
      {0, 1, 1},                                                   // a picture is always kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    // The cut changes files in place, so each case works on its own copy of the session.
    testing::TempFolder folder;
    for (const auto& entry : std::filesystem::directory_iterator(made.path()))
      std::filesystem::copy_file(entry.path(), folder / entry.path().filename().string());
    const auto before = read_file(folder / "channel-1-display-0.m3u8");
    ASSERT_TRUE(before);
    auto held = cut_display_files(folder.path(), "channel-1-display-0", c.frames);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(*held, c.held);
    EXPECT_EQ(decoded_frames(folder / "channel-1-display-0.m3u8"), static_cast<long>(c.held));
    const auto after = read_file(folder / "channel-1-display-0.m3u8");
    ASSERT_TRUE(after);
    if (c.held == 270) {
      EXPECT_EQ(*after, *before);
    }
    // The playlist's durations must shrink with the pictures: 200 frames are 4 s from the first
    // segment and 80 / 30 = 2.667 s from the second, 6.667 s in all.
    EXPECT_NEAR(listed_seconds(*after), c.held / 30.0, 1e-3) << *after;
    EXPECT_NE(after->find("#EXT-X-ENDLIST"), std::string::npos);
    // Segments are numbered from 1. A dropped one must be gone from both the disk and the
    // playlist, and a kept one present in both.
    for (int i = 1; i <= 3; ++i) {
      const auto name = fmt::format("channel-1-display-0-{:04}.m4s", i);
      EXPECT_EQ(std::filesystem::exists(folder / name), i <= c.segments) << name;
      EXPECT_EQ(after->find(name) != std::string::npos, i <= c.segments) << name;
    }
  }
}

TEST(DisplayFiles, RefusesWhatTheCaptureDoesNotWrite) {
  testing::TempFolder made;
  write_session(made.path());
  const auto playlist = made / "channel-1-display-0.m3u8";
  auto text = read_file(playlist);
  ASSERT_TRUE(text);
  // A damaged segment: nothing is changed.
  ASSERT_TRUE(write_file_atomic(made / "channel-1-display-0-0002.m4s", "not a fragment"));
  // Frame 200 lies in the second segment (121 to 240), so the cut has to read the damaged file.
  EXPECT_FALSE(cut_display_files(made.path(), "channel-1-display-0", 200));
  EXPECT_EQ(read_file(playlist), text);
  // A segment outside the folder is never opened.
  std::string outside = *text;
  // 28 is the length of the segment name being replaced. The new entry points to the parent
  // folder, and a cut at 100 falls within this first segment.
  outside.replace(outside.find("channel-1-display-0-0001.m4s"), 28, "../channel-1-display-0-0001");
  ASSERT_TRUE(write_file_atomic(playlist, outside));
  EXPECT_FALSE(cut_display_files(made.path(), "channel-1-display-0", 100));
  EXPECT_FALSE(cut_display_files(made.path(), "no-such-playlist", 100));
}

}  // namespace
}  // namespace cw::recording
