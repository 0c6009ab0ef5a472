// The one-minute 1080p30 package the export benchmarks export: the screen
// (testsrc2) over a picture backdrop with its shadow, one zoom, mouse moves
// for the cursor, a camera clip and a microphone tone.
#pragma once

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/store.hpp"
#include "cw/session/project_from_recording.hpp"
#include "package_fixture.hpp"

namespace cw::bench {

// Builds a synthetic recording folder from generated media and hand-written JSON, has the session
// code turn it into a project, then edits and saves that project. One duration drives the clips,
// the mouse log and the session times, so they cover the same span. If the project cannot be
// created or saved the process aborts, so a returned folder is one that was saved.
inline constexpr int kExportSeconds = 60;

// Makes the recording and its project under `dir`; the package's folder.
inline std::filesystem::path make_export_package(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const int seconds = kExportSeconds;
  // `more` lands just before the closing brace, so it must be empty or begin with a comma. For 60
  // s, durationMs is 60000 and unixEndMs is 1800000060000.
  auto session_json = [&](std::string_view more) {
    return fmt::format(
        R"({{"durationMs": {0}, "processTimeStartMs": 0, "processTimeEndMs": {0}, "unixStartMs": 1800000000000,)"
        R"( "unixEndMs": {1}{2}}})",
        seconds * 1000, 1800000000000 + seconds * 1000, more);
  };
  fs::path recording = dir / "recording";
  fs::create_directories(recording);
  // ffmpeg's generated sources run on without end unless given a duration.
  const std::string d = std::to_string(seconds);
  run_bench_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + d, "-c:v", "libx264",
                    "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    (recording / "channel-1-display-0.mp4").string()});
  run_bench_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=480x480:rate=30:duration=" + d, "-c:v", "libx264",
                    "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    (recording / "channel-4-camera-0.mp4").string()});
  run_bench_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:a", "aac",
                    (recording / "channel-2-microphone-0.m4a").string()});
  std::string moves = "[";
  // Ten moves a second, 600 in all, the last at 59900 ms and so inside the session. The remainders
  // keep x in 200 to 1699 and y in 200 to 899, within the 1920 × 1080 crop; i = 50 gives x 550, y
  // 650.
  for (int i = 0; i < seconds * 10; ++i)
    moves += fmt::format(
        R"({}{{"activeModifiers":[],"cursorId":"arrow","processTimeMs":{},"type":"mouseMoved",)"
        R"("unixTimeMs":{},"x":{},"y":{}}})",
        i ? "," : "", i * 100, 1800000000000 + i * 100, 200 + (i * 37) % 1500, 200 + (i * 23) % 700);
  write_bench_file(recording / "mousemoves-0.json", moves + "]");
  // The file names here must match those written above.
  write_bench_file(
      recording / "metadata.json",
      R"({"state": "complete", "recorders": [)"
      R"({"id": "display-1", "type": "display", "configuration": {"cropRect": [0, 0, 1920, 1080]}, "sessions": [)" +
          session_json(R"(, "outputFilename": "channel-1-display-0.mp4")") +
          R"(]}, {"id": "input-1", "type": "input", "sessions": [)" +
          session_json(R"(, "mouseMovesFilename": "mousemoves-0.json")") +
          R"(]}, {"id": "mic-1", "type": "microphone", "sessions": [)" +
          session_json(R"(, "outputFilename": "channel-2-microphone-0.m4a")") +
          R"(]}, {"id": "camera-1", "type": "camera", "sessions": [)" +
          session_json(R"(, "outputFilename": "channel-4-camera-0.mp4")") + R"(]}], "sessions": [)" +
          session_json("") + "]}");
  session::RecordingProjectOptions project_options;
  project_options.name = "Bench";
  // Kept under `dir`, so removing that folder removes the project too.
  project_options.projects_dir = dir / "projects";
  auto made = session::create_project_from_recording(recording, project_options);
  if (!made) std::abort();
  // Must precede the save: callers receive only the folder and open the package from disk.
  add_zoom_and_picture_backdrop(*made, 20000, 30000);
  if (!project::save_project(*made)) std::abort();
  return made->folder;
}

}  // namespace cw::bench
