// Recording sources over hand-made metadata and media made by ffmpeg.
#include "cw/session/sources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/project/store.hpp"
#include "recording_fixture.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using namespace cw::session::testing;

// One recorder of hand-made metadata: its type and its sessions, each with
// a media file name (or none) and a start time.
struct RecorderRow {
  std::string type;
  // Each start time becomes the session's processTimeStartMs. The order of the sessions matters,
  // because sources_test expects their files laid end to end in that order.
  std::vector<std::pair<std::optional<std::string>, double>> sessions;
};

// Ids are r0, r1 and so on by position. File names go into the JSON unescaped, so a row must not
// hold quotes or backslashes.
std::string metadata_json(const std::vector<RecorderRow>& recorders) {
  std::string out = "{\"recorders\": [";
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    const auto& r = recorders[i];
    out += (i ? ", " : "") + std::string("{\"id\": \"r") + std::to_string(i) + "\", \"type\": \"" + r.type +
           "\", \"configuration\": {}, \"sessions\": [";
    for (std::size_t j = 0; j < r.sessions.size(); ++j) {
      const auto& [file, start] = r.sessions[j];
      SessionPlan s;
      s.process_start_ms = start;
      // Far from the 1 s of screen.mp4, so a duration taken from the file instead of the metadata
      // would fail the expectations.
      s.duration_ms = 4321;
      // With no file name the outputFilename key is left out altogether, not written as null.
      out += (j ? ", " : "") + session_json(s, file ? ", \"outputFilename\": \"" + *file + "\"" : "");
    }
    out += "]}";
  }
  return out + "], \"sessions\": []}";
}

// SetUp makes a small stock of media in a folder beside the packages, and package() copies from it
// whatever the recorder rows name. A row naming a file that is not in the stock, such as gone.mp4,
// is how a test gets a recording with a missing file.
class RecordingSourcesTest : public PackageTest {
 protected:
  void SetUp() override {
    media_folder = temp / "media";
    fs::create_directories(media_folder);
    write_test_video(media_folder / "screen.mp4");  // 160 × 90, 10 fps, 1 s
    // The same video under a second name: both probe alike, so only the path shows which session's
    // file was chosen.
    fs::copy_file(media_folder / "screen.mp4", media_folder / "other.mp4");
    // Text under a video's name. It is still expected among the camera paths, so choosing a camera
    // file does not depend on its holding a readable picture.
    write_text(media_folder / "cam.mp4", "camera bytes");
    const auto& ffmpeg = media::ffmpeg_path();
    ASSERT_TRUE(ffmpeg);
    // Half a second of sound without a picture. It serves as microphone and system audio, and in
    // Failures as a display file that has no video stream.
    Command tone{*ffmpeg,
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=0.5", (media_folder / "mic.wav").string()}};
    auto status = run_status(tone);
    ASSERT_TRUE(status && status->success());
  }

  // A package whose recording holds the files named by the recorders.
  project::ProjectPackage package(const std::vector<RecorderRow>& recorders) {
    // The counter gives p1, p2 and so on, so tests that build several packages never mix their
    // recording folders.
    fs::path folder = temp / ("p" + std::to_string(++count));
    fs::create_directories(folder / "recording");
    // Names with a slash are not copied, since they would not land directly in the recording
    // folder. Several sessions may name one file; without skip_existing the second copy would
    // throw.
    for (const auto& r : recorders)
      for (const auto& [file, start] : r.sessions)
        if (file && file->find('/') == std::string::npos && fs::exists(media_folder / *file))
          fs::copy_file(media_folder / *file, folder / "recording" / *file, fs::copy_options::skip_existing);
    // The metadata is parsed straight from the text and kept in the package object; no
    // metadata.json is written to the folder.
    auto metadata = project::RecordingMetadata::from_json(metadata_json(recorders));
    EXPECT_TRUE(metadata.has_value());
    project::ProjectPackage p;
    p.folder = folder;
    if (metadata) p.recording_metadata = *metadata;
    return p;
  }

  fs::path media_folder;
  int count = 0;
};

// The window recorder stands first, yet the display recorder is the one used, and the webcam whose
// file is gone gives way to the camera recorder after it. The two microphone recorders both count,
// each with a timeline starting at 0.
TEST_F(RecordingSourcesTest, ChoosesScreenCameraAndSoundFiles) {
  auto p = package({{"window", {{"other.mp4", 0}}},
                    {"display", {{"screen.mp4", 1000}, {"other.mp4", 2000}, {"other.mp4", 3000}}},
                    {"webcam", {{"gone.mp4", 0}}},
                    {"camera", {{"cam.mp4", 750}}},
                    {"microphone", {{"mic.wav", 0}, {"gone.wav", 0}}},
                    {"microphone", {{"mic.wav", 0}, {"mic.wav", 0}}},
                    {"systemAudio", {{"mic.wav", 0}}}});
  auto s = recording_sources(p);
  ASSERT_TRUE(s) << s.error().to_string();
  const fs::path rec = p.folder / "recording";
  EXPECT_EQ(s->screen_path, rec / "screen.mp4");
  EXPECT_EQ(s->screen_start_ms, 1000);
  // Every session's file in its place: each session lasts 4321 ms.
  EXPECT_EQ(s->duration_ms, 3 * 4321);
  // Each entry is a file, its place on the recording's time and its length: 0, then 4321, then
  // 8642. The last has no length, so nothing cuts it at the end of its session.
  EXPECT_EQ(s->screen_files, (std::vector<media::PlacedFile>{{rec / "screen.mp4", 0, 4321},
                                                             {rec / "other.mp4", 4321, 4321},
                                                             {rec / "other.mp4", 2 * 4321, std::nullopt}}));
  EXPECT_EQ(s->frame_rate, 10);
  EXPECT_EQ(s->video_width, 160u);
  EXPECT_EQ(s->video_height, 90u);
  // The configuration is empty, with no cropRect, so the rectangle is the whole 160 × 90 picture.
  EXPECT_EQ(s->screen_rect, (project::Rect{0, 0, 160, 90}));
  EXPECT_EQ(s->camera_paths, (std::vector<fs::path>{rec / "cam.mp4"}));
  // Screen start less camera start: 1000 − 750 = 250, positive when the camera began first. The
  // screen's first session is the one that counts.
  EXPECT_EQ(s->camera_offset_ms, 250);
  // A session without its file is left out; a recorder's sessions follow
  // each other.
  EXPECT_EQ(s->microphone_paths, (std::vector<media::PlacedFile>{{rec / "mic.wav", 0, 4321},
                                                                 {rec / "mic.wav", 0, 4321},
                                                                 {rec / "mic.wav", 4321, std::nullopt}}));
  // A lone session is also the last, so no length is expected. The first microphone recorder
  // differs: its mic.wav keeps the 4321 ms bound because a session follows it, even though that
  // session's file is gone.
  EXPECT_EQ(s->system_audio_paths, (std::vector<media::PlacedFile>{{rec / "mic.wav"}}));
}

// One session is as long as it was recorded, not as its screen file (1 s
// here), whose last pictures may run past the stop or fall short of it.
TEST_F(RecordingSourcesTest, OneSessionIsAsLongAsRecorded) {
  auto s = recording_sources(package({{"display", {{"screen.mp4", 0}}}}));
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->duration_ms, 4321);
  EXPECT_EQ(s->screen_files, (std::vector<media::PlacedFile>{{s->screen_path, 0, std::nullopt}}));
}

