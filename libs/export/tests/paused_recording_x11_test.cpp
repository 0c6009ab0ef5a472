// A paused recording on the real stack, from the recorder to the exported
// MP4: two sessions of the test X server's screen with its system sound,
// a window moved during the pause, a flash with a beep once a second. The
// exported file is decoded by ffmpeg itself, not by the program's reader.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <string>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/export/export_job.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/capture/recorder.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"
#include "flash_and_beep.hpp"
#include "recorder_support.hpp"

// After the project's headers: Xlib defines None, Bool, Status.
#include <X11/Xlib.h>

namespace cw::exporter {
namespace {

namespace fs = std::filesystem;
using recording::testing_recorder::wait_until;

constexpr double fps = 30;
constexpr std::uint32_t out_width = 640, out_height = 360;  // a third of the 1920 × 1080 screen

// The pictures of a video as RGB bytes at the export's size, by ffmpeg.
std::string rgb_frames(const fs::path& video) {
  Command c(*cw::media::ffmpeg_path(),
            {"-v", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  auto out = run_capture(c);
  return out ? out->stdout_bytes : std::string();
}

bool is_red(const std::string& frames, std::size_t frame, int x, int y) {
  const std::size_t at = (frame * out_width * out_height + std::size_t(y) * out_width + std::size_t(x)) * 3;
  if (at + 2 >= frames.size()) return false;
  const auto r = static_cast<unsigned char>(frames[at]), g = static_cast<unsigned char>(frames[at + 1]),
             b = static_cast<unsigned char>(frames[at + 2]);
  return r > 200 && g < 60 && b < 60;
}

// Seconds from the video's start at which the flash square (the screen's
// top-left 200 × 200, a third of that in the export) turns white.
std::vector<double> flash_times(const std::string& frames) {
  const std::size_t frame_bytes = std::size_t{out_width} * out_height * 3;
  std::vector<double> times;
  bool was_white = false;
  for (std::size_t i = 0; (i + 1) * frame_bytes <= frames.size(); ++i) {
    long sum = 0;
    for (int y = 10; y < 50; ++y)
      for (int x = 10; x < 50; ++x)
        sum += static_cast<unsigned char>(frames[i * frame_bytes + (std::size_t(y) * out_width + x) * 3 + 1]);
    const bool white = sum / 1600 > 128;
    if (white && !was_white && i > 0) times.push_back(double(i) / fps);
    was_white = white;
  }
  return times;
}

// Where a window's client area is on the screen, once the window manager has placed it.
struct Spot {
  int x = 0, y = 0;  // its centre, in export pixels
};
std::optional<Spot> client_centre(unsigned long window, int want_x, int want_y) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  std::optional<Spot> spot;
  const bool placed = wait_until([&] {
    XWindowAttributes a{};
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(d, window, &a) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
      return false;
    if (std::abs(x - want_x) > 64 || std::abs(y - want_y) > 64) return false;
    spot = Spot{(x + a.width / 2) / 3, (y + a.height / 2) / 3};
    return true;
  });
  XCloseDisplay(d);
  return placed ? spot : std::nullopt;
}

void move_window(unsigned long window, int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XMoveWindow(d, window, x, y);
  XSync(d, False);
  XCloseDisplay(d);
}

TEST(PausedRecordingX11, EverySessionPlaysAtItsPlaceInTheExport) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  ASSERT_TRUE(render::create_gpu_device()) << "no EGL surfaceless device (Mesa)";
  cw::testing::TempFolder temp;
  cw::testing::ScopedEnv data_home{"XDG_DATA_HOME", (temp / "data").string()};

  cw::testing::TestWindow window(
      {"--title", "Moved", "--fill", "ff0000", "--position", "300,300", "--size", "360x300"});
  ASSERT_TRUE(window.ready()) << window.failure();
  recording::testing_sync::FlashAndBeep load;
  ASSERT_TRUE(load.ok()) << load.failure();
  auto first_spot = client_centre(window.id(), 300, 300);
  ASSERT_TRUE(first_spot);

  recording::RecorderOptions o;
  o.output_dir = temp / "Recording";
  o.version = "clipwright-0.1.70";
  o.target = recording::CaptureTarget::Display{1};
  o.fps = static_cast<std::uint32_t>(fps);
  o.camera_quality = 0.85;
  o.system_audio = true;
  auto recorder = recording::Recorder::start(o);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  auto flashes_after = [&](double since_ms) {
    const auto events = load.events();
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.flash_ms > since_ms; });
  };
  // Each session runs until four flashes have been shown in it: on a busy
  // machine the capture's first pictures can come late enough to miss the
  // first ones, and each session's own file must hold one to compare with.
  double since = recording::process_clock_ms();
  ASSERT_TRUE(wait_until([&] { return flashes_after(since) >= 4; }));
  ASSERT_TRUE(recorder->end_session());
  move_window(window.id(), 1100, 600);
  auto second_spot = client_centre(window.id(), 1100, 600);
  ASSERT_TRUE(second_spot);
  ASSERT_TRUE(recorder->start_session());
  since = recording::process_clock_ms();
  ASSERT_TRUE(wait_until([&] { return flashes_after(since) >= 4; }));
  auto metadata = recorder->finish();
  ASSERT_TRUE(metadata) << metadata.error().to_string();
  load.stop();
  ASSERT_EQ(metadata->sessions.size(), 2u);

