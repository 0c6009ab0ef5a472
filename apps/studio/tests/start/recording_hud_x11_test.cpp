// The recording screens with a real recorder on the tests' X and sound
// servers: the test-pattern camera through CameraRecorder::open, the pipe
// microphone fed with a tone, the package made at the finish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include <signal.h>

#include "cw/core/files.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/capture/input_recorder.hpp"
#include "cw/session/preview.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/harness_windows.hpp"
#include "fixtures.hpp"
#include "start/camera_bubble.hpp"
#include "start/recorder.hpp"
#include "start/recording_hud.hpp"
#include "start/window_select.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::Vec2;

// Writes a 440 Hz tone into the sound server's pipe source in real time
// while it lives, so the microphone has a level.
class PipeTone {
 public:
  // Without the variable or a reader on the pipe, fd_ stays negative and no thread starts, which
  // the test sees through ok().
  PipeTone() {
    const char* fifo = std::getenv("CW_TEST_PIPE_SOURCE");
    if (fifo == nullptr) return;
    // Without a blocking write: once nothing reads, a full pipe drops the rest.
    fd_ = ::open(fifo, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    // A non-blocking open for writing fails on a FIFO that no process has open for reading, so
    // this also catches a sound server that is not listening.
    if (fd_ < 0) return;
    thread_ = std::jthread([this](std::stop_token stop) {
      // 480 samples are 10 ms at 48000 Hz, and at two bytes each make the 960 bytes written below.
      std::vector<std::int16_t> block(480);
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t n = 0; !stop.stop_requested(); ++n) {
        // The sample index runs on across blocks, n * 480 + i, so the sine has no jump where one
        // block meets the next. Its peak is 12000 of 32767, about 0.37 of full scale.
        for (std::size_t i = 0; i < block.size(); ++i)
          block[i] =
              static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * double(n * 480 + i) / 48000));
        // Each wake-up is reckoned from the start and not from the last block, so small delays do
        // not add up and the tone keeps pace with real time.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * n));
        (void)::write(fd_, block.data(), 960);
      }
    });
  }
  ~PipeTone() {
    // Assigning an empty jthread asks the loop to stop and joins it. This has to come before the
    // close, or the loop could write to a descriptor that is closed or already used for something
    // else.
    thread_ = {};
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::jthread thread_;
};

// The test pattern under the name the choice gives, so the recorder reuses it.
CameraOpener test_pattern_opener() {
  return [](const std::string& name, const recording::RecorderLog& log, std::stop_token stop) {
    return recording::CameraRecorder::open(recording::CameraInput::test_pattern(), name, log,
                                           std::move(stop));
  };
}