// A maker that tells the screen file and its probe gets the sources a probe
// of the finished file gives, before the file is there.
TEST_F(RecordingSourcesTest, AKnownScreenFileIsTakenWithoutLookingForIt) {
  // One package has its screen file and is probed as usual; the other names gone.mp4, which is
  // never created, so whatever is read for it must come from the known probe.
  auto there = package({{"display", {{"screen.mp4", 0}}}});
  auto probed = recording_sources(there);
  ASSERT_TRUE(probed) << probed.error().to_string();
  auto coming = package({{"display", {{"gone.mp4", 0}}}});
  const KnownScreen known{coming.folder / "recording" / "gone.mp4", *probed->screen_probe};
  auto told = recording_sources(coming, &known);
  ASSERT_TRUE(told) << told.error().to_string();
  EXPECT_EQ(told->screen_path, known.path);
  EXPECT_EQ(told->screen_files, (std::vector<media::PlacedFile>{{known.path, 0, std::nullopt}}));
  EXPECT_EQ(told->screen_probe, probed->screen_probe);
  EXPECT_EQ(told->frame_rate, probed->frame_rate);
  // Equal because both lengths come from the metadata, 4321 ms, and not from the probe.
  EXPECT_EQ(told->duration_ms, probed->duration_ms);
  EXPECT_EQ(told->screen_rect, probed->screen_rect);
  EXPECT_EQ(std::pair(told->video_width, told->video_height), std::pair(160u, 90u));
  // Without it the file is looked for.
  EXPECT_EQ(recording_sources(coming).error().to_string(), "display media file missing");
  // The file is one session's; a probe without a picture is refused as a file's.
  auto two = package({{"display", {{"screen.mp4", 0}, {"screen.mp4", 1000}}}});
  // Here screen.mp4 does exist, so the refusal comes from the two sessions and not from a missing
  // file.
  EXPECT_EQ(recording_sources(two, &known).error().to_string(),
            "the known screen file is for a recording of one session");
  // An empty MediaInfo has no video stream, and gives the same error as a real file that holds
  // only sound.
  const KnownScreen blind{known.path, media::MediaInfo{}};
  EXPECT_EQ(recording_sources(coming, &blind).error().to_string(), "display media has no video stream");
}