  session::RecordingProjectOptions options;
  options.name = "Paused";
  options.projects_dir = temp / "Projects";
  auto package = session::create_project_from_recording(o.output_dir, options);
  ASSERT_TRUE(package) << package.error().to_string();
  package->project.config.styles.background.type = "color";
  package->project.config.styles.background.color = "#000000";
  package->project.config.styles.shadow.intensity = 0;
  ASSERT_TRUE(project::save_project(*package));

  const fs::path out = temp / "Paused.mp4";
  ExportSettings settings;
  settings.project_folder = package->folder;
  settings.output_path = out;
  settings.frame_rate = fps;
  settings.quality = 0.75;
  settings.height = out_height;
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  { auto dropped = std::move(details_tx); }
  auto [tx, rx] = make_channel<ExportMsg>();
  run_export_job(ExportJobInput{settings, Progress{}, std::move(details_rx), std::move(tx)});
  std::optional<std::string> failure;
  for (;;) {
    auto m = rx.recv();
    auto* got = received(m);
    if (!got) break;
    if (auto* done = std::get_if<ExportMsg::Finished>(&got->value); done && !done->result)
      failure = done->result.error();
  }
  ASSERT_FALSE(failure) << *failure;

  // The timeline holds both sessions, the pause left out.
  const double first_ms = metadata->sessions[0].duration_ms;
  const double length_ms = first_ms + metadata->sessions[1].duration_ms;
  const std::string frames = rgb_frames(out);
  const std::size_t frame_count = frames.size() / (std::size_t{out_width} * out_height * 3);
  EXPECT_NEAR(double(frame_count), std::ceil(length_ms / 1000 * fps), 1);
  // The project and the file are as long as what was recorded, within a
  // frame: its sound ends with its picture.
  const auto segments = engine::build_timeline_segments(package->project.scenes.front().slices);
  ASSERT_FALSE(segments.empty());
  EXPECT_NEAR(segments.back().timeline_end_ms, length_ms, 1000.0 / fps);
  auto probe = media::probe_media(out);
  ASSERT_TRUE(probe) << probe.error().to_string();
  for (const media::StreamInfo& stream : probe->streams)
    EXPECT_NEAR(std::stod(stream.duration.value_or("0")) * 1000, length_ms, 1000.0 / fps)
        << stream.codec_type;
  EXPECT_NEAR(probe->duration_ms().value_or(0), length_ms, 1000.0 / fps);

  // The window where it was in each session's middle.
  for (std::size_t n = 0; n < 2; ++n) {
    const double middle_ms = n == 0 ? first_ms / 2 : first_ms + metadata->sessions[1].duration_ms / 2;
    const auto frame = static_cast<std::size_t>(middle_ms / 1000 * fps);
    const Spot here = n == 0 ? *first_spot : *second_spot;
    const Spot there = n == 0 ? *second_spot : *first_spot;
    EXPECT_TRUE(is_red(frames, frame, here.x, here.y)) << "session " << n << " frame " << frame;
    EXPECT_FALSE(is_red(frames, frame, there.x, there.y)) << "session " << n << " frame " << frame;
  }

  // Each flash and each beep that a session's own files hold is in the
  // export at that session's place, and sound and picture stay as level as
  // they were in the session (within a frame of the export's grid).
  const auto flashes = flash_times(frames);
  const auto beeps = recording::testing_sync::beep_times(out);
  std::string report = fmt::format("export: flashes {:.3f}\nexport: beeps {:.3f}\n", fmt::join(flashes, " "),
                                   fmt::join(beeps, " "));
  int compared[2] = {0, 0};
  const fs::path rec = package->folder / "recording";
  for (std::size_t n = 0; n < 2; ++n) {
    const double offset_s = n == 0 ? 0 : first_ms / 1000;
    const auto own_flashes =
        recording::testing_sync::flash_times(rec / fmt::format("channel-1-display-{}.m3u8", n), fps);
    const auto own_beeps =
        recording::testing_sync::beep_times(rec / fmt::format("channel-2-systemAudio-{}.m4a", n));
    report += fmt::format("session {}: flashes {:.3f}, beeps {:.3f}\n", n, fmt::join(own_flashes, " "),
                          fmt::join(own_beeps, " "));
    for (double own_beep : own_beeps) {
      auto own_flash = recording::testing_sync::nearest(own_flashes, own_beep);
      auto beep = recording::testing_sync::nearest(beeps, offset_s + own_beep);
      auto flash =
          own_flash ? recording::testing_sync::nearest(flashes, offset_s + *own_flash) : std::nullopt;
      if (!own_flash || own_beep > metadata->sessions[n].duration_ms / 1000 - 0.2) continue;
      ++compared[n];
      ASSERT_TRUE(beep && flash) << report;
      EXPECT_NEAR(*beep, offset_s + own_beep, 0.005) << report;
      EXPECT_NEAR(*flash, offset_s + *own_flash, 1.0 / fps + 0.001) << report;
      EXPECT_LE(std::abs((*beep - *flash) - (own_beep - *own_flash)), 1.0 / fps + 0.001) << report;
    }
  }
  EXPECT_GE(compared[0], 1) << report;
  EXPECT_GE(compared[1], 1) << report;
}

}  // namespace
}  // namespace cw::exporter
