/*
 * Checks how facts about a recording are read: loose JSON values in a recorder's configuration,
 * media and event files named by a session, and the unused tail of an appended recording. The
 * configuration readers answer bad or missing data with an empty result, while the folder readers
 * can also return an error, which is kept apart from "nothing found". One builder makes a recorder
 * with a single configuration key, and another wraps such a recorder in a project with slices. The
 * folder tests create files step by step, so the order of the writes matters to the answers.
 */
#include "cw/project/recording_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using store_testing::TempFolder;
using store_testing::write_bytes;

Recorder recorder_with(std::string_view key, std::string_view value_text) {
  Recorder r;
  r.type = "display";
  r.configuration.push_back(std::string(key), fixtures::parse(value_text));
  return r;
}

TEST(RecordingConfiguration, BoundsMoves) {
  // The moves come back sorted by time, 100 before 200, and the two moves at 100 both stay, with
  // 0, 0 ahead of 5, 5 as in the input.
  EXPECT_EQ(
      recording_bounds_moves(recorder_with("cwBoundsMoves", "[[200, 10, 10], [100, 0, 0], [100, 5, 5]]")),
      (std::vector<BoundsMove>{{100, 0, 0}, {100, 5, 5}, {200, 10, 10}}));
  // One bad entry empties the whole list: in the last two texts the first move is well formed and
  // is still not returned.
  for (const char* bad : {"[[100, 0]]", "[[100, 0, 0, 5]]", "[[100, null, 0]]", "{}", "\"moves\"",
                          "[[100, 0, 0], [200, 1]]", "[[100, 0, 0], 7]"})
    EXPECT_TRUE(recording_bounds_moves(recorder_with("cwBoundsMoves", bad)).empty()) << bad;
  EXPECT_TRUE(recording_bounds_moves(Recorder{}).empty());
}

TEST(RecordingConfiguration, Parts) {
  // Objects and arrays may be mixed, for the part and for its rectangle alike, and the unknown key
  // "note" does no harm. The part at 5000 is written first but comes out second, since parts are
  // sorted by start.
  auto parts = recording_parts(recorder_with(
      "cwParts",
      R"([{"startMs": 5000, "rect01": [0, 0, 0.5, 1], "note": 1}, [0, {"x": 0.5, "y": 0, "width": 0.5, "height": 1}]])"));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].start_ms, 0);
  EXPECT_EQ(parts[0].rect01, (Rect{0.5, 0, 0.5, 1}));
  EXPECT_EQ(parts[1].start_ms, 5000);
  EXPECT_EQ(parts[1].rect01, (Rect{0, 0, 0.5, 1}));
  for (const char* bad : {R"([{"startMs": 0}])", R"([[0]])", R"([[0, [0, 0, 1, 1], 3]])", "null"})
    EXPECT_TRUE(recording_parts(recorder_with("cwParts", bad)).empty()) << bad;
}

TEST(RecordingConfiguration, AppendedRangesAndCrop) {
  // Unlike moves and parts, appended ranges keep the order of the file: 9000 stays ahead of 4000.
  EXPECT_EQ(recording_appended_ranges(recorder_with("cwAppended", "[[9000, 3000], [4000, 1000]]")),
            (std::vector<AppendedRange>{{9000, 3000}, {4000, 1000}}));
  EXPECT_TRUE(recording_appended_ranges(recorder_with("cwAppended", "[[9000]]")).empty());

  EXPECT_EQ(
      recording_crop_rect(recorder_with("cropRect", R"({"x": 10, "y": 20, "width": 1280, "height": 720})")),
      (Rect{10, 20, 1280, 720}));
  EXPECT_EQ(recording_crop_rect(recorder_with("cropRect", "[10, 20, 1280, 720]")), (Rect{10, 20, 1280, 720}));
  for (const char* bad : {"null", "\"crop\"", "[10, 20]"})
    EXPECT_FALSE(recording_crop_rect(recorder_with("cropRect", bad))) << bad;
  EXPECT_FALSE(recording_crop_rect(Recorder{}));
}