// The recording has no camera recorder, so a camera path here can only come from the environment
// variable.
TEST_F(RecordingSourcesTest, DebugCameraSwitch) {
  auto p = package({{"display", {{"screen.mp4", 0}}}});
  {
    // A folder is not a camera file: the setting is passed over without an error. The inner block
    // ends this setting before the next one is made.
    ScopedEnv folder("CW_DEBUG_CAMERA", media_folder.string());
    auto s = recording_sources(p);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->camera_paths.empty());
  }
  ScopedEnv file("CW_DEBUG_CAMERA", (media_folder / "cam.mp4").string());
  auto s = recording_sources(p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->camera_paths, (std::vector<fs::path>{media_folder / "cam.mp4"}));
  // No camera session means no start time to compare with the screen's, so the offset is 0.
  EXPECT_EQ(s->camera_offset_ms, 0);
}

TEST_F(RecordingSourcesTest, Failures) {
  struct Case {
    std::vector<RecorderRow> recorders;
    std::string text;
  };
  // A camera alone does not make a recording, and a session without a file name reads the same as
  // one whose file is gone.
  std::vector<Case> cases{
      {{{"webcam", {{"cam.mp4", 0}}}}, "no display/window recorder in metadata"},
      {{{"display", {}}}, "display recorder has no sessions"},
      {{{"display", {{"gone.mp4", 0}}}}, "display media file missing"},
      {{{"display", {{std::nullopt, 0}}}}, "display media file missing"},
      {{{"display", {{"mic.wav", 0}}}}, "display media has no video stream"},
  };
  for (const auto& c : cases) {
    auto s = recording_sources(package(c.recorders));
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().to_string(), c.text);
  }
  // Metadata without recorders would give the "no display/window recorder" error, so the metadata
  // itself is taken away to reach this one.
  auto bare = package({});
  bare.recording_metadata.reset();
  EXPECT_EQ(recording_sources(bare).error().to_string(), "package has no recording/metadata.json");
  // A file name that leaves the recording folder is refused, never probed.
  auto outside = recording_sources(package({{"display", {{"../media/screen.mp4", 0}}}}));
  ASSERT_FALSE(outside);
  // "display media file missing" does not contain this word, so the check tells a refused path
  // from a file that was merely not found.
  EXPECT_NE(outside.error().to_string().find("recording"), std::string::npos);
}

TEST_F(RecordingSourcesTest, InputLogFailures) {
  // Default sources are enough, as these failures come from the package's metadata alone.
  RecordingSources none;
  struct Case {
    std::vector<RecorderRow> recorders;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{{{"display", {{"screen.mp4", 0}}}}, "no input recorder"},
                                         {{{"input", {}}}, "input recorder has no sessions"}}) {
    auto log = read_session_input_log(none, package(c.recorders));
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error().to_string(), c.text);
  }
  auto bare = package({});
  bare.recording_metadata.reset();
  EXPECT_EQ(read_session_input_log(none, bare).error().to_string(), "no recording");
}