// Stands in for the application's loop: each frame serves the child windows, draws the recording
// screen and ends the windows' frame. frame and click return their outcome, while frames_until
// leaves it in the member outcome, where it stays until something overwrites it.
class RecordingHudX11 : public ::testing::Test {
 protected:
  HudOutcome frame(RecordingState& s) {
    HudOutcome out;
    ui::WindowFrame wf = window_frame();
    last = harness.frame([&](ui::Ui& ui) { out = recording_hud(s, ui, wf); });
    windows.end_frame();
    return out;
  }
  ui::WindowFrame window_frame() {
    ui::WindowFrame wf;
    // The bubble is placed from this size, which gives the (40, 760) expected below.
    wf.monitor_size = Vec2{1920, 1080};
    windows.serve(wf);
    return wf;
  }
  // Frames until `done`, for at most 30 s of them.
  bool frames_until(RecordingState& s, const std::function<bool()>& done) {
    // The limit is on the real clock, since the camera and recorder work in real time.
    // harness.advance moves the interface's own clock by 20 ms a frame, however long the frame
    // takes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      harness.advance(0.02);
      const HudOutcome o = frame(s);
      // An outcome does not end the loop. It is stored, and the caller either waits for it in
      // `done` or checks it afterwards.
      if (!std::holds_alternative<hud_outcome::Nothing>(o)) outcome = o;
      std::this_thread::yield();
    }
    return true;
  }
  HudOutcome click(RecordingState& s, Vec2 at) {
    // The harness may draw several frames for one click, each with its own window frame. The
    // outcome of interest is kept even when a later frame gives Nothing.
    HudOutcome out;
    harness.click(at, [&](ui::Ui& ui) {
      ui::WindowFrame wf = window_frame();
      const HudOutcome o = recording_hud(s, ui, wf);
      windows.end_frame();
      if (!std::holds_alternative<hud_outcome::Nothing>(o)) out = o;
    });
    return out;
  }
  // The phase must be Recording, or std::get throws. The reference belongs to that phase, so tests
  // ask for it anew and do not hold it over a finish, a restart or a delete.
  static recording::Recorder& recorder(RecordingState& s) {
    return *std::get<phase::Recording>(s.phase).recorder;
  }
  // Found by name, so a second entry would show that a camera picture made a new texture instead
  // of updating the first.
  std::vector<const ui::testing::TextureRecord*> bubble_textures() {
    std::vector<const ui::testing::TextureRecord*> out;
    for (const auto& t : harness.textures().all())
      if (t.name == "camera-bubble") out.push_back(&t);
    return out;
  }
  RecordingState start(RecordingRequest choice) {
    RecordingState s = start_recording(std::move(choice), recordings.path(), test_pattern_opener());
    // Set after the start, because the projects folder matters only once the recording is
    // finished.
    s.projects_dir = projects.path();
    return s;
  }

  // Recordings and finished projects have separate folders, so a test can tell which side
  // something was left on. A state local to a test is destroyed before these are.
  cw::testing::TempFolder recordings;
  cw::testing::TempFolder projects;
  ui::testing::Harness harness{{520, 110}};
  ui::testing::HarnessWindows windows;
  // Set by frame and not by click, so a test draws one more frame after a click before it looks
  // for text here.
  ui::testing::FrameRecord last;
  HudOutcome outcome;
};

