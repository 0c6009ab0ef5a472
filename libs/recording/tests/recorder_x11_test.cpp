// Whole recordings on the test X server and sound server: sessions, markers,
// the event and cursor files, start failures, cancel, start over and drop.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/project/cursor_list.hpp"
#include "cw/project/input_event_files.hpp"
#include "cw/project/recording_metadata.hpp"
#include "cw/recording/capture/cursor_recorder.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/capture/recorder.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"
#include "device_test_support.hpp"
#include "flash_and_beep.hpp"
#include "log_reading.hpp"
#include "private_xvfb.hpp"
#include "recorder_support.hpp"

// After the test headers: Xlib defines None, Bool, Status.
#include <X11/Xcursor/Xcursor.h>

namespace cw::recording {
namespace {

using testing_devices::TempFolder;
using namespace testing_recorder;
namespace fs = std::filesystem;

// The smallest setup: the whole of display 1 at 30 frames per second. Microphone, system sound,
// camera and input tracking are left alone here, and each test switches on what it needs.
RecorderOptions base_options(const fs::path& folder) {
  RecorderOptions o;
  o.output_dir = folder;
  o.version = "clipwright-0.1.70";
  o.target = CaptureTarget::Display{1};
  o.fps = 30;
  o.camera_quality = 0.85;
  return o;
}

// A file that cannot be parsed records a failure and gives an empty list, so callers check the
// size before they index into it.
std::vector<project::InputEvent> events(const fs::path& file) {
  auto read = project::parse_input_events(file);
  EXPECT_TRUE(read) << file;
  return read ? *read : std::vector<project::InputEvent>{};
}

// The Recorder's own log lines, without level and component.
std::vector<std::string> recorder_lines(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& line : testing_log::lines(folder)) {
    auto at = line.find("[Recorder] ");
    // "[Recorder] " is 11 characters long, so what is kept starts with the message itself.
    if (at != std::string::npos) out.push_back(line.substr(at + 11));
  }
  return out;
}

// The pictures in a video file, counted by decoding it.
long decoded_frames(const fs::path& file) {
  // -count_frames makes ffprobe decode the stream instead of trusting the container, and csv=p=0
  // leaves the bare number on stdout. A failed run gives -1, which cannot be mistaken for a count.
  Command c(*cw::media::ffprobe_path(),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
  auto out = run_capture(c);
  if (!out || !out->status.success()) return -1;
  return std::strtol(out->stdout_bytes.c_str(), nullptr, 10);
}

// The length ffprobe gives a media file, in seconds.
std::optional<double> probe_seconds(const fs::path& file) {
  Command c(*cw::media::ffprobe_path(),
            {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  auto out = run_capture(c);
  // Empty output counts as a failure too, since strtod would turn it into a length of 0.
  if (!out || !out->status.success() || out->stdout_bytes.empty()) return std::nullopt;
  return std::strtod(out->stdout_bytes.c_str(), nullptr);
}

// Decodes the whole file and throws the result away. ffmpeg can report damaged data and still exit
// with 0, so stderr has to be empty as well; -v error keeps everything but errors out of it.
bool decodes(const fs::path& file) {
  Command c(*cw::media::ffmpeg_path(), {"-v", "error", "-i", file.string(), "-f", "null", "-"});
  auto out = run_capture(c);
  return out && out->status == ExitStatus{} && out->stderr_bytes.empty();
}

TEST(RecorderX11, WholeRecordingWithEveryComponent) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  FakeInput input;
  ASSERT_TRUE(input.ok());
  ASSERT_TRUE(input.wait_pointer_free()) << "another client holds the pointer";
  // The pointer starts away from the text window, so the later move onto it is what changes the
  // cursor to the I-beam.
  input.move(50, 50);
  cw::testing::TestWindow text_window(
      {"--title", "Text", "--cursor", "xterm", "--position", "700,300", "--size", "400x300"});
  ASSERT_TRUE(text_window.ready()) << text_window.failure();
  // The later moves are aimed from the position the window reports, not from the one it asked for.
  const auto client = text_window.client();

  // The camera is opened before the recorder and handed to start. Its name has to match the one in
  // the options, and the test pattern takes the place of a real device.
  auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test Camera", RecorderLog::without_file());
  ASSERT_TRUE(camera) << camera.error().to_string();

  TempFolder temp;
  const fs::path folder = temp.path / "recording";
  RecorderOptions o = base_options(folder);
  o.microphone = "cw_pipe_source";
  o.system_audio = true;
  o.camera = "Test Camera";
  o.track_input = true;
  o.capture_keystrokes = true;
  auto recorder = Recorder::start(o, *camera);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->state().kind, RecorderState::Kind::Recording);

  // Shift is held for h only, so the file must show "H" with the modifier and "i" without it.
  input.key(XK_Shift_L, true);
  input.tap(XK_h);
  input.key(XK_Shift_L, false);
  input.tap(XK_i);
  input.move(120, 130);
  input.button(1, true);
  input.button(1, false);
  input.move(client.x + 50, client.y + 50);
  // 6 keys, 2 moves, 2 button events; the cursor turns into the I-beam.
  ASSERT_TRUE(wait_until([&] {
    // Events arrive asynchronously, so the session must not end before all ten are handled: Shift,
    // h and i down and up make six, then come two moves and two button events.
    auto [handled, changes] = recorder->input_counts();
    return handled >= 10 && changes >= 1;
  }));
  ASSERT_TRUE(recorder->end_session());
  EXPECT_EQ(recorder->state().kind, RecorderState::Kind::Paused);
  // Added while paused, when recorded time stands still, so it must fall exactly on the end of
  // session 0.
  recorder->add_marker();
  ASSERT_TRUE(recorder->start_session());
  input.move(client.x + 60, client.y + 60);
  recorder->add_marker();
  // The count runs on over the pause: ten events from session 0 and this one move make eleven.
  ASSERT_TRUE(wait_until([&] { return recorder->input_counts().first >= 11; }));
  auto metadata = recorder->finish();
  ASSERT_TRUE(metadata) << metadata.error().to_string();
  EXPECT_EQ(recorder->state().kind, RecorderState::Kind::Complete);

  // Metadata: complete, recorders in channel order, two sessions.
  auto read = project::RecordingMetadata::from_json(read_text(folder / "metadata.json"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, "complete");
  std::vector<std::string> ids;
  for (const auto& r : read->recorders) ids.push_back(r.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"channel-0-cursor", "channel-0-input", "channel-1-display",
                                      "channel-2-microphone", "channel-3-systemAudio", "channel-4-camera"}));
  ASSERT_EQ(read->sessions.size(), 2u);
  for (const auto& r : read->recorders) {
    // The cursor entry is left out of the checks per session; cursors.json, which covers the whole
    // recording, is read at the end.
    if (r.id == "channel-0-cursor") continue;
    ASSERT_EQ(r.sessions.size(), 2u) << r.id;
    for (const auto& s : r.sessions) {
      // A component fills in only the names of the files it writes. Each pointer leads to an
      // optional, so one star reaches the optional and two reach the name.
      for (const auto* name :
           {&s.output_filename, &s.key_strokes_filename, &s.mouse_clicks_filename, &s.mouse_moves_filename}) {
        if (!*name) continue;
        EXPECT_TRUE(fs::exists(folder / **name)) << **name;
        // Only video and sound are decoded here. The event files need to exist at this point, and
        // their contents are parsed below.
        if ((*name)->ends_with(".m3u8") || (*name)->ends_with(".m4a")) {
          EXPECT_TRUE(decodes(folder / **name)) << **name << ": " << read_text(folder / "omnirecorder.log");
        }
      }
    }
  }

  // Markers: at the end of session 0, then a little into session 1.
  const auto marks = recorder->markers();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_DOUBLE_EQ(marks[0], read->sessions[0].duration_ms);
  EXPECT_GE(marks[1], marks[0]);
  // Marker times count recorded time only: the length of session 0 plus the time into session 1,
  // without the pause between them.
  EXPECT_LE(marks[1], read->sessions[0].duration_ms + read->sessions[1].duration_ms);

  // The Recorder's log lines in the order of a recording.
  std::vector<std::string> words;
  // Each line is cut at its first ". ", which drops the details that differ from run to run.
  for (const auto& line : recorder_lines(folder)) words.push_back(line.substr(0, line.find(". ")));
  const std::vector<std::string> expected{
      "Recorder started",
      "Display plan: DisplayPlan { display_id: 1, crop: None, bounds: Rect { x: 0",
      "Session 0 started",
      "Session 0 camera finished",
      "Session 0 video finished",
      "Session 0 ended",
      "Marker added at",
      "Session 1 started",
      "Marker added at",
      "Session 1 camera finished",
      "Session 1 video finished",
      "Session 1 ended",
      "Recording complete"};
  // Checked before the loop, which uses the same index in both lists.
  ASSERT_EQ(words.size(), expected.size()) << fmt::format("{}", fmt::join(words, "\n"));
  // Only the first 15 characters are compared, which is enough to tell the lines apart: "Session 0
  // video", "Session 0 camer" and "Session 0 ended" all differ, and "Marker added at" stops just
  // before the time.
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_TRUE(words[i].starts_with(expected[i].substr(0, 15))) << words[i];

  // Keystrokes: "H" with shift, "i" without.
  std::vector<std::pair<std::string, std::vector<std::string>>> typed;
  for (const auto& e : events(folder / "keystrokes-0.json")) {
    // Key events carry neither a cursor nor a position; those belong to the mouse files.
    EXPECT_FALSE(e.cursor_id);
    EXPECT_FALSE(e.x);
    // Key releases are skipped, and so are keys that produce no character, which is why Shift
    // itself is not in the expected list.
    if (e.type == "keyDown" && e.character && !e.character->empty())
      typed.emplace_back(*e.character, e.active_modifiers);
  }
  EXPECT_EQ(typed,
            (std::vector<std::pair<std::string, std::vector<std::string>>>{{"H", {"shift"}}, {"i", {}}}));

  auto clicks = events(folder / "mouseclicks-0.json");
  ASSERT_EQ(clicks.size(), 2u);
  for (const auto& c : clicks) {
    EXPECT_TRUE(c.cursor_id);
    EXPECT_EQ(c.button, "left");
    // Both button events carry the position of the move made just before them.
    EXPECT_EQ(c.x, 120);
  }

  // Each session's moves open with a move at its start; the I-beam is reported once.
  int ibeam_reports = 0;
  for (std::size_t n = 0; n < 2; ++n) {
    auto moves = events(folder / fmt::format("mousemoves-{}.json", n));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front().type, "mouseMoved");
    EXPECT_NEAR(moves.front().process_time_ms, read->sessions[n].process_time_start_ms, 50);
    // The shape taken as known when the session opens. Session 1 starts with the pointer already
    // on the text window, so an I-beam in its first move is no change and is not counted.
    std::string previous = n == 0 ? "arrow" : "iBeam";
    for (const auto& m : moves) {
      if (m.cursor_id && *m.cursor_id != previous && *m.cursor_id == "iBeam") ++ibeam_reports;
      // A move without a cursor id means no news about the shape, so the last known one stays.
      if (m.cursor_id) previous = *m.cursor_id;
    }
  }
  EXPECT_EQ(ibeam_reports, 1);