TEST(RecordingMedia, FindsTheFileOrAStandIn) {
  TempFolder dir;
  RecorderSession session;
  // Finding nothing is a success that holds nullopt, both for a session without a file name and
  // for a named file that is not there.
  EXPECT_EQ(find_recording_media(session, dir.path()).value(), std::nullopt);

  session.output_filename = "channel-1-display-0.m3u8";
  EXPECT_EQ(find_recording_media(session, dir.path()).value(), std::nullopt);
  write_bytes(dir / "channel-1-display-0.mov", "");
  write_bytes(dir / "channel-1-display-0.m4a", "");
  EXPECT_EQ(find_recording_media(session, dir.path()).value(), dir / "channel-1-display-0.m4a");
  write_bytes(dir / "channel-1-display-0.mp4", "");
  EXPECT_EQ(find_recording_media(session, dir.path()).value(), dir / "channel-1-display-0.mp4");
  write_bytes(dir / "channel-1-display-0.m3u8", "");
  EXPECT_EQ(find_recording_media(session, dir.path()).value(), dir / "channel-1-display-0.m3u8");

  // A name without a dot tries its extensions; a folder counts as the file.
  session.output_filename = "screen";
  std::filesystem::create_directories(dir / "screen.m3u8");
  EXPECT_EQ(find_recording_media(session, dir.path()).value(), dir / "screen.m3u8");
}

// Names from metadata.json never lead out of the recording folder.
TEST(RecordingMedia, NamesThatLeaveTheFolderAreRefused) {
  TempFolder dir;
  // This file really exists beside the recording folder, so "../outside.mp4" is refused for its
  // name. A file that is merely missing would give nullopt and no error.
  write_bytes(dir / "outside.mp4", "");
  auto recording = dir / "recording";
  std::filesystem::create_directories(recording);
  for (const char* name : {"../outside.mp4", "/etc/passwd", "sub/file.mp4", "..", ".", "", "a\\b.mp4"}) {
    RecorderSession session;
    session.output_filename = name;
    auto media = find_recording_media(session, recording);
    ASSERT_FALSE(media) << name;
    EXPECT_EQ(to_string(media.error()), "I/O error at " + recording.string() +
                                            ": the recording's metadata names the file \"" + name +
                                            "\", which is not a plain file name in the recording folder");

    // The first name is acceptable and its file is absent, which is no error, so the failure can
    // come only from the keystrokes name. Both functions must report an equal error.
    RecorderSession events;
    events.mouse_moves_filename = "mousemoves-0.json";
    events.key_strokes_filename = name;
    auto read = read_input_events(recording, events);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), media.error());
  }
}

TEST(RecordingInput, ReadsTheSessionsFiles) {
  TempFolder dir;
  write_bytes(dir / "mousemoves-0.json",
              "[\n{\"processTimeMs\":1.0,\"type\":\"mouseMoved\",\"unixTimeMs\":2.0,\"x\":3.0,\"y\":4.0}\n]");
  write_bytes(dir / "mouseclicks-0.json",
              "[\n{\"button\":\"left\",\"processTimeMs\":5.0,\"type\":\"mouseDown\",\"unixTimeMs\":6.0}\n]");
  RecorderSession session;
  session.mouse_moves_filename = "mousemoves-0.json";
  session.mouse_clicks_filename = "mouseclicks-0.json";
  auto read = read_input_events(dir.path(), session);
  ASSERT_TRUE(read) << to_string(read.error());
  ASSERT_EQ(read->mouse_moves.size(), 1u);
  EXPECT_EQ(read->mouse_moves[0].x, 3);
  ASSERT_EQ(read->mouse_clicks.size(), 1u);
  EXPECT_EQ(read->mouse_clicks[0].button, "left");
  EXPECT_TRUE(read->keystrokes.empty());

  // A named file that does not exist is an empty list; a broken one fails the call.
  session.key_strokes_filename = "keystrokes-0.json";
  EXPECT_TRUE(read_input_events(dir.path(), session));
  write_bytes(dir / "keystrokes-0.json", "[\n{\"type\": }\n]");
  auto broken = read_input_events(dir.path(), session);
  ASSERT_FALSE(broken);
  EXPECT_EQ(to_string(broken.error()),
            "JSON error in " + (dir / "keystrokes-0.json").string() + ": expected value at line 2 column 10");
}