TEST_F(RecordingHudX11, MarkerPauseResumeFinishOpensThePackage) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  PipeTone tone;
  ASSERT_TRUE(tone.ok());
  RecordingRequest choice;
  choice.kind = SourceKind::Display;
  choice.countdown_ms = 0;
  choice.camera = "Test Camera";
  choice.microphone = "cw_pipe_source";
  choice.capture_input = false;
  RecordingState s = start(choice);
  ASSERT_TRUE(s.camera);
  // The countdown waits for the camera, then the recorder starts.
  ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
  // The streamed text is evaluated only when the assertion fails, so the std::get for Back is not
  // reached while the outcome is Nothing.
  ASSERT_TRUE(std::holds_alternative<hud_outcome::Nothing>(outcome))
      << std::get<hud_outcome::Back>(outcome).message.value_or("");
  EXPECT_TRUE(s.camera->camera);

  // The bubble's texture: made once, then updated in place, at most 360 px,
  // and only the part that shows (the centre 202 of 360 × 202).
  ASSERT_TRUE(frames_until(s, [&] {
    auto t = bubble_textures();
    return !t.empty() && t[0]->updates >= 2;
  }));
  const auto textures = bubble_textures();
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0]->width, 202);
  EXPECT_EQ(textures[0]->height, 202);
  EXPECT_EQ(s.camera->bubble_pos, (Vec2{40, 760}));
  // The bubble window shows the texture's centre square.
  const auto* bubble = windows.find(kBubbleWindowId);
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->options.title, "Camera");
  EXPECT_EQ(bubble->options.position, (Vec2{40, 760}));
  EXPECT_EQ(bubble->options.size, (Vec2{180, 180}));
  EXPECT_FALSE(bubble->options.focus_on_show || bubble->options.decorated);
  const auto images = bubble->last.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->texture, textures[0]->id);
  // For a square texture the side is 1, so the expected edges are 0 and 1: the picture was already
  // cut to its centre and must not be cut again.
  const float side = static_cast<float>(textures[0]->height) / static_cast<float>(textures[0]->width);
  EXPECT_NEAR(images[0]->points[2].x, 0.5f - side / 2, 1e-5);
  EXPECT_NEAR(images[0]->points[3].x, 0.5f + side / 2, 1e-5);

  frame(s);
  // With a microphone the pill is 269 wide, against 247 without one in the tests below. The
  // meter's 22 px move the buttons after it, so pause starts at 143 here and at 121 there.
  EXPECT_FLOAT_EQ(s.bar_rect.width(), 269);
  const float left = s.bar_rect.min.x;
  const float cy = s.bar_rect.center().y;
  // The meter shows the tone.
  ASSERT_TRUE(frames_until(s, [&] { return s.level_history.size() == 4 && s.level_history.back() > 0.3f; }));

  // The marker is placed by recorded time, so waiting for 1500 ms puts the second chapter near
  // that point.
  ASSERT_TRUE(frames_until(s, [&] { return recorder(s).recorded_ms(recording::unix_clock_ms()) >= 1500; }));
  // A button's offset is its left edge plus 14 to reach its middle.
  click(s, {left + 173 + 14, cy});  // marker
  EXPECT_EQ(recorder(s).markers().size(), 1u);
  frame(s);
  EXPECT_NE(last.text("1"), nullptr);  // the badge
  click(s, {left + 143 + 14, cy});     // pause
  EXPECT_EQ(recorder(s).state().kind, recording::RecorderState::Kind::Paused);
  const std::string paused_at = timer_text(recorder(s).recorded_ms(recording::unix_clock_ms()));
  click(s, {left + 143 + 14, cy});  // resume
  EXPECT_EQ(recorder(s).state().kind, recording::RecorderState::Kind::Recording);
  // Recording on to 2800 ms gives footage from both sides of the pause, so the finish has more
  // than one stretch to deal with.
  ASSERT_TRUE(frames_until(s, [&] { return recorder(s).recorded_ms(recording::unix_clock_ms()) >= 2800; }));
  EXPECT_NE(paused_at, "");

  // The package is made within this click, since Open comes back from it and the folder is loaded
  // right after.
  const HudOutcome done = click(s, {left + 22, cy});  // finish
  ASSERT_TRUE(std::holds_alternative<hud_outcome::Open>(done))
      << (std::holds_alternative<hud_outcome::Back>(done)
              ? std::get<hud_outcome::Back>(done).message.value_or("")
              : "nothing");
  const fs::path package = std::get<hud_outcome::Open>(done).package;
  EXPECT_EQ(package.parent_path(), projects.path());
  EXPECT_TRUE(package.filename().string().starts_with("Display 20")) << package;
  auto loaded = project::load_project_folder(package);
  ASSERT_TRUE(loaded);
  const auto chapters = loaded->project.scenes.at(0).chapters();
  // One marker makes two chapters, because the stretch before it gets a chapter of its own at 0.
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].source_ms, 0);
  // The margin covers the frames between reaching 1500 ms and the click taking effect.
  EXPECT_NEAR(chapters[1].source_ms, 1500, 400);
  // Every channel decodes.
  int channels = 0;
  for (const auto& e : fs::directory_iterator(package / "recording")) {
    // Playlists and audio files are what a player opens. The video pieces are reached through
    // their playlist and the other files are not media.
    if (e.path().extension() != ".m3u8" && e.path().extension() != ".m4a") continue;
    ++channels;
    // The null output makes ffmpeg decode the whole stream and write nothing, so a damaged piece
    // anywhere in it shows.
    EXPECT_TRUE(media::testing::ffmpeg({"-v", "error", "-i", e.path().string(), "-f", "null", "-"}))
        << e.path();
  }
  EXPECT_GE(channels, 3);  // display, microphone, camera
  // The finished recording has left this folder for the package and no copy stays behind.
  EXPECT_TRUE(fs::is_empty(recordings.path()));
  // Preview writers run in the background. They are waited for here because the fixture's folders
  // are deleted once the test ends.
  session::join_preview_writers();
}