  // cursors.json opens with the system cursors in table order.
  auto cursors = project::read_cursors_json(folder);
  ASSERT_TRUE(cursors);
  std::vector<std::string> expected_ids;
  for (const auto& row : system_cursor_table) {
    const std::array<std::string_view, 2> names{row.x_name, row.freedesktop_name};
    // A theme may lack some of the cursors. The expected list holds only those that load here, so
    // the test does not depend on a particular theme.
    if (platform::load_theme_cursor(names)) expected_ids.emplace_back(row.id);
  }
  // The list may be longer, as other shapes seen during the recording follow the system ones.
  ASSERT_GE(cursors->size(), expected_ids.size());
  for (std::size_t i = 0; i < expected_ids.size(); ++i) {
    EXPECT_EQ((*cursors)[i].id, expected_ids[i]);
    EXPECT_TRUE((*cursors)[i].system_cursor);
  }
  // Keeps the loop above from passing on an almost empty list when the theme has hardly any
  // cursors.
  EXPECT_GE(expected_ids.size(), 10u);
}

// Sessions ended at once, before x11grab's first grab, still hold a
// picture: ending waits for it.
TEST(RecorderX11, SessionsShorterThanTheCaptureStartHoldAPicture) {
  CW_REQUIRE_X11();
  TempFolder temp;
  const fs::path folder = temp.path / "rec";
  auto recorder = Recorder::start(base_options(folder));
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  // Called right after start, with no wait for a frame, and the same goes for finish in the second
  // session.
  ASSERT_TRUE(recorder->end_session());
  ASSERT_TRUE(recorder->start_session());
  auto metadata = recorder->finish();
  ASSERT_TRUE(metadata) << metadata.error().to_string();
  ASSERT_EQ(metadata->sessions.size(), 2u);
  for (int n = 0; n < 2; ++n) {
    const auto playlist = folder / fmt::format("channel-1-display-{}.m3u8", n);
    EXPECT_TRUE(decodes(playlist)) << read_text(folder / "omnirecorder.log");
    // A playlist can decode without an error and still hold no picture, so the readings taken from
    // its frames must not be empty either.
    EXPECT_FALSE(testing_sync::flash_square_brightness(playlist).empty()) << playlist;
  }
}

