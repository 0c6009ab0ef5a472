// Appending recordings and videos and shortening recordings, on real ffmpeg
// runs over recordings made at test time.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "../src/join/join.hpp"
#include "cw/testing/files.hpp"
#include "merge_fixtures.hpp"

namespace cw::recording {
namespace {

using cw::testing::TempFolder;
namespace fx = fixtures;
namespace fs = std::filesystem;

// Process-clock time at which the test recordings begin. Event times are on the same clock, so an
// event at 1100 lies 100 ms into its recording.
constexpr double screen_start = 1000;
// Wall-clock time of the same moment as screen_start; channel() keeps the two clocks in step.
constexpr double unix_start = 1700000000000;

// Text that does not parse marks the test as failed and yields an empty value, so the caller
// carries on to its own checks.
json::Value doc(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Writes metadata.json with the given recorders and one session for the recording itself. That
// session gets the empty file name, which makes session() leave outputFilename out.
void write_metadata(const fs::path& dir, json::Array recorders, double duration_ms) {
  json::Value d =
      json::Object{{"recorders", std::move(recorders)},
                   {"sessions", json::Array{fx::session("", screen_start, duration_ms, unix_start)}}};
  fx::write_text(dir / "metadata.json", json::to_pretty(d));
}

// A display recorder with one session that begins at screen_start. The keys of extra_session, such
// as bounds, are put into that session, not into the recorder. The id stays channel-1-display
// whatever the file is called.
json::Value screen_recorder(const std::string& file, double duration_ms, json::Object extra_session = {}) {
  auto s = fx::session(file, screen_start, duration_ms, unix_start);
  for (auto& [k, v] : extra_session) s.as_object().insert(k, v);
  return fx::recorder("display", "channel-1-display", json::Array{s});
}

// A recorder for a sound or camera file. The start is on the process clock, and the wall-clock
// start moves by the same distance from the screen: a start of 1250 gives 1700000000250. A late
// channel is thus late on both clocks.
json::Value channel(const std::string& type, const std::string& id, const std::string& file, double start,
                    double duration_ms) {
  return fx::recorder(type, id,
                      json::Array{fx::session(file, start, duration_ms, unix_start + start - screen_start)});
}

// An input recorder that names three event files. The tests write just the mouse moves, so a join
// or a cut has to cope with named click and key stroke files that do not exist.
json::Value input_recorder(double duration_ms) {
  auto s = fx::session("", screen_start, duration_ms, unix_start);
  s.as_object().erase("outputFilename");
  s.as_object().push_back("mouseMovesFilename", "mousemoves-0.json");
  s.as_object().push_back("mouseClicksFilename", "mouseclicks-0.json");
  s.as_object().push_back("keyStrokesFilename", "keystrokes-0.json");
  return fx::recorder("input", "channel-0-input", json::Array{s});
}

// This recorder has no sessions key, so code that lengthens sessions must accept a recorder
// without one.
json::Value cursor_recorder() {
  return json::Object{{"configuration", json::Object{}},
                      {"cursorImagesFolder", "cursors"},
                      {"cursorsInfoFile", "cursors.json"},
                      {"id", "channel-0-cursor"},
                      {"type", "cursor"}};
}

// Success reads "ok", so comparing the result with an expected error text fails with a readable
// message when the call unexpectedly succeeds.
std::string error_of(const auto& r) {
  return r ? std::string("ok") : r.error().to_string();
}

// Joins A (red 160 x 90, 2 s, 440 Hz microphone, camera.mp4, events, cursors)
// and B (blue 320 x 180, 1.5 s, events, cursors), then B2 (blue, 1 s, 1000 Hz).
TEST(AppendRecording, SameLayoutWithMicrophoneAndCameraOnlyOnTheTarget) {
  TempFolder a, b, b2;
  fx::make_screen(a.path(), "channel-1-display-0", "red", 160, 90, 30, 2);
  fx::make_tone(a.path(), "channel-2-microphone-0.m4a", 440, 2);
  fx::make_video(a.path(), "camera.mp4", 80, 60, 30, 2, fx::x264());
  // The second event lies exactly at A's end, 1000 + 2000 = 3000. The joined file below no longer
  // holds it, so the end of a recording is exclusive for events.
  fx::write_text(a / "mousemoves-0.json",
                 R"([{"processTimeMs":1500,"x":10,"y":20},{"processTimeMs":3000,"x":1,"y":1}])");
  fs::create_directories(a / "cursors");
  fx::write_text(a / "cursors.json", R"([{"id":"arrow"}])");
  fx::write_text(a / "cursors" / "arrow.png", "A's arrow");
  write_metadata(
      a.path(),
      {input_recorder(2000), cursor_recorder(), screen_recorder("channel-1-display-0.m3u8", 2000),
       channel("microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", screen_start, 2000),
       channel("camera", "channel-3-camera", "camera.mp4", screen_start, 2000)},
      2000);

  fx::make_screen(b.path(), "channel-1-display-0", "blue", 320, 180, 30, 1.5);
  // At B's centre and 100 ms in. After the join it is expected at 1100 + 2000 = 3100, and at (80,
  // 45) because B's 320 x 180 picture is shown at half size.
  fx::write_text(b / "mousemoves-0.json", R"([{"processTimeMs":1100,"x":160,"y":90}])");
  fs::create_directories(b / "cursors");
  fx::write_text(b / "cursors.json", R"([{"id":"arrow"},{"id":"beam"}])");
  fx::write_text(b / "cursors" / "arrow.png", "B's arrow");
  fx::write_text(b / "cursors" / "beam.png", "B's beam");
  // A link in the cursor folder must not reach the target, neither as a link nor as the file it
  // points to.
  fs::create_symlink("/etc/hostname", b / "cursors" / "link.png");
  write_metadata(b.path(),
                 {input_recorder(1500), cursor_recorder(), screen_recorder("channel-1-display-0.m3u8", 1500)},
                 1500);
  // The appended recording is a source to be read; comparing its whole folder afterwards shows
  // that the join wrote nothing there.
  const auto b_before = fx::snapshot(b.path());

  fx::JoinJob job;
  auto out = append_recording(a.path(), b.path(), {}, job.progress);
  ASSERT_TRUE(out) << error_of(out);
  EXPECT_EQ(out->first_duration_ms, 2000);
  EXPECT_EQ(out->second_duration_ms, 1500);
  EXPECT_EQ(out->date_shift_ms, 2000);
  EXPECT_TRUE(out->has_microphone);
  EXPECT_FALSE(out->has_system_audio);
  // The offset tells where the appended recording's microphone begins. B has none, so it is empty
  // even though the result has a microphone channel from A.
  EXPECT_FALSE(out->microphone_offset_ms);
  // B has A's 16:9 shape, so it is scaled to A's size and the layout stays as it was.
  EXPECT_FALSE(out->layout_changed);
  // A gap is a start and an end in ms. The camera covers A's 2000 ms, so the gap is all of B's
  // stretch, 2000 to 3500.
  EXPECT_EQ(out->camera_gaps, (std::vector<project::RecordingRange>{{2000, 3500}}));
  // Progress is told in ms of the joined output. The last value must come close to the 3500 ms
  // total without passing it.
  EXPECT_LE(job.done.load(), 3500u);
  EXPECT_GT(job.done.load(), 3000u);
  EXPECT_EQ(fx::snapshot(b.path()), b_before);

  auto screen = fx::probe(a / "channel-1-display-0.m3u8");
  EXPECT_EQ(screen.width, 160u);
  EXPECT_EQ(screen.height, 90u);
  EXPECT_NEAR(screen.duration_ms, 3500, 70);
  auto colours = fx::frame_colours(a / "channel-1-display-0.m3u8", "160:90:0:0");
  // 3.5 s at 30 frames a second are 105 frames, and one may be missing at the end. The seam is at
  // frame 60, which is 2 s x 30, and the loops below allow no frame of the wrong colour on either
  // side of it.
  ASSERT_GE(colours.size(), 104u);
  for (std::size_t i = 0; i < 60; ++i) EXPECT_TRUE(fx::near(colours[i], 255, 0, 0)) << "frame " << i;
  for (std::size_t i = 60; i < colours.size(); ++i)
    EXPECT_TRUE(fx::near(colours[i], 0, 0, 255)) << "frame " << i;

  // The camera was a single file and is now a playlist, so the old file must go and the session
  // must name the new one.
  EXPECT_FALSE(fs::exists(a / "camera.mp4"));
  auto camera = fx::probe(a / "camera-0.m3u8");
  EXPECT_EQ(camera.width, 80u);
  EXPECT_NEAR(camera.duration_ms, 3500, 70);
  auto camera_colours = fx::frame_colours(a / "camera-0.m3u8", "80:60:0:0");
  ASSERT_GE(camera_colours.size(), 104u);
  // Frame 30, at 1 s, shows A's test picture. Frame 80, at about 2.67 s, lies in the camera gap,
  // which is filled with black so that the camera stays as long as the screen.
  EXPECT_FALSE(fx::near(camera_colours[30], 0, 0, 0, 10));
  EXPECT_TRUE(fx::near(camera_colours[80], 0, 0, 0, 10));

  auto mic = fx::decode_pcm(a / "channel-2-microphone-0.m4a");
  EXPECT_NEAR(mic.size() / 48000.0, 3.5, 0.05);
  EXPECT_EQ(fx::pitch_at(mic, 1.0, 440, 1000), 440);
  // A window of 1024 samples that ends 22 ms before the seam at 2 s, and the next one starts 22 ms
  // after it. AAC codes sound in frames of 1024 samples, about 21.3 ms at 48 kHz, so sound may
  // smear that far across a seam; closer windows could hear both sides.
  EXPECT_EQ(fx::pitch_at(mic, 2.0 - 0.022 - 1024 / 48000.0, 440, 1000), 440);
  EXPECT_EQ(fx::pitch_at(mic, 2.0 + 0.022, 440, 1000), 0);

  // A's event keeps its numbers as they were written, while B's, which were recalculated, come out
  // with a decimal point. The comparison is on bytes, so a change in number formatting shows up
  // here.
  EXPECT_EQ(
      fx::file_bytes(a / "mousemoves-0.json"),
      "[\n{\"processTimeMs\":1500,\"x\":10,\"y\":20},\n{\"processTimeMs\":3100.0,\"x\":80.0,\"y\":45.0}\n]");
  // Cursors are merged by id. Both recordings have "arrow", so A's entry and picture stay and B's
  // are dropped; "beam" is new and is added with its picture.
  EXPECT_EQ(fx::file_bytes(a / "cursors.json"), "[\n{\"id\":\"arrow\"},\n{\"id\":\"beam\"}\n]");
  EXPECT_EQ(fx::file_bytes(a / "cursors" / "arrow.png"), "A's arrow");
  EXPECT_EQ(fx::file_bytes(a / "cursors" / "beam.png"), "B's beam");
  // symlink_status looks at the link itself. A plain exists would follow it and report false for a
  // copied link whose target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(a / "cursors" / "link.png")));
  // The work folders must be gone after a successful join.
  EXPECT_FALSE(fs::exists(a / ".join"));
  EXPECT_FALSE(fs::exists(a / ".swap"));

  // The document, written by hand: A's keys in their places, the camera
  // renamed, cwAppended after the existing configuration keys, every session
  // 1500 ms longer, whole numbers as integers.
  const char* const want = R"({
  "recorders": [
    {
      "configuration": {},
      "id": "channel-0-input",
      "sessions": [
        {
          "durationMs": 3500,
          "processTimeStartMs": 1000,
          "processTimeEndMs": 4500,
          "unixStartMs": 1700000000000,
          "unixEndMs": 1700000003500,
          "mouseMovesFilename": "mousemoves-0.json",
          "mouseClicksFilename": "mouseclicks-0.json",
          "keyStrokesFilename": "keystrokes-0.json"
        }
      ],
      "type": "input"
    },
    {
      "configuration": {},
      "cursorImagesFolder": "cursors",
      "cursorsInfoFile": "cursors.json",
      "id": "channel-0-cursor",
      "type": "cursor"
    },
    {
      "configuration": {
        "cwAppended": [
          [
            2000,
            1500
          ]
        ]
      },
      "id": "channel-1-display",
      "sessions": [
        {
          "outputFilename": "channel-1-display-0.m3u8",
          "durationMs": 3500,
          "processTimeStartMs": 1000,
          "processTimeEndMs": 4500,
          "unixStartMs": 1700000000000,
          "unixEndMs": 1700000003500
        }
      ],
      "type": "display"
    },
    {
      "configuration": {},
      "id": "channel-2-microphone",
      "sessions": [
        {
          "outputFilename": "channel-2-microphone-0.m4a",
          "durationMs": 3500,
          "processTimeStartMs": 1000,
          "processTimeEndMs": 4500,
          "unixStartMs": 1700000000000,
          "unixEndMs": 1700000003500
        }
      ],
      "type": "microphone"
    },
    {
      "configuration": {},
      "id": "channel-3-camera",
      "sessions": [
        {
          "outputFilename": "camera-0.m3u8",
          "durationMs": 3500,
          "processTimeStartMs": 1000,
          "processTimeEndMs": 4500,
          "unixStartMs": 1700000000000,
          "unixEndMs": 1700000003500
        }
      ],
      "type": "camera"
    }
  ],
  "sessions": [
    {
      "durationMs": 3500,
      "processTimeStartMs": 1000,
      "processTimeEndMs": 4500,
      "unixStartMs": 1700000000000,
      "unixEndMs": 1700000003500
    }
  ]
})";
  // Compared as bytes, so key order, indentation and number form are checked along with the
  // values.
  EXPECT_EQ(fx::file_bytes(a / "metadata.json"), want);