TEST_F(RecordingHudX11, StartOverKeepsTheCameraAndDeleteLeavesNothing) {
  CW_REQUIRE_X11();
  RecordingRequest choice;
  choice.kind = SourceKind::Display;
  choice.countdown_ms = 0;
  choice.camera = "Test Camera";
  choice.capture_input = false;
  RecordingState s = start(choice);
  ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
  frame(s);
  EXPECT_FLOAT_EQ(s.bar_rect.width(), 247);
  const float left = s.bar_rect.min.x;
  const float cy = s.bar_rect.center().y;
  EXPECT_TRUE(fs::exists(s.output_dir));
  // Kept to compare after the restart: the same feed means the camera stayed open, where opening
  // it again would give another one.
  const auto camera_feed = s.camera->camera->feed();

  click(s, {left + 181 + 14, cy});  // start over
  const auto* cd = std::get_if<phase::Countdown>(&s.phase);
  ASSERT_NE(cd, nullptr);
  // The choice asked for no countdown, yet starting over gives three seconds.
  EXPECT_EQ(cd->total_ms, 3000u);
  // The abandoned take goes at once, before the next one starts.
  EXPECT_FALSE(fs::exists(s.output_dir));
  ASSERT_TRUE(s.camera->camera);
  EXPECT_EQ(s.camera->camera->feed(), camera_feed);
  frame(s);
  EXPECT_NE(last.text("3"), nullptr);

  ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
  // Markers are added on the recorder directly, as 120 clicks would be slow. The badge stops at
  // 99.
  for (int i = 0; i < 120; ++i) recorder(s).add_marker();
  frame(s);
  EXPECT_NE(last.text("99"), nullptr);

  const HudOutcome gone = click(s, {left + 211 + 14, cy});  // delete
  ASSERT_TRUE(std::holds_alternative<hud_outcome::Back>(gone));
  EXPECT_FALSE(std::get<hud_outcome::Back>(gone).message);
  EXPECT_FALSE(fs::exists(s.output_dir));
  // Deleting leaves neither a recording folder nor a package, and no message, since the user asked
  // for it.
  EXPECT_TRUE(fs::is_empty(recordings.path()));
  EXPECT_TRUE(fs::is_empty(projects.path()));
}

TEST_F(RecordingHudX11, ACameraThatFailsEndsBeforeRecording) {
  CW_REQUIRE_X11();
  RecordingRequest choice;
  choice.kind = SourceKind::Display;
  choice.countdown_ms = 0;
  choice.camera = "No Such Camera";
  // No opener is given, so the default one looks for a real camera of this name and fails.
  RecordingState s = start_recording(choice, recordings.path());
  ASSERT_TRUE(frames_until(s, [&] { return !std::holds_alternative<hud_outcome::Nothing>(outcome); }));
  ASSERT_TRUE(std::holds_alternative<hud_outcome::Back>(outcome));
  // The message keeps the recorder's own text, with its "capture: " part, behind the screen's
  // "Camera: ".
  EXPECT_EQ(std::get<hud_outcome::Back>(outcome).message,
            "Camera: capture: could not open camera No Such Camera: no such camera");
  // The camera is settled before the recorder starts, so its failure comes before a folder is
  // made.
  EXPECT_TRUE(fs::is_empty(recordings.path()));
}

TEST_F(RecordingHudX11, LeavingWhileTheCameraOpensStopsItsThread) {
  CW_REQUIRE_X11();
  // An opener that blocks until it is asked to stop, as a slow camera does.
  std::atomic<bool> stopped{false};
  CameraOpener slow = [&](const std::string&, const recording::RecorderLog&, std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
    stopped = true;
    return recording::Result<recording::CameraRecorder>(
        std::unexpected(recording::RecordingError::capture("cancelled")));
  };
  RecordingRequest choice;
  choice.camera = "Slow";
  {
    RecordingState s = start_recording(choice, recordings.path(), slow);
    frame(s);
  }  // the screen goes: its camera thread is stopped and joined
  // Nothing waits here, so the flag is sure to be set only because destroying the state joins the
  // thread. Without the join this would be a race.
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

// The recorder's children whose command line holds `word`.
std::vector<pid_t> children_with(std::string_view word) {
  std::vector<pid_t> out;
  // Linux lists children under the thread that started them, so every thread's list is read: the
  // recorder may start its processes away from the main thread.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    pid_t pid = 0;
    while (in >> pid) {
      std::string all;
      // The arguments are joined with spaces, so `word` may match inside any one of them.
      for (const auto& arg : media::testing::command_line_of(pid)) all += arg + " ";
      if (all.find(word) != std::string::npos) out.push_back(pid);
    }
  }
  return out;
}