TEST(RecorderX11, StartFailuresLeaveNothingBehind) {
  CW_REQUIRE_X11();
  TempFolder temp;
  struct Row {
    std::string name;
    // A std::function, because the row with the full folder captures the temporary path.
    std::function<void(RecorderOptions&)> change;
    std::string error;
    bool folder_kept = false;
  };
  fs::create_directories(temp.path / "full");
  { std::ofstream(temp.path / "full" / "keep.txt") << "mine"; }
  const std::vector<Row> rows{
      {"fps 0", [](RecorderOptions& o) { o.fps = 0; }, "invalid configuration: fps must be > 0"},
      {"non-empty folder", [&](RecorderOptions& o) { o.output_dir = temp.path / "full"; },
       "output directory already exists and is not empty: " + (temp.path / "full").string(), true},
      {"device", [](RecorderOptions& o) { o.target = CaptureTarget::Device{"phone"}; },
       "recording is not supported on this platform"},
      {"camera", [](RecorderOptions& o) { o.camera = "No Such Camera"; },
       "capture: could not open camera No Such Camera: no such camera"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecorderOptions o = base_options(temp.path / "rec");
    // With input recording switched on, a start that fails late has more to take down again, and
    // anything left running shows in the thread count.
    o.track_input = true;
    o.capture_keystrokes = true;
    row.change(o);
    // Counted right before the start, so that threads which were already there, such as those of
    // libraries, do not matter.
    const auto threads = thread_count();
    auto started = Recorder::start(o);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().to_string(), row.error);
    EXPECT_EQ(thread_count(), threads);
    // The children of every thread are listed, so a capture process that outlived the failed start
    // would appear here.
    EXPECT_EQ(child_pids(), "");
    EXPECT_FALSE(fs::exists(temp.path / "rec"));
  }
  // The folder that was refused keeps the file it had, and nothing was added beside it.
  EXPECT_EQ(read_text(temp.path / "full" / "keep.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path / "full"), fs::directory_iterator()), 1);
}

TEST(RecorderX11, FailedStartDeletesOnlyItsFolderAndNoLinkTarget) {
  CW_REQUIRE_X11();
  TempFolder temp;
  fs::create_directories(temp.path / "outside");
  { std::ofstream(temp.path / "outside" / "precious.txt") << "x"; }
  // An empty folder handed in as the output, with a link planted into it
  // by the time the failure cleans up: cleaning must not follow the link.
  RecorderOptions o = base_options(temp.path / "rec");
  // This camera does not exist, so the start fails after the options themselves have been
  // accepted.
  o.camera = "No Such Camera";
  o.track_input = true;
  fs::create_directories(temp.path / "rec");
  auto started = Recorder::start(o);
  ASSERT_FALSE(started);
  // An empty folder that already exists is accepted as the output, and the failed start removes
  // it.
  EXPECT_FALSE(fs::exists(temp.path / "rec"));
  fs::create_directories(temp.path / "rec2");
  // The link alone makes the folder count as not empty, so the start is refused before it can
  // create or delete anything in there.
  fs::create_directory_symlink(temp.path / "outside", temp.path / "rec2" / "link");
  o.output_dir = temp.path / "rec2";
  // A folder holding a link is not empty: refused, kept as it was.
  EXPECT_TRUE(Recorder::start(o).error().is<RecordingError::OutputExists>());
  EXPECT_TRUE(fs::exists(temp.path / "outside" / "precious.txt"));
}

TEST(RecorderX11, ServerWithoutRecordRefusesInputMonitoring) {
  // The server runs without the RECORD extension, through which X clients can watch the input sent
  // to others. Tracking input has to fail on it.
  auto xvfb = testing_xvfb::start_private_xvfb({"-extension", "RECORD"});
  ASSERT_TRUE(xvfb.server);
  // Without a display number the recorder could not be pointed at this server, and the test would
  // say nothing.
  ASSERT_FALSE(xvfb.display.empty());
  TempFolder temp;
  RecorderOptions o = base_options(temp.path / "rec");
  o.track_input = true;
  const auto threads = thread_count();
  // The lambda limits the changed DISPLAY to the start call, so the code after it works with the
  // test's usual display again.
  auto started = [&] {
    cw::testing::ScopedEnv display("DISPLAY", xvfb.display);
    return Recorder::start(o);
  }();
  // Ended and waited for before the assertions, which may return from the test early.
  xvfb.server->kill();
  (void)xvfb.server->wait();
  ASSERT_FALSE(started);
  // The missing extension is reported as a missing permission, under the name of the input
  // monitoring permission.
  EXPECT_EQ(started.error().to_string(), "missing permission: inputMonitoring");
  EXPECT_FALSE(fs::exists(temp.path / "rec"));
  EXPECT_EQ(thread_count(), threads);
}

TEST(RecorderX11, CancelStartOverAndDrop) {
  CW_REQUIRE_X11();
  FakeInput input;
  ASSERT_TRUE(input.ok());
  input.move(60, 60);
  // One camera serves the first two recorders. It belongs to the test, so cancelling the first
  // recorder must leave it usable for the second.
  auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test Camera", RecorderLog::without_file());
  ASSERT_TRUE(camera) << camera.error().to_string();
  TempFolder temp;
  const fs::path folder = temp.path / "rec";
  RecorderOptions o = base_options(folder);
  o.track_input = true;
  o.capture_keystrokes = true;
  o.camera = "Test Camera";

  // Cancel deletes the folder; start over records into the same folder
  // with the camera still open, each event once.
  {
    // The inner block destroys the first recorder before the second one starts on the same folder.
    auto first = Recorder::start(o, *camera);
    ASSERT_TRUE(first) << first.error().to_string();
    input.tap(XK_a);
    // A tap is two events, a press and a release.
    ASSERT_TRUE(wait_until([&] { return first->input_counts().first >= 2; }));
    first->cancel();
    EXPECT_EQ(first->state().kind, RecorderState::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(folder));
  }
  {
    auto again = Recorder::start(o, *camera);
    ASSERT_TRUE(again) << again.error().to_string();
    // A different key from the first recording, so that an event left over from the cancelled one
    // would be noticed.
    input.tap(XK_b);
    ASSERT_TRUE(wait_until([&] { return again->input_counts().first >= 2; }));
    ASSERT_TRUE(again->finish());
  }
  auto keys = events(folder / "keystrokes-0.json");
  // Exactly one press and one release: a listener of the first recorder that was still active
  // could have doubled them.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].type, "keyDown");
  EXPECT_EQ(keys[0].character, "b");
  EXPECT_EQ(keys[1].type, "keyUp");

  // Dropping a running recorder leaves partial metadata with its session.
  const fs::path dropped = temp.path / "dropped";
  o.output_dir = dropped;
  o.camera.reset();
  {
    // Neither finish nor cancel is called. The end of the block destroys the recorder, and the
    // destructor has to close the session.
    auto running = Recorder::start(o);
    ASSERT_TRUE(running) << running.error().to_string();
  }
  auto read = project::RecordingMetadata::from_json(read_text(dropped / "metadata.json"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state, "partial");
  EXPECT_EQ(read->sessions.size(), 1u);
  // No key was pressed, yet the file is a complete, empty JSON array, so it was closed properly.
  EXPECT_EQ(read_text(dropped / "keystrokes-0.json"), "[\n]");
}

TEST(RecorderX11, FailedResumeEndsWhatHadBegunAndKeystrokesOff) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  FakeInput input;
  ASSERT_TRUE(input.ok());
  input.move(70, 70);
  TempFolder temp;
  const fs::path folder = temp.path / "rec";
  RecorderOptions o = base_options(folder);
  o.track_input = true;
  // Input is still tracked, but the keys themselves must not be written.
  o.capture_keystrokes = false;
  o.microphone = "cw_pipe_source";
  auto recorder = Recorder::start(o);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  // Shift stays down during the move to (80, 90), so that move has to list it as held. The q in
  // between must not appear anywhere in the key file.
  input.key(XK_Shift_L, true);
  input.tap(XK_q);
  input.move(80, 90);
  input.key(XK_Shift_L, false);
  ASSERT_TRUE(wait_until([&] { return recorder->input_counts().first >= 1; }));
  ASSERT_TRUE(recorder->end_session());

  // Makes the next start of the display capture fail, when other parts of the session are already
  // running and have to be ended again.
  recorder->fail_next_display_start_for_testing();
  auto resumed = recorder->start_session();
  ASSERT_FALSE(resumed);
  // Back to Paused and not to an error state, so that the session can be tried again.
  EXPECT_EQ(recorder->state().kind, RecorderState::Kind::Paused);
  // The input files and the microphone's file of the failed session were
  // ended again: complete files, nothing recording while paused.
  EXPECT_EQ(read_text(folder / "keystrokes-1.json"), "[\n]");
  const auto moves = read_text(folder / "mousemoves-1.json");
  // The file may already hold the opening move of the failed session, so only its proper closing
  // is checked.
  EXPECT_TRUE(moves.ends_with("\n]")) << moves;
  EXPECT_TRUE(decodes(folder / "channel-2-microphone-1.m4a"));

  ASSERT_TRUE(recorder->start_session());
  auto metadata = recorder->finish();
  ASSERT_TRUE(metadata) << metadata.error().to_string();
  // The failed attempt leaves no session behind: the first one and the repeated one make two.
  EXPECT_EQ(metadata->sessions.size(), 2u);

  // Keystrokes off: no keys, but mouse events list the modifiers held.
  EXPECT_EQ(read_text(folder / "keystrokes-0.json"), "[\n]");
  bool shifted_move = false;
  for (const auto& e : events(folder / "mousemoves-0.json"))
    if (e.x == 80 && e.active_modifiers == std::vector<std::string>{"shift"}) shifted_move = true;
  EXPECT_TRUE(shifted_move);
}

// An override-redirect window over the whole screen, on top, whose cursor
// the test sets while the pointer is on it.
struct CursorWindow {
  // Borrowed from the caller. The connection must outlive this object, whose destructor still
  // sends requests on it.
  Display* display;
  Window window;
  explicit CursorWindow(Display* d) : display(d) {
    XSetWindowAttributes attributes{};
    // Tells the window manager to leave the window alone, so it gets no frame and stays at the
    // place and size given here.
    attributes.override_redirect = True;
    window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(d, window);
    // Returns once the server has handled the requests, so the window is there before the pointer
    // is moved onto it.
    XSync(d, False);
  }
  void show(Cursor cursor) const {
    // Raised again each time, in case another window has come on top since; the pointer would then
    // show that window's cursor.
    XRaiseWindow(display, window);
    XDefineCursor(display, window, cursor);
    XSync(display, False);
  }
  ~CursorWindow() {
    XDestroyWindow(display, window);
    XSync(display, False);
  }
};

// Goes through three changes, custom, xterm and custom again, and follows both the ids reported
// and the files written. A known shape must come back under the same id without a second picture.
TEST(RecorderX11, CursorShapesAreSavedOnceAndSystemPixelsKeepTheirId) {
  CW_REQUIRE_X11();
  FakeInput input;
  ASSERT_TRUE(input.ok());
  Display* d = input.display();
  ASSERT_TRUE(input.wait_pointer_free()) << "another client holds the pointer";
  input.move(5, 5);

  XcursorImage* image = XcursorImageCreate(16, 16);
  // Xcursor pixels are ARGB with the colour already multiplied by alpha: 0x80800000 is full red at
  // half opacity, 0xff00ff00 is solid green. The mixture is meant to match no system cursor.
  for (int i = 0; i < 16 * 16; ++i) image->pixels[i] = (i % 3 == 0) ? 0x80800000u : 0xff00ff00u;
  image->xhot = 3;
  image->yhot = 4;
  const Cursor custom = XcursorImageLoadCursor(d, image);
  // The cursor now lives in the X server, so the image in this process is no longer needed.
  XcursorImageDestroy(image);
  const Cursor xterm = XcursorLibraryLoadCursor(d, "xterm");
  ASSERT_NE(xterm, 0u);
  // Declared after the input connection it uses, so it is destroyed first, while that connection
  // is still open.
  CursorWindow screen(d);
  input.move(500, 500);

  TempFolder temp;
  // The recorder's callback sends each new cursor id into the channel, and the test takes them out
  // in order. This gives it something to wait for after each change.
  auto [tx, rx] = make_channel<std::string>();
  auto recorder =
      CursorRecorder::start(temp.path, RecorderLog::without_file(),
                            [tx = std::move(tx)](const std::string& id) mutable { (void)tx.send(id); });
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  auto next = [&]() -> std::string {
    auto got = rx.recv_for(std::chrono::seconds(5));
    auto* id = received(got);
    // When nothing comes within five seconds, this text makes the comparison in the caller fail
    // instead of blocking the test.
    return id ? *id : "(nothing)";
  };
  auto png_count = [&] {
    return std::distance(fs::directory_iterator(temp.path / "cursors"), fs::directory_iterator());
  };
  // Start has already written the pictures of the system cursors. The counts that follow are
  // measured against this number.
  const auto system_pngs = png_count();

  screen.show(custom);
  // This is the first id in the channel, so the shape that was up when the recorder started must
  // not have been reported.
  const std::string custom_id = next();
  EXPECT_TRUE(custom_id.starts_with("custom-")) << custom_id;
  EXPECT_TRUE(fs::exists(temp.path / "cursors" / (custom_id + ".png")));
  EXPECT_EQ(png_count(), system_pngs + 1);
  auto list = project::read_cursors_json(temp.path);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->back().id, custom_id);
  EXPECT_FALSE(list->back().system_cursor);

  screen.show(xterm);
  // The shape is recognised by its pixels and reported under the system id, not as another custom
  // cursor.
  EXPECT_EQ(next(), "iBeam");
  screen.show(custom);
  // The same pixels a second time give the id from before.
  EXPECT_EQ(next(), custom_id);
  // Stopped before the final counts, so that no file can still be on its way.
  recorder->stop();
  EXPECT_EQ(png_count(), system_pngs + 1);
  EXPECT_EQ(project::read_cursors_json(temp.path)->size(), list->size());
  XFreeCursor(d, custom);
  XFreeCursor(d, xterm);
}

// A flash and its beep, each found in a session's files near where it
// belongs (seconds from the session's start).
struct Placed {
  double flash_expected = 0;
  double beep_expected = 0;
  // Stays empty when nothing was found near the expected time; such a pair is not compared.
  std::optional<double> flash_found;
  std::optional<double> beep_found;
};

// A flash with a beep once a second over two sessions; each session's
// video and system sound are placed at its start.
TEST(RecorderX11, VideoAndSystemSoundAgreeOverTwoSessions) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  testing_sync::FlashAndBeep load;
  ASSERT_TRUE(load.ok()) << load.failure();
  TempFolder temp;
  const fs::path folder = temp.path / "rec";
  RecorderOptions o = base_options(folder);
  o.system_audio = true;
  // With a microphone too: the session's end closes two sound files.
  o.microphone = "cw_pipe_source";
  auto recorder = Recorder::start(o);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  // Each session runs until three flashes have been shown in it.
  auto shown_after = [&](double since_ms) {
    const auto events = load.events();
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.flash_ms > since_ms; });
  };
  // Read after start has returned, so flashes shown while the recorder was still starting up do
  // not count towards the three.
  double session_start = process_clock_ms();
  ASSERT_TRUE(wait_until([&] { return shown_after(session_start) >= 3; }));
  ASSERT_TRUE(recorder->end_session());
  ASSERT_TRUE(recorder->start_session());
  // Taken anew, otherwise the flashes of the first session would satisfy the wait at once.
  session_start = process_clock_ms();
  ASSERT_TRUE(wait_until([&] { return shown_after(session_start) >= 3; }));
  auto metadata = recorder->finish();
  ASSERT_TRUE(metadata) << metadata.error().to_string();
  load.stop();
  // Fetched after the load has stopped, so the list no longer grows while it is compared.
  const auto events = load.events();
  ASSERT_EQ(metadata->sessions.size(), 2u);
  for (std::size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const auto& session = metadata->sessions[n];
    const auto flashes = testing_sync::flash_times(folder / fmt::format("channel-1-display-{}.m3u8", n), 30);
    const fs::path sound_file = folder / fmt::format("channel-3-systemAudio-{}.m4a", n);
    const auto beeps = testing_sync::beep_times(sound_file);
    std::vector<Placed> placed;
    // Goes through the events of both sessions and keeps those of this one. For a session from
    // 1000 to 4500 ms, flashes from 1100 to 4300 ms are used.
    for (const auto& e : events) {
      // Flashes near the session's edges may be cut; an unsure beep time
      // (the stream ran dry) or a flash drawn slowly says nothing.
      if (e.flash_ms < session.process_time_start_ms + 100 || e.flash_ms > session.process_time_end_ms - 200)
        continue;
      if (e.underflow || e.flash_spread_ms > 10) continue;
      Placed p;
      // Milliseconds on the process clock become seconds into the file: a flash at 2300 ms in a
      // session that began at 1000 ms is expected at 1.3 s.
      p.flash_expected = (e.flash_ms - session.process_time_start_ms) / 1000.0;
      p.beep_expected = (e.beep_ms - session.process_time_start_ms) / 1000.0;
      p.flash_found = testing_sync::nearest(flashes, p.flash_expected);
      p.beep_found = testing_sync::nearest(beeps, p.beep_expected);
      placed.push_back(p);
    }
    // Collects all the times found and expected, so that a failure shows the whole picture and not
    // just one number.
    std::string report =
        fmt::format("flashes {:.3f}\nbeeps {:.3f}\n", fmt::join(flashes, " "), fmt::join(beeps, " "));
    int compared = 0;
    for (const auto& p : placed) {
      report += fmt::format("flash expected {:.3f} found {}, beep expected {:.3f} found {}\n",
                            p.flash_expected, p.flash_found ? fmt::format("{:.3f}", *p.flash_found) : "-",
                            p.beep_expected, p.beep_found ? fmt::format("{:.3f}", *p.beep_found) : "-");
      if (!p.flash_found || !p.beep_found) continue;
      ++compared;
      // The sound against the picture, less how far apart the two really
      // were; and each where it was played or shown.
      const double offset = (*p.beep_found - *p.flash_found) - (p.beep_expected - p.flash_expected);
      // Take a flash expected at 1.300 and found at 1.320, with its beep expected at 1.305 and
      // found at 1.310. The files have them -0.010 s apart where 0.005 s was real, so the offset
      // is -0.015 s, within the two frames allowed.
      EXPECT_LE(std::abs(offset), 2.0 / 30.0) << "offset " << offset << " s\n" << report;
      EXPECT_NEAR(*p.beep_found, p.beep_expected, 1.0 / 30.0) << report;
      EXPECT_NEAR(*p.flash_found, p.flash_expected, 2.0 / 30.0) << report;
    }
    // A flash before x11grab's first picture may be missing; the rest are there.
    EXPECT_GE(compared, static_cast<int>(placed.size()) - 1) << report;
    // With no usable flash the line above would accept zero comparisons, so at least one is
    // demanded here. The cast in that line matters too: an unsigned 0 - 1 would wrap round to a
    // huge number.
    EXPECT_GE(compared, 1) << report;

    // The file holds the session's frames, and the log says so: none of
    // the pictures grabbed after the pause was pressed.
    const double frames = (session.process_time_end_ms - session.process_time_start_ms) * 30 / 1000;
    EXPECT_NEAR(static_cast<double>(decoded_frames(folder / fmt::format("channel-1-display-{}.m3u8", n))),
                frames, 1.0);
    const auto lines = recorder_lines(folder);
    const auto prefix = fmt::format("Session {} video finished. frames=", n);
    const auto logged =
        std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
    ASSERT_NE(logged, lines.end());
    // The prefix ends in "frames=", so the number begins right behind it, and strtod stops at the
    // first character that is not part of it.
    EXPECT_NEAR(std::strtod(logged->c_str() + prefix.size(), nullptr), frames, 1.0);

    // The sound ends with the session, within a frame: none of what was
    // captured after the pause was pressed.
    auto sound = probe_seconds(sound_file);
    ASSERT_TRUE(sound);
    // One frame is about 33 ms.
    EXPECT_NEAR(*sound * 1000, session.duration_ms, 1000.0 / 30);
  }
}