// A recording paused once: the second session's events come after the
// first session's length on the recording's time, as its media do.
TEST_F(RecordingSourcesTest, InputLogPlacesEachSessionAtItsOffset) {
  fs::path folder = temp / "paused.clipwright";
  const fs::path recording = folder / "recording";
  // `more` is pasted after y, so it must begin with a comma. The doubled braces are fmt's escape
  // for literal ones. Events without a cursorId are wanted too, to show which cursor they get.
  auto event = [](const char* type, double at, double x, const char* more = "") {
    return fmt::format(
        R"({{"activeModifiers":[],"processTimeMs":{},"type":"{}","unixTimeMs":{},"x":{},"y":10{}}})", at,
        type, at, x, more);
  };
  // Session 0 runs 3000 ms from process time 100, session 1 2000 ms from 5000.
  write_text(recording / "mousemoves-0.json", "[" + event("mouseMoved", 600, 1) + "," +
                                                  event("mouseMoved", 2900, 2, R"(,"cursorId":"ibeam")") +
                                                  "," + event("mouseMoved", 3300, 3) +
                                                  "]");  // past the session's end
  // Session 1 starts after the 3000 ms of session 0, so its events land at time − 5000 + 3000:
  // 5100 becomes 3100 and 7500 becomes 5500. In session 0 only the start is taken off: 600 becomes
  // 500, and 3300 falls past 3100 and is dropped.
  write_text(recording / "mousemoves-1.json",
             "[" + event("mouseMoved", 4990, 4) + "," +  // before the session began
                 event("mouseMoved", 5100, 5, R"(,"cursorId":"pointer")") + "," +
                 event("mouseMoved", 5200, 6, R"(,"cursorId":"ibeam")") + "," + event("mouseMoved", 7500, 7) +
                 "]");  // the last session keeps what comes after its end
  write_text(recording / "mouseclicks-1.json", "[" + event("mouseDown", 5500, 8, R"(,"button":"left")") +
                                                   "," + event("mouseUp", 5580, 8, R"(,"button":"left")") +
                                                   "]");
  // Only session 1 gets clicks and keystrokes. The metadata names such files for session 0 as
  // well, and their absence must count as no events, not as a failure.
  write_text(
      recording / "keystrokes-1.json",
      "[" + event("keyDown", 5600, 9, R"(,"character":"a","keyCode":0,"caretX":30,"caretY":40)") + "]");
  auto session = [](int n, double start, double length) {
    SessionPlan plan{length, 1'800'000'000'000 + start, start};
    return session_json(plan, fmt::format(R"(, "keyStrokesFilename": "keystrokes-{0}.json", )"
                                          R"("mouseClicksFilename": "mouseclicks-{0}.json", )"
                                          R"("mouseMovesFilename": "mousemoves-{0}.json")",
                                          n));
  };
  // The input recorder stands alone here; reading the log needs no display recorder, since the
  // screen rectangle is handed over in the sources below.
  auto metadata = project::RecordingMetadata::from_json(
      R"({"recorders": [{"id": "channel-0-input", "type": "input", "configuration": {}, "sessions": [)" +
      session(0, 100, 3000) + ", " + session(1, 5000, 2000) + "]}]}");
  ASSERT_TRUE(metadata);
  project::ProjectPackage package;
  package.folder = folder;
  package.recording_metadata = *metadata;
  package.project.config.cursor.remove_shake_treshold = 0;
  RecordingSources sources;
  sources.screen_rect = {0, 0, 1280, 720};

  auto log = read_session_input_log(sources, package);
  ASSERT_TRUE(log) << log.error().to_string();
  // One table serves both sessions, in order of first use. Session 1 meets pointer before ibeam,
  // yet ibeam keeps index 1 from session 0 and pointer gets 2. Events without a cursorId take
  // index 0, arrow.
  EXPECT_EQ(log->cursor_ids, (std::vector<std::string>{"arrow", "ibeam", "pointer"}));
  // The clicks move the cursor too.
  std::vector<engine::CursorMove> moves = {{1, 10, 0, 500},  {2, 10, 1, 2800}, {5, 10, 2, 3100},
                                           {6, 10, 1, 3200}, {8, 10, 0, 3500}, {8, 10, 0, 3580},
                                           {7, 10, 0, 5500}};
  // Moves and clicks come from separate files but are merged by time: the clicks at 3500 and 3580
  // stand between the moves at 3200 and 5500. The key press at x 9 adds no move.
  EXPECT_EQ(log->moves, moves);
  // The fourth member is true for the press and false for the release.
  EXPECT_EQ(log->clicks,
            (std::vector<engine::Click>{{3500, 8, 10, true, false}, {3580, 8, 10, false, false}}));
  EXPECT_EQ(log->key_down_times, std::vector<double>{3600});
  // The place is the event's caretX and caretY, not its x and y; the time is that of the key
  // press, 5600 − 5000 + 3000.
  EXPECT_EQ(log->carets, (std::vector<engine::CaretSpot>{{3600, 30, 40}}));
  ASSERT_EQ(log->key_presses.size(), 1u);
  EXPECT_EQ(log->key_presses[0].t_ms, 3600);

  // A later session whose events cannot be read loses only its own.
  write_text(recording / "mouseclicks-1.json", "[1]");
  // The entry 1 is valid JSON but no event. It costs session 1 all its events, including the moves
  // and keystrokes whose files are still readable, while the call itself succeeds.
  log = read_session_input_log(sources, package);
  ASSERT_TRUE(log) << log.error().to_string();
  // What remains are the two moves of session 0, at 500 and 2800.
  moves.erase(moves.begin() + 2, moves.end());
  EXPECT_EQ(log->moves, moves);
  EXPECT_TRUE(log->clicks.empty());
  EXPECT_TRUE(log->key_presses.empty());
}

}  // namespace
}  // namespace cw::session