// Builds a project whose one recorder carries the appended ranges and whose one scene has a slice
// for each start and end pair. With no pairs the scene is still there but uses nothing of the
// recording.
ProjectPackage appended_package(const char* appended, std::vector<std::pair<double, double>> slices,
                                const char* recorder_type = "display") {
  ProjectPackage package;
  RecordingMetadata metadata;
  metadata.recorders.push_back(recorder_with("cwAppended", appended));
  metadata.recorders.back().type = recorder_type;
  package.recording_metadata = metadata;
  Scene scene;
  for (auto [start, end] : slices) {
    Slice slice;
    slice.source_start_ms = start;
    slice.source_end_ms = end;
    scene.slices.push_back(slice);
  }
  package.project.scenes.push_back(scene);
  return package;
}

TEST(UnusedAppendedStart, FindsTheUnusedTail) {
  // Each pair is a start and a length, so the second part covers 60000 to 90000. A slice ending at
  // 75000 uses 15000 ms of it and there is no unused tail; with no slices the tail starts at 0.
  // The order of the pairs does not matter, and display and window recorders count but a camera
  // does not.
  const char* parts = "[[0, 60000], [60000, 30000]]";
  EXPECT_EQ(unused_appended_start(appended_package(parts, {{0, 60000}})), 60000);
  EXPECT_EQ(unused_appended_start(appended_package(parts, {{0, 60000.5}})), 60000);
  EXPECT_EQ(unused_appended_start(appended_package(parts, {{0, 75000}})), std::nullopt);
  EXPECT_EQ(unused_appended_start(appended_package(parts, {})), 0);
  EXPECT_EQ(unused_appended_start(appended_package("[[60000, 30000], [0, 60000]]", {{0, 60000}})), 60000);
  EXPECT_EQ(unused_appended_start(appended_package("[]", {{0, 60000}})), std::nullopt);
  EXPECT_EQ(unused_appended_start(appended_package(parts, {{0, 60000}}, "camera")), std::nullopt);
  EXPECT_EQ(unused_appended_start(appended_package(parts, {{0, 60000}}, "window")), 60000);

  // 44 frames at 30 fps measure 1466.67 ms; the session's clock said 1473.31 ms: within a frame,
  // the slice that ends there only touches the appended part.
  const char* fractional = "[[0, 1466.6666666666667], [1466.6666666666667, 1000]]";
  const double frame = 1000.0 / 30;
  EXPECT_EQ(unused_appended_start(appended_package(fractional, {{0, 1473.31}}), frame), 1466.6666666666667);
  // Two frames are about 66.67 ms, more than the one frame of 33.33 ms that is tolerated, so the
  // slice now counts as using the appended part.
  EXPECT_EQ(unused_appended_start(appended_package(fractional, {{0, 1466.6666666666667 + 2 * frame}}), frame),
            std::nullopt);
  EXPECT_EQ(unused_appended_start(appended_package(parts, {{0, 60000.5}}), frame), 60000);

  // A detached audio clip that reaches into the tail keeps it.
  ProjectPackage with_audio = appended_package(parts, {{0, 60000}});
  AudioClip clip;
  // The slice alone would give 60000, as in the first case; the clip from 61000 to 62000 lies
  // inside the second part and changes the answer to nullopt.
  clip.source_start_ms = 61000;
  clip.source_end_ms = 62000;
  EXPECT_TRUE(with_audio.project.scenes[0].set_audio_clips(std::vector<AudioClip>{clip}));
  EXPECT_EQ(unused_appended_start(with_audio), std::nullopt);

  ProjectPackage no_metadata = appended_package(parts, {{0, 60000}});
  no_metadata.recording_metadata.reset();
  EXPECT_EQ(unused_appended_start(no_metadata), std::nullopt);
}

}  // namespace
}  // namespace cw::project