TEST(CursorPixels, UnpremultiplyAndSizeLimits) {
  // Covers alpha 0, where dividing by alpha is impossible and the result is all zeros, a partly
  // transparent grey, an opaque colour that stays as it is, and the smallest alpha above zero.
  const std::vector<std::uint32_t> argb{0x00000000u, 0x80000000u, 0x80404040u, 0xffff8000u, 0x01010101u};
  // The result is bytes in the order red, green, blue, alpha. For 0x80404040 each colour is 64 *
  // 255 / 128 = 127.5, rounded to 128; for 0x01010101 it is 1 * 255 / 1 = 255.
  EXPECT_EQ(platform::unpremultiply_argb(argb),
            (std::vector<std::uint8_t>{0,   0,   0,   0,   0, 0,   0,   128, 128, 128,
                                       128, 128, 255, 128, 0, 255, 255, 255, 255, 1}));
  // The buffer has the full 513 * 4 bytes, so it is the width that gets the image refused. 512 is
  // the largest width accepted.
  platform::CursorPixels big{513, 1, 0, 0, std::vector<std::uint8_t>(513 * 4)};
  EXPECT_FALSE(cursor_image_from(big));
  platform::CursorPixels edge{512, 1, 2, 0, std::vector<std::uint8_t>(512 * 4)};
  ASSERT_TRUE(cursor_image_from(edge));
  // The hot spot passes through unchanged.
  EXPECT_EQ(cursor_image_from(edge)->hot_x, 2);
}

}  // namespace
}  // namespace cw::recording