// A display recording that starts at once, without camera or microphone.
RecordingRequest display_now() {
  RecordingRequest choice;
  choice.kind = SourceKind::Display;
  choice.countdown_ms = 0;
  choice.capture_input = false;
  return choice;
}

TEST_F(RecordingHudX11, AFailedResumeShowsAboveThePill) {
  CW_REQUIRE_X11();
  RecordingState s = start(display_now());
  ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
  frame(s);
  // Pause and resume share one button, so the same point serves for both clicks.
  const Vec2 pause{s.bar_rect.min.x + 121 + 14, s.bar_rect.center().y};
  click(s, pause);
  ASSERT_EQ(recorder(s).state().kind, recording::RecorderState::Kind::Paused);
  // Set while paused, so the failure strikes the resume and not the first start.
  recorder(s).fail_next_display_start_for_testing();
  click(s, pause);
  // A failed resume does not leave the screen. The text is kept in the state and drawn by later
  // frames, so the user can still save what was recorded.
  ASSERT_TRUE(s.last_error);
  frame(s);
  const ui::Shape* text = last.text(*s.last_error);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->color, ui::active_palette()[ui::Role::danger]);
  // Its box joins the window's shape, above the pill.
  ASSERT_TRUE(s.error_rect);
  EXPECT_TRUE(s.error_rect->contains(text->points[0]) && s.error_rect->contains(text->points[1]));
  // y grows downwards, so being above means the box's bottom edge has the smaller value.
  EXPECT_LT(s.error_rect->max.y, s.bar_rect.min.y);
  // The recording is still open after the failed resume, so the test discards it itself.
  delete_recording(s);
}

TEST_F(RecordingHudX11, FailuresAfterTheStartKeepTheRecordingAndSaySo) {
  CW_REQUIRE_X11();
  const RecordingRequest choice = display_now();
  {
    // The package cannot be made: its folder is a file.
    RecordingState s = start(choice);
    // Replaces the folder set by start() with a path that becomes a plain file, so no package
    // folder can be made below it.
    s.projects_dir = projects.path() / "a file";
    ASSERT_TRUE(cw::write_file_atomic(s.projects_dir, "x"));
    ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
    frame(s);
    const HudOutcome done = click(s, {s.bar_rect.min.x + 22, s.bar_rect.center().y});
    ASSERT_TRUE(std::holds_alternative<hud_outcome::Back>(done));
    const std::string message = std::get<hud_outcome::Back>(done).message.value_or("");
    EXPECT_TRUE(message.starts_with("Could not create the project: ")) << message;
    EXPECT_TRUE(message.ends_with("\nThe recording is kept in " + s.output_dir.string())) << message;
    // The metadata is already written when the project fails, so the kept folder holds more than
    // loose media.
    EXPECT_TRUE(fs::exists(s.output_dir / "metadata.json"));
    fs::remove_all(s.output_dir);
  }
  {
    // The recording folder is deleted while recording: the recording stops at the next frame,
    // and says so without pointing at a folder that is gone.
    RecordingState s = start(choice);
    ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
    frame(s);
    // Removed behind the recorder's back. The single frame that follows must notice it, without a
    // click.
    fs::remove_all(s.output_dir);
    harness.advance(0.02);
    outcome = frame(s);
    ASSERT_TRUE(std::holds_alternative<hud_outcome::Back>(outcome));
    const std::string message = std::get<hud_outcome::Back>(outcome).message.value_or("");
    EXPECT_EQ(message, "The recording folder " + s.output_dir.string() +
                           " was removed or moved, so nothing more can be recorded into it");
    EXPECT_FALSE(s.running);
  }
  {
    // The screen capture dies while recording.
    RecordingState s = start(choice);
    ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<phase::Recording>(s.phase); }));
    // Exactly one is expected, so a capture left running by the blocks above would fail here and
    // not be killed by mistake.
    const auto grabbers = children_with("x11grab");
    ASSERT_EQ(grabbers.size(), 1u);
    ::kill(grabbers[0], SIGKILL);
    // The capture's end is seen when its session ends: at the pause.
    frame(s);
    // This assignment also replaces the Back left in the member by the block above. Otherwise the
    // wait below would be satisfied at once by the old outcome.
    outcome = click(s, {s.bar_rect.min.x + 121 + 14, s.bar_rect.center().y});
    ASSERT_TRUE(frames_until(s, [&] { return std::holds_alternative<hud_outcome::Back>(outcome); }));
    const std::string message = std::get<hud_outcome::Back>(outcome).message.value_or("");
    EXPECT_TRUE(message.ends_with("\nThe recording is kept in " + s.output_dir.string())) << message;
    EXPECT_TRUE(fs::exists(s.output_dir));
  }
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