  // A second append adds a second pair; B2's 1000 Hz follows A's part and B's silence.
  fx::make_screen(b2.path(), "channel-1-display-0", "blue", 160, 90, 30, 1);
  // This microphone is 1 s long and belongs at 3.5 s, after 2 s of A's tone and the 1.5 s of
  // silence that stood in for B.
  fx::make_tone(b2.path(), "channel-2-microphone-0.m4a", 1000, 1);
  write_metadata(
      b2.path(),
      {screen_recorder("channel-1-display-0.m3u8", 1000),
       channel("microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", screen_start, 1000)},
      1000);
  auto again = append_recording(a.path(), b2.path(), {}, job.progress);
  ASSERT_TRUE(again) << error_of(again);
  // B2's microphone begins with its screen, so its offset is the target's length after the first
  // append, 2000 + 1500.
  EXPECT_EQ(again->microphone_offset_ms, 3500);
  auto meta = fx::parse_file(a / "metadata.json");
  // Recorder 2 is the display, after input and cursor. Each pair is a start and a length, not a
  // start and an end, so the second pair begins where the first stops: 2000 + 1500 = 3500.
  EXPECT_EQ(json::to_compact(*meta.get("recorders")->as_array()[2].get("configuration")),
            R"({"cwAppended":[[2000,1500],[3500,1000]]})");
  mic = fx::decode_pcm(a / "channel-2-microphone-0.m4a");
  EXPECT_NEAR(mic.size() / 48000.0, 4.5, 0.05);
  EXPECT_EQ(fx::pitch_at(mic, 1.0, 440, 1000), 440);
  // This window still lies in the silence left by the first append, so the new tone may not start
  // early.
  EXPECT_EQ(fx::pitch_at(mic, 3.5 - 0.022 - 1024 / 48000.0, 440, 1000), 0);
  EXPECT_EQ(fx::pitch_at(mic, 3.5 + 0.022, 440, 1000), 1000);
}

// A: red 160 x 90 landscape, screen bounds in points twice its pixels, nothing else.
// B: blue 90 x 160 portrait, microphone 250 ms late at 1000 Hz, system sound, camera.
TEST(AppendRecording, PortraitOntoLandscapeWithChannelsOnlyOnTheAppended) {
  TempFolder a, b;
  fx::make_screen(a.path(), "channel-1-display-0", "red", 160, 90, 30, 2);
  // Bounds are in points and the video is in pixels, here 2 points to a pixel. The join has to
  // keep that ratio when the picture grows.
  json::Object bounds{{"bounds", json::Object{{"x", 0}, {"y", 0}, {"width", 320}, {"height", 180}}}};
  write_metadata(a.path(), {screen_recorder("channel-1-display-0.m3u8", 2000, bounds)}, 2000);

  fx::make_screen(b.path(), "channel-1-display-0", "blue", 90, 160, 30, 1.5);
  // 1.25 s of tone starting 250 ms late end together with the 1.5 s screen.
  fx::make_tone(b.path(), "channel-2-microphone-0.m4a", 1000, 1.25);
  fx::make_tone(b.path(), "channel-3-systemAudio-0.m4a", 660, 1.5, 2);
  fx::make_screen(b.path(), "channel-4-camera-0", "green", 64, 48, 30, 1.5);
  write_metadata(
      b.path(),
      {screen_recorder("channel-1-display-0.m3u8", 1500),
       channel("microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", screen_start + 250, 1250),
       channel("systemAudio", "channel-3-systemAudio", "channel-3-systemAudio-0.m4a", screen_start, 1500),
       channel("camera", "channel-4-camera", "channel-4-camera-0.m3u8", screen_start, 1500)},
      1500);

  fx::JoinJob job;
  auto out = append_recording(a.path(), b.path(), {}, job.progress);
  ASSERT_TRUE(out) << error_of(out);
  // A landscape and a portrait picture have no common shape, so the canvas grows to 160 x 160 and
  // holds both at their own size in the top left corner.
  EXPECT_TRUE(out->layout_changed);
  // A's 2000 ms plus the 250 ms by which B's microphone starts after its screen.
  EXPECT_EQ(out->microphone_offset_ms, 2250);
  EXPECT_TRUE(out->has_system_audio);
  // The gap is now in front: A has no camera, so the stretch before B's camera is empty.
  EXPECT_EQ(out->camera_gaps, (std::vector<project::RecordingRange>{{0, 2000}}));

  auto screen = fx::probe(a / "channel-1-display-0.m3u8");
  EXPECT_EQ(screen.width, 160u);
  EXPECT_EQ(screen.height, 160u);
  // Three areas tell the layouts apart. The first is covered by both pictures; the second, from
  // row 100, lies below A's 90 rows but inside B; the third, from column 100, lies right of B's 90
  // columns. Frame 30 belongs to A and frame 80 to B, so uncovered areas must be black there.
  auto top = fx::frame_colours(a / "channel-1-display-0.m3u8", "90:90:0:0");
  auto below_a = fx::frame_colours(a / "channel-1-display-0.m3u8", "60:60:0:100");
  auto right_of_b = fx::frame_colours(a / "channel-1-display-0.m3u8", "60:60:100:100");
  ASSERT_GE(top.size(), 104u);
  ASSERT_EQ(below_a.size(), top.size());
  EXPECT_TRUE(fx::near(top[30], 255, 0, 0));
  EXPECT_TRUE(fx::near(below_a[30], 0, 0, 0));
  EXPECT_TRUE(fx::near(top[80], 0, 0, 255));
  EXPECT_TRUE(fx::near(below_a[80], 0, 0, 255));
  EXPECT_TRUE(fx::near(right_of_b[80], 0, 0, 0));

  // B's channels 2, 3 and 4 arrive as 5, 6 and 7, above the numbers that either recording uses,
  // and the files carry the new numbers too.
  auto mic = fx::decode_pcm(a / "channel-5-microphone-0.m4a");
  EXPECT_NEAR(mic.size() / 48000.0, 3.5, 0.05);
  EXPECT_EQ(fx::pitch_at(mic, 1.0, 1000, 660), 0);
  // Silence has to last through A's 2 s and also through B's own 250 ms delay. Losing the delay
  // would put the tone here and the sound out of step with the picture.
  EXPECT_EQ(fx::pitch_at(mic, 2.25 - 0.022 - 1024 / 48000.0, 1000, 660), 0);
  EXPECT_EQ(fx::pitch_at(mic, 2.25 + 0.022, 1000, 660), 1000);
  auto sys = fx::decode_pcm(a / "channel-6-systemAudio-0.m4a");
  EXPECT_EQ(fx::pitch_at(sys, 1.0, 1000, 660), 0);
  EXPECT_EQ(fx::pitch_at(sys, 2.5, 1000, 660), 660);
  auto cam = fx::frame_colours(a / "channel-7-camera-0.m3u8", "64:48:0:0");
  ASSERT_GE(cam.size(), 100u);
  EXPECT_TRUE(fx::near(cam[30], 0, 0, 0, 10));
  // The colour name "green" in ffmpeg is half-bright, 0, 128, 0.
  EXPECT_TRUE(fx::near(cam[80], 0, 128, 0));

  auto meta = fx::parse_file(a / "metadata.json");
  const auto& display = meta.get("recorders")->as_array()[0];
  // rect01 gives each part's place as a fraction of the new canvas: A fills 90 / 160 = 0.5625 of
  // its height, and B the same share of its width. The second part starts at 2000, where the
  // appended span starts.
  EXPECT_EQ(
      json::to_compact(*display.get("configuration")),
      R"({"cwAppended":[[2000,1500]],"cwParts":[{"startMs":0,"rect01":{"x":0,"y":0,"width":1,"height":0.5625}},)"
      R"({"startMs":2000,"rect01":{"x":0,"y":0,"width":0.5625,"height":1}}]})");
  // The height went from 90 to 160 pixels, so at 2 points a pixel the bounds grow from 180 to 320
  // while the width stays.
  EXPECT_EQ(json::to_compact(*display.get("sessions")->as_array()[0].get("bounds")),
            R"({"x":0,"y":0,"width":320,"height":320})");
  std::vector<std::string> ids;
  for (const auto& r : meta.get("recorders")->as_array()) ids.push_back(r.get("id")->as_string());
  // A's recorder stays first, and the added channels follow in B's order.
  EXPECT_EQ(ids, (std::vector<std::string>{"channel-1-display", "channel-5-microphone",
                                           "channel-6-systemAudio", "channel-7-camera"}));
}

TEST(AppendRecording, CancelledAtTheFirstProgressLineChangesNothing) {
  TempFolder a, b;
  fx::make_screen(a.path(), "channel-1-display-0", "red", 64, 36, 30, 1);
  write_metadata(a.path(), {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);
  fx::make_screen(b.path(), "channel-1-display-0", "blue", 64, 36, 30, 1);
  write_metadata(b.path(), {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);
  const auto before = fx::snapshot(a.path());
  fx::JoinJob job;
  // The stop is requested before the call, so the join meets it at its first chance to look.
  job.stop.request_stop();
  auto out = append_recording(a.path(), b.path(), {}, job.progress);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "capture: cancelled");
  // The snapshot lists folders as well as files, so a work folder left behind would also make this
  // fail.
  EXPECT_EQ(fx::snapshot(a.path()), before);

  // ffmpeg failing on a damaged microphone file of B: its trimmed error output, nothing changed.
  fx::write_text(b / "channel-2-microphone-0.m4a", "not sound");
  write_metadata(
      b.path(),
      {screen_recorder("channel-1-display-0.m3u8", 1000),
       channel("microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", screen_start, 1000)},
      1000);
  // A stop source cannot be reset once stopped, so the second attempt needs a job of its own; with
  // the old one it would end as cancelled before it got to the damaged file.
  fx::JoinJob running;
  out = append_recording(a.path(), b.path(), {}, running.progress);
  ASSERT_FALSE(out);
  const std::string text = out.error().to_string();
  EXPECT_TRUE(text.starts_with("capture: ffmpeg could not join the projects: ")) << text;
  // The error has to name the file that ffmpeg could not read, which tells the user what to
  // repair.
  EXPECT_NE(text.find("channel-2-microphone-0.m4a"), std::string::npos) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(fx::snapshot(a.path()), before);
}

// The join edits the document it read: keys it does not know, at every
// level, stay where they were, and the keys it knows keep their order.
TEST(AppendRecording, KeepsKeysItDoesNotKnowWhereTheyWere) {
  TempFolder a, b;
  fx::make_screen(a.path(), "channel-1-display-0", "red", 64, 36, 10, 1);
  fx::make_screen(b.path(), "channel-1-display-0", "blue", 64, 36, 10, 1);
  // Written as text because session() and recorder() put their keys in a fixed order, while this
  // document needs an unusual order and unknown keys such as "later", "own" and "yAxis" between
  // the known ones.
  fx::write_text(a / "metadata.json", R"({"note":{"z":1,"a":[true,null]},"state":"complete",
    "recorders":[{"type":"display","sessions":[{"unixEndMs":1700000001000,"outputFilename":"channel-1-display-0.m3u8",
      "later":"kept","durationMs":1000,"processTimeStartMs":1000,"processTimeEndMs":2000,"unixStartMs":1700000000000,
      "bounds":{"x":0,"y":0,"width":64,"height":36,"yAxis":"down"}}],
      "configuration":{"displayId":7,"own":{"b":2}},"id":"channel-1-display","extra":[1,2]}],
    "sessions":[{"durationMs":1000,"unixStartMs":1700000000000,"mine":"x","unixEndMs":1700000001000,
      "processTimeStartMs":1000,"processTimeEndMs":2000}],"omnirecorderVersion":"1.0","last":0.5})");
  write_metadata(b.path(), {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);

  fx::JoinJob job;
  // Both screens are 64 x 36, so the layout stays the same and the expected configuration gains
  // cwAppended but no cwParts.
  auto out = append_recording(a.path(), b.path(), {}, job.progress);
  ASSERT_TRUE(out) << error_of(out);
  // Only the lengths and the appended span changed.
  EXPECT_EQ(fx::file_bytes(a / "metadata.json"),
            json::to_pretty(doc(R"({"note":{"z":1,"a":[true,null]},"state":"complete",
    "recorders":[{"type":"display","sessions":[{"unixEndMs":1700000002000,"outputFilename":"channel-1-display-0.m3u8",
      "later":"kept","durationMs":2000,"processTimeStartMs":1000,"processTimeEndMs":3000,"unixStartMs":1700000000000,
      "bounds":{"x":0,"y":0,"width":64,"height":36,"yAxis":"down"}}],
      "configuration":{"displayId":7,"own":{"b":2},"cwAppended":[[1000,1000]]},"id":"channel-1-display","extra":[1,2]}],
    "sessions":[{"durationMs":2000,"unixStartMs":1700000000000,"mine":"x","unixEndMs":1700000002000,
      "processTimeStartMs":1000,"processTimeEndMs":3000}],"omnirecorderVersion":"1.0","last":0.5})")));
}

TEST(AppendVideo, NewMicrophoneOddSizeAndTheScreensOwnName) {
  TempFolder rec, vid;
  // A screen that is not a playlist: the join writes channel-1-display-0.m3u8 and names it in the session.
  // lavfi sources round odd sizes down, so the odd size comes from scaling.
  fx::ffmpeg(rec.path(),
             {"-f", "lavfi", "-i", "testsrc2=s=1366x768:r=30000/1001:d=1", "-vf", "scale=1365:767", "-c:v",
              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", "capture.mp4"});
  // The rest of the test rests on an odd width, so it is confirmed first. The source uses yuv444p
  // because libx264 refuses odd sizes with 4:2:0 chroma.
  ASSERT_EQ(fx::probe(rec / "capture.mp4").width, 1365u);
  write_metadata(rec.path(), {screen_recorder("capture.mp4", 1000)}, 1000);
  // The clip carries a 1000 Hz tone and the recording has no microphone, so the append has to
  // create that channel.
  fx::make_video(vid.path(), "clip.mp4", 160, 90, 30, 1, fx::x264(), 1000);
  fx::JoinJob job;
  auto span = append_video_to_recording(rec.path(), vid / "clip.mp4", job.progress);
  ASSERT_TRUE(span) << error_of(span);
  const double rec_ms = span->start_ms;
  // 30 frames at 30000/1001 frames a second last 1001 ms, not 1000.
  EXPECT_NEAR(rec_ms, 1001, 40);
  EXPECT_NEAR(span->duration_ms, 1000, 40);
  EXPECT_LE(job.done.load(), static_cast<std::uint64_t>(rec_ms + span->duration_ms));
  // The single file was replaced by a playlist of another name, so it must not stay behind as an
  // orphan.
  EXPECT_FALSE(fs::exists(rec / "capture.mp4"));
  auto screen = fx::probe(rec / "channel-1-display-0.m3u8");
  // Odd sides are rounded up to even ones, 1365 to 1366 and 767 to 768, so no column or row of the
  // recording is lost.
  EXPECT_EQ(screen.width, 1366u);
  EXPECT_EQ(screen.height, 768u);
  // The source ran at 29.97 frames a second; the joined screen runs at exactly 30.
  EXPECT_NEAR(screen.fps, 30, 1e-9);
  auto mic = fx::decode_pcm(rec / "channel-2-microphone-0.m4a");
  // The new channel is silent over the recorded part, and the clip's tone starts at the seam.
  // Without the silence the tone would play from the beginning.
  EXPECT_EQ(fx::pitch_at(mic, 0.4, 1000, 440), 0);
  EXPECT_EQ(fx::pitch_at(mic, rec_ms / 1000 + 0.05, 1000, 440), 1000);
  auto meta = fx::parse_file(rec / "metadata.json");
  const auto& recorders = meta.get("recorders")->as_array();
  ASSERT_EQ(recorders.size(), 2u);
  EXPECT_EQ(recorders[0].get("sessions")->as_array()[0].get("outputFilename")->as_string(),
            "channel-1-display-0.m3u8");
  EXPECT_EQ(recorders[0].get("configuration")->get("cwAppended")->as_array().size(), 1u);
  // The new microphone takes the next number after channel 1.
  EXPECT_EQ(recorders[1].get("id")->as_string(), "channel-2-microphone");
  EXPECT_EQ(recorders[1].get("sessions")->as_array()[0].get("outputFilename")->as_string(),
            "channel-2-microphone-0.m4a");
  EXPECT_FALSE(fs::exists(rec / ".append"));
}

TEST(AppendVideo, PadsTheRecordingsMicrophoneToItsScreen) {
  TempFolder rec, vid;
  fx::make_screen(rec.path(), "channel-4-display-0", "red", 64, 36, 30, 2);
  // The microphone is 0.5 s shorter than the screen. Joined end to end, the clip's sound would
  // start at 1.5 s, half a second ahead of its picture.
  fx::make_tone(rec.path(), "channel-5-microphone-0.m4a", 440, 1.5);
  // This name begins like the screen's segments but does not belong to them. Replacing the old
  // screen must not sweep it away.
  fx::write_text(rec / "channel-4-display-0-notes.txt", "kept");
  write_metadata(
      rec.path(),
      {screen_recorder("channel-4-display-0.m3u8", 2000),
       channel("microphone", "channel-5-microphone", "channel-5-microphone-0.m4a", screen_start, 1500)},
      2000);
  fx::make_video(vid.path(), "clip.mp4", 160, 90, 30, 1, fx::x264(), 1000);
  fx::JoinJob job;
  auto span = append_video_to_recording(rec.path(), vid / "clip.mp4", job.progress);
  ASSERT_TRUE(span) << error_of(span);
  EXPECT_EQ(fx::file_bytes(rec / "channel-4-display-0-notes.txt"), "kept");
  // The recorder's id says channel-1, but an existing playlist keeps the name its session gives.
  EXPECT_FALSE(fs::exists(rec / "channel-1-display-0.m3u8"));
  auto screen = fx::probe(rec / "channel-4-display-0.m3u8");
  EXPECT_NEAR(screen.duration_ms, 3000, 70);
  auto mic = fx::decode_pcm(rec / "channel-5-microphone-0.m4a");
  EXPECT_NEAR(mic.size() / 48000.0, 3.0, 0.05);
  EXPECT_EQ(fx::pitch_at(mic, 1.0, 440, 1000), 440);
  // At 1.7 s the recording's own tone is over and the clip has not begun: this is the silence that
  // was added.
  EXPECT_EQ(fx::pitch_at(mic, 1.7, 440, 1000), 0);
  // The two windows on either side of 2 s show that the silence reaches the screen's end and that
  // the clip's tone follows at once.
  EXPECT_EQ(fx::pitch_at(mic, 2.0 - 0.022 - 1024 / 48000.0, 440, 1000), 0);
  EXPECT_EQ(fx::pitch_at(mic, 2.0 + 0.022, 440, 1000), 1000);
  auto meta = fx::parse_file(rec / "metadata.json");
  EXPECT_EQ(
      meta.get("recorders")->as_array()[0].get("sessions")->as_array()[0].get("outputFilename")->as_string(),
      "channel-4-display-0.m3u8");
  // The clip's sound went into the microphone that was there, so no second one was added.
  EXPECT_EQ(meta.get("recorders")->as_array().size(), 2u);
}

TEST(AppendVideo, RefusesBeforeAnythingChanges) {
  TempFolder rec, vid;
  fx::make_screen(rec.path(), "channel-1-display-0", "red", 64, 36, 30, 1);
  fx::make_video(vid.path(), "clip.mp4", 64, 36, 30, 1, fx::x264());
  fx::JoinJob job;
  // In the first row the file is a proper screen video, but its recorder is of type "window", and
  // the type decides. In the second the microphone's path leads out of the folder, which is
  // refused before the file is opened or replaced.
  const std::pair<json::Array, const char*> rows[] = {
      {{fx::recorder("window", "channel-1-window",
                     json::Array{fx::session("channel-1-display-0.m3u8", 0, 1000, 0)})},
       "invalid configuration: the recording has no screen video"},
      {{screen_recorder("channel-1-display-0.m3u8", 1000),
        channel("microphone", "channel-2-microphone", "../elsewhere.m4a", screen_start, 1000)},
       "invalid configuration: the recording names a file outside its folder: ../elsewhere.m4a"},
  };
  for (const auto& [recorders, want] : rows) {
    write_metadata(rec.path(), recorders, 1000);
    // Taken after the metadata of this row is written, so the comparison covers the append and not
    // the set-up.
    const auto before = fx::snapshot(rec.path());
    auto span = append_video_to_recording(rec.path(), vid / "clip.mp4", job.progress);
    ASSERT_FALSE(span);
    EXPECT_EQ(span.error().to_string(), want);
    EXPECT_EQ(fx::snapshot(rec.path()), before);
  }
  write_metadata(rec.path(), {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);
  const auto before = fx::snapshot(rec.path());
  // The stop comes last because the job stays stopped from here on; the rows above need it running
  // to reach their own errors.
  job.stop.request_stop();
  auto span = append_video_to_recording(rec.path(), vid / "clip.mp4", job.progress);
  EXPECT_EQ(error_of(span), "capture: cancelled");
  EXPECT_EQ(fx::snapshot(rec.path()), before);
}

// A real recording's sessions run a little longer than its screen file (the
// capture starts after the clock). The appended stretch starts at the old
// screen's end in the new file, so afterwards the recording is exactly as
// long as its last slice reaches, whatever its sessions said before; the
// added video is read only as far as its packets reach, though its header
// claims about 50 days.
TEST(AppendVideo, TheRecordingEndsWhereTheAppendedSliceEnds) {
  TempFolder rec, other, vid;
  fx::make_screen(rec.path(), "channel-1-display-0", "red", 64, 36, 30, 1);
  // The session claims 1100 ms while the screen file holds 1000. Using the session's figure would
  // leave a 100 ms hole before the appended stretch.
  write_metadata(rec.path(), {screen_recorder("channel-1-display-0.m3u8", 1100)}, 1100);
  fx::make_video(vid.path(), "clip.mp4", 64, 36, 30, 1, fx::x264());
  // If the length came from the header, the appended stretch would be about 50 days long; the
  // packets give the real second.
  fx::claim_longest_duration(vid / "clip.mp4");
  fx::JoinJob job;
  // Reads the recording's length from its own session and from the display's session, and fails
  // the test if the two differ.
  auto length = [](const fs::path& dir) {
    auto meta = fx::parse_file(dir / "metadata.json");
    const double own = meta.get("sessions")->as_array()[0].get("durationMs")->as_number();
    const double screen =
        meta.get("recorders")->as_array()[0].get("sessions")->as_array()[0].get("durationMs")->as_number();
    EXPECT_EQ(own, screen);
    return own;
  };

  auto span = append_video_to_recording(rec.path(), vid / "clip.mp4", job.progress);
  ASSERT_TRUE(span) << error_of(span);
  // The start follows the screen file, near 1000, and not the session's 1100.
  EXPECT_NEAR(span->start_ms, 1000, 1);
  EXPECT_NEAR(span->duration_ms, 1000, 1);
  // An exact comparison: the metadata must hold the sum of the two returned numbers. A separately
  // measured length could differ by a fraction and leave the last slice ending beyond the
  // recording.
  EXPECT_EQ(length(rec.path()), span->start_ms + span->duration_ms);
  EXPECT_NEAR(fx::probe(rec / "channel-1-display-0.m3u8").duration_ms, 2000, 40);

  fx::make_screen(other.path(), "channel-1-display-0", "blue", 64, 36, 30, 1);
  write_metadata(other.path(), {screen_recorder("channel-1-display-0.m3u8", 1100)}, 1100);
  // Measured before the join, since the join replaces this playlist. The first duration must equal
  // this measurement exactly.
  const double before = fx::probe(rec / "channel-1-display-0.m3u8").duration_ms;
  auto joined = append_recording(rec.path(), other.path(), {}, job.progress);
  ASSERT_TRUE(joined) << error_of(joined);
  EXPECT_EQ(joined->first_duration_ms, before);
  EXPECT_EQ(length(rec.path()), joined->first_duration_ms + joined->second_duration_ms);

  // Shortening keeps exactly what it was asked to keep.
  ASSERT_TRUE(shorten_recording(rec.path(), 1500));
  // The stored length is the requested 1500, not a length measured from the cut file.
  EXPECT_EQ(length(rec.path()), 1500);
}

// ffmpeg reads playlists' segments as URLs; recordings and videos whose
// folders or names hold "#", "?", "%" and spaces join all the same.
TEST(AppendVideo, NamesWithUrlCharactersJoin) {
  TempFolder base;
  // In a URL "#" starts a fragment, "?" a query and "%" an escape, so a path passed on unescaped
  // would be cut short or misread.
  const fs::path rec = base / "Take #1 ?50% off.clipwright" / "recording";
  const fs::path other = base / "b #2?" / "recording";
  const fs::path vid = base / "videos #% x";
  for (const fs::path& d : {rec, other, vid}) fs::create_directories(d);
  fx::make_screen(rec, "channel-1-display-0", "red", 64, 36, 30, 1);
  write_metadata(rec, {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);
  fx::make_video(vid, "clip #3 ?.mp4", 64, 36, 30, 1, fx::x264());
  fx::JoinJob job;
  auto span = append_video_to_recording(rec, vid / "clip #3 ?.mp4", job.progress);
  ASSERT_TRUE(span) << error_of(span);
  EXPECT_NEAR(fx::probe(rec / "channel-1-display-0.m3u8").duration_ms, 2000, 40);

  fx::make_screen(other, "channel-1-display-0", "blue", 64, 36, 30, 1);
  write_metadata(other, {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);
  // The video append read one playlist; this join reads two, both from folders with such names.
  // The screen grows from 2 s to 3 s.
  auto joined = append_recording(rec, other, {}, job.progress);
  ASSERT_TRUE(joined) << error_of(joined);
  EXPECT_NEAR(fx::probe(rec / "channel-1-display-0.m3u8").duration_ms, 3000, 60);
}

// A recording that was paused and resumed holds one file per session; the
// joins refuse it (as the target and as the added recording) and change
// nothing, rather than reading its first session alone.
TEST(AppendVideo, APausedRecordingIsRefusedUnchanged) {
  TempFolder paused, plain, vid;
  for (int i = 0; i < 2; ++i) {
    fx::make_screen(paused.path(), fmt::format("channel-1-display-{}", i), "red", 64, 36, 30, 1);
    fx::make_tone(paused.path(), fmt::format("channel-2-microphone-{}.m4a", i), 440, 1);
  }
  // Two sessions of 1 s each, the second starting 3 s after the first on both clocks, which leaves
  // a pause of 2 s between them.
  auto sessions = [](const std::string& stem, const std::string& ext) {
    return json::Array{fx::session(stem + "-0" + ext, screen_start, 1000, unix_start),
                       fx::session(stem + "-1" + ext, screen_start + 3000, 1000, unix_start + 3000)};
  };
  json::Value meta = json::Object{
      {"recorders",
       json::Array{
           fx::recorder("display", "channel-1-display", sessions("channel-1-display", ".m3u8")),
           fx::recorder("microphone", "channel-2-microphone", sessions("channel-2-microphone", ".m4a"))}},
      {"sessions", sessions("", "")}};
  fx::write_text(paused / "metadata.json", json::to_pretty(meta));
  fx::make_screen(plain.path(), "channel-1-display-0", "blue", 64, 36, 30, 1);
  write_metadata(plain.path(), {screen_recorder("channel-1-display-0.m3u8", 1000)}, 1000);
  fx::make_video(vid.path(), "clip.mp4", 64, 36, 30, 1, fx::x264());
  // Both folders are recorded, because each serves as the target in one of the calls below and
  // must survive the refusal.
  const auto before = fx::snapshot(paused.path());
  const auto plain_before = fx::snapshot(plain.path());
  fx::JoinJob job;
  // The wording depends on the operation: adding a video and shortening speak of extending, and
  // joining two recordings speaks of joining.
  const std::string extended =
      "invalid configuration: a recording that was paused and resumed cannot be extended yet";
  const std::string joined =
      "invalid configuration: a recording that was paused and resumed cannot be joined yet";

  EXPECT_EQ(error_of(append_video_to_recording(paused.path(), vid / "clip.mp4", job.progress)), extended);
  EXPECT_EQ(error_of(append_recording(paused.path(), plain.path(), {}, job.progress)), joined);
  EXPECT_EQ(error_of(append_recording(plain.path(), paused.path(), {}, job.progress)), joined);
  EXPECT_EQ(error_of(shorten_recording(paused.path(), 500)), extended);
  EXPECT_EQ(fx::snapshot(paused.path()), before);
  EXPECT_EQ(fx::snapshot(plain.path()), plain_before);
}

// The length of a channel file as ffprobe measures it, in ms.
double channel_ms(const fs::path& file) {
  auto out =
      run_capture(Command(*cw::media::ffprobe_path(), {"-v", "error", "-show_entries", "format=duration",
                                                       "-of", "default=nw=1:nk=1", file.string()}));
  return out && out->status.success() ? std::atof(out->stdout_bytes.c_str()) * 1000 : -1;
}

// The appender killed after each of its file steps: every folder, settled as
// an opened package settles it, holds the old or the new recording whole, its
// channels as long as its metadata says, and no work folder.
TEST(AppendVideo, AKillAfterAnyFileStepIsSettledOnOpen) {
  TempFolder base, vid;
  fx::make_screen(base.path(), "channel-1-display-0", "red", 32, 18, 10, 1);
  fx::make_tone(base.path(), "channel-2-microphone-0.m4a", 440, 1);
  fx::make_tone(base.path(), "channel-3-systemAudio-0.m4a", 660, 1);
  write_metadata(
      base.path(),
      {screen_recorder("channel-1-display-0.m3u8", 1000),
       channel("microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", screen_start, 1000),
       channel("systemAudio", "channel-3-systemAudio", "channel-3-systemAudio-0.m4a", screen_start, 1000)},
      1000);
  fx::make_video(vid.path(), "clip.mp4", 32, 18, 10, 0.5, fx::x264(), 1000);
  // Runs the append in a child process, because the kill would otherwise end the test program
  // itself. The last argument is the file step after which the child dies; 0 lets it finish, and
  // it then prints how many steps it took.
  auto run = [&](const fs::path& dir, int k) {
    auto out = run_capture(
        Command(CW_APPEND_CRASH_CHILD, {dir.string(), (vid / "clip.mp4").string(), std::to_string(k)}));
    EXPECT_TRUE(out) << out.error().to_string();
    return out ? *out : Output{};
  };
  TempFolder whole;
  // The uncut run changes its folder, so it works on a copy and the base stays fresh for the
  // kills.
  fs::copy(base.path(), whole.path(), fs::copy_options::recursive);
  auto uncut = run(whole.path(), 0);
  ASSERT_TRUE(uncut.status.success()) << uncut.stderr_bytes;
  const int steps = std::atoi(uncut.stdout_bytes.c_str());
  // Unreadable output counts as 0 steps. Without this check the loops below would then run no kill
  // and the test would pass without testing anything.
  ASSERT_GT(steps, 10);

  // Each kill in a folder of its own, several children at a time.
  std::vector<std::unique_ptr<TempFolder>> dirs;
  // Steps count from 1 and the folders from 0, hence dirs[k - 1] below.
  for (int k = 1; k <= steps; ++k) {
    dirs.push_back(std::make_unique<TempFolder>());
    fs::copy(base.path(), dirs.back()->path(), fs::copy_options::recursive);
  }
  int old_kept = 0;
  const int batch = 6;
  for (int first = 1; first <= steps; first += batch) {
    // Declared after dirs and so destroyed before it. A future from std::async waits for its task
    // when destroyed, so if an ASSERT returns early the children end before their folders are
    // removed.
    std::vector<std::future<Output>> running;
    for (int k = first; k < first + batch && k <= steps; ++k)
      running.push_back(std::async(std::launch::async, run, dirs[k - 1]->path(), k));
    for (int k = first; k < first + batch && k <= steps; ++k) {
      const fs::path dir = dirs[k - 1]->path();
      auto cut = running[k - first].get();
      // The child must have died by the signal. A normal exit would mean that step k was not
      // reached, so the count from the uncut run would not fit this one.
      ASSERT_EQ(cut.status, (ExitStatus{ExitStatus::Kind::Signaled, SIGKILL}))
          << k << ": " << cut.stderr_bytes;
      // This is the repair that runs when a package is opened. It must succeed from the state that
      // each kill leaves.
      ASSERT_TRUE(recover_recording_folder(dir)) << k;
      for (const char* work : {".append", ".swap", ".join", ".trim"})
        EXPECT_FALSE(fs::exists(dir / work)) << k << ": " << work;
      auto meta = fx::parse_file(dir / "metadata.json");
      const auto& recorders = meta.get("recorders")->as_array();
      const double length = recorders[0].get("sessions")->as_array()[0].get("durationMs")->as_number();
      // Either the old recording at exactly 1000 ms, or the new one at about 1000 + 500. A length
      // in between would mean a half-finished append.
      EXPECT_TRUE(length == 1000 || std::abs(length - 1500) < 60) << k << ": " << length;
      old_kept += length == 1000 ? 1 : 0;
      for (const auto& r : recorders) {
        const auto& s = r.get("sessions")->as_array()[0];
        const fs::path file = dir / s.get("outputFilename")->as_string();
        // Catches metadata and media from different states: a microphone still 1000 ms long under
        // metadata that says 1500 misses by 500, well above the 120 ms allowed for coding.
        EXPECT_NEAR(channel_ms(file), s.get("durationMs")->as_number(), 120) << k << ": " << file;
      }
    }
  }
  // Both outcomes have to occur, the old recording after some kills and the new one after others.
  // If one were missing, the kills would not have covered both sides of the switch.
  EXPECT_GT(old_kept, 0);
  EXPECT_LT(old_kept, steps);
}

// 20 s with a 5 s stretch appended at 15 s.
TEST(ShortenRecording, CutsTheAppendedStretchOff) {
  TempFolder rec;
  fx::make_screen(rec.path(), "channel-1-display-0", "red", 64, 36, 10, 20);
  fx::make_tone(rec.path(), "channel-2-microphone-0.m4a", 440, 20);
  fx::write_text(
      rec / "mousemoves-0.json",
      R"([{"processTimeMs":15999.5,"x":1},{"processTimeMs":16000,"x":2},{"processTimeMs":20000}])");
  // The second part and the appended span start exactly at 15000, the point of the cut, so they
  // test that boundary. "other" is a key the cut does not know and must keep.
  json::Object config{
      {"cwParts", doc(R"([{"startMs":0,"rect01":[0,0,1,1]},{"startMs":15000,"rect01":[0,0,0.5,1]}])")},
      {"cwAppended", doc("[[15000,5000]]")},
      {"other", 1}};
  auto display = screen_recorder("channel-1-display-0.m3u8", 20000);
  // recorder() has already put in an empty configuration, and this one takes its place.
  display.as_object().insert("configuration", config);
  write_metadata(
      rec.path(),
      {input_recorder(20000), display,
       channel("microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", screen_start, 20000)},
      20000);
  const auto before = fx::snapshot(rec.path());
  // Lengths that leave nothing to do: half a millisecond less than the recording has, zero, and a
  // negative number. The call reports success and does not touch a file.
  for (double keep : {19999.5, 0.0, -5.0}) {
    ASSERT_TRUE(shorten_recording(rec.path(), keep)) << keep;
    EXPECT_EQ(fx::snapshot(rec.path()), before) << keep;
  }
  fx::JoinJob stopped;
  stopped.stop.request_stop();
  EXPECT_EQ(error_of(shorten_recording(rec.path(), 15000, stopped.progress)), "capture: cancelled");
  EXPECT_EQ(fx::snapshot(rec.path()), before);

  // A system sound that does not cut, after the screen and microphone did.
  fx::write_text(rec / "channel-3-systemAudio-0.m4a", "not sound");
  // The damaged channel comes after the good ones, so the failure falls when new files for them
  // may already exist. None of these may have replaced the originals.
  auto with_system = fx::parse_file(rec / "metadata.json");
  with_system.get("recorders")
      ->as_array()
      .push_back(channel("systemAudio", "channel-3-systemAudio", "channel-3-systemAudio-0.m4a", screen_start,
                         20000));
  fx::write_text(rec / "metadata.json", json::to_pretty(with_system));
  const auto before_system = fx::snapshot(rec.path());
  auto failed = error_of(shorten_recording(rec.path(), 15000));
  EXPECT_TRUE(failed.starts_with("capture: ffmpeg could not shorten the recording: ")) << failed;
  EXPECT_EQ(fx::snapshot(rec.path()), before_system);
  // Removes the damaged channel and puts back the saved metadata, so the real cut starts from the
  // same folder as the earlier calls.
  fs::remove(rec / "channel-3-systemAudio-0.m4a");
  fx::write_text(rec / "metadata.json", before.at("metadata.json"));

  ASSERT_TRUE(shorten_recording(rec.path(), 15000));
  EXPECT_FALSE(fs::exists(rec / ".trim"));
  // The screen has 10 frames a second, so the allowance of 150 ms is one and a half frames.
  EXPECT_NEAR(fx::probe(rec / "channel-1-display-0.m3u8").duration_ms, 15000, 150);
  auto mic = fx::decode_pcm(rec / "channel-2-microphone-0.m4a");
  EXPECT_NEAR(mic.size() / 48000.0, 15.0, 0.1);
  // The cut lies at 1000 + 15000 = 16000 on the process clock. The event at 15999.5 stays and the
  // one at exactly 16000 goes, the same exclusive end as in a join.
  EXPECT_EQ(fx::file_bytes(rec / "mousemoves-0.json"), "[\n{\"processTimeMs\":15999.5,\"x\":1}\n]");
  auto meta = fx::parse_file(rec / "metadata.json");
  const auto& recorders = meta.get("recorders")->as_array();
  // The part that starts at the cut is dropped. The appended span was the last of its list, so the
  // whole cwAppended key goes with it instead of staying as an empty list.
  EXPECT_EQ(json::to_compact(*recorders[1].get("configuration")),
            R"({"cwParts":[{"startMs":0,"rect01":[0,0,1,1]}],"other":1})");
  // The input recorder has no media file, but its session is shortened like the others. The starts
  // stay fixed and the ends follow from them: 1000 + 15000 = 16000, and the wall clock likewise.
  // The text comparison also shows that whole numbers are written without a decimal point.
  for (const auto& r : recorders) {
    const auto& s = r.get("sessions")->as_array()[0];
    EXPECT_EQ(json::to_compact(*s.get("durationMs")), "15000");
    EXPECT_EQ(json::to_compact(*s.get("processTimeEndMs")), "16000");
    EXPECT_EQ(json::to_compact(*s.get("unixEndMs")), "1700000015000");
  }
  EXPECT_EQ(json::to_compact(*meta.get("sessions")->as_array()[0].get("durationMs")), "15000");
}

}  // namespace
}  // namespace cw::recording