// External state (the window manager's work) is looked at until it holds, for at most 10 s.
bool settles(const std::function<bool()>& ok) {
  // Unlike frames_until this draws nothing: it sleeps between looks, because the change is made by
  // other processes. The condition is tested at least once, even if the limit is short.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The window overlay's aspect buttons on a real window of another process.
TEST(WindowOverlayX11, SixteenByNineFitsTheWindowAndOriginalRestoresIt) {
  CW_REQUIRE_X11();
  cw::testing::TestWindow test_window({"--title", "Aspect", "--position", "400,300", "--size", "600x400"});
  ASSERT_TRUE(test_window.ready()) << test_window.failure();
  auto listed = [&]() -> std::optional<platform::WindowInfo> {
    // Asks for the window list anew at each call, so polling sees the current size and place.
    for (const auto& w : platform::list_windows(true))
      if (w.title == "Aspect") return w;
    return std::nullopt;
  };
  std::optional<platform::WindowInfo> before;
  // The condition stores what it finds, so `before` holds the window as soon as the wait succeeds.
  ASSERT_TRUE(settles([&] { return (before = listed()).has_value(); }));
  WindowPicker p = window_picker_setup(ui::Rect{{0, 0}, {1920, 1080}}, {*before});
  ui::testing::Harness h({1920, 1080});
  PickOutcome out;
  auto draw = [&](ui::Ui& ui) {
    PickOutcome o = pick_outcome::Pending{};
    window_selection_overlay(ui, p, {0, 0}, false, o);
    if (!std::holds_alternative<pick_outcome::Pending>(o)) out = o;
  };
  // Taken from the listed geometry and not from the arguments, since the window manager may place
  // the window elsewhere.
  const Vec2 centre{static_cast<float>(before->x + before->width / 2),
                    static_cast<float>(before->y + before->height / 2)};
  // The toolbar starts 250 left of and 24 above the window's centre; 8 is its padding, and 30 and
  // 16 lead to the middle of the first button. For a centre of (700, 500) that is (488, 500), and
  // "16:9" lies 64 further right at 552.
  const Vec2 button{centre.x - 250 + 8 + 30, centre.y - 24 + 8 + 16};
  h.click({button.x + 64, button.y}, draw);  // "16:9"
  ASSERT_EQ(p.aspect, 1u) << p.error.value_or("");
  std::optional<platform::WindowInfo> now;
  ASSERT_TRUE(settles([&] {
    now = listed();
    // Widths are whole pixels, so the ratio is not exact: a height of 400 gives 711, and 711 / 400
    // = 1.7775 against 1.7778.
    return now && std::abs(now->width / now->height - 16.0 / 9.0) < 0.01;
  }));
  EXPECT_DOUBLE_EQ(now->height, before->height);  // the height kept, the width fitted
  // The toolbar moves with the window's centre; "Original" is the first button.
  const Vec2 moved{static_cast<float>(p.chosen->x + p.chosen->width / 2) - 250 + 8 + 30,
                   static_cast<float>(p.chosen->y + p.chosen->height / 2) - 24 + 8 + 16};
  h.click(moved, draw);
  EXPECT_EQ(p.aspect, 0u);
  // The request is carried out by the window manager in its own time, so the restored size and x
  // are polled for and not read once.
  ASSERT_TRUE(settles([&] {
    now = listed();
    return now && now->width == before->width && now->height == before->height && now->x == before->x;
  }));
  // The aspect buttons change the window without ending the choice, so neither click may yield a
  // picked or cancelled outcome.
  EXPECT_TRUE(std::holds_alternative<pick_outcome::Pending>(out));
}

}  // namespace
}  // namespace cw::studio
