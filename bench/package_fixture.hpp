// Pieces of the generated packages the compose and export benchmarks share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/store.hpp"
#include "cw/session/project_from_recording.hpp"

namespace cw::bench {

inline void write_bench_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ffmpeg with `args`, quiet and overwriting; the bench stops if it fails.
inline void run_bench_ffmpeg(std::vector<std::string> args) {
  std::vector<std::string> all{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto status = run_status(Command{*media::ffmpeg_path(), all});
  if (!status || !status->success()) std::abort();
}

// One manual 2× zoom over [start_ms, end_ms) and a grey 1080p picture as the
// backdrop, written into the package's assets.
inline void add_zoom_and_picture_backdrop(project::ProjectPackage& made, double start_ms, double end_ms) {
  project::Zoom zoom;
  zoom.id = "zoom";
  zoom.type = "manual";
  zoom.zoom = 2;
  zoom.source_start_ms = start_ms;
  zoom.source_end_ms = end_ms;
  made.project.scenes[0].zooms = {zoom};
  auto& background = made.project.config.styles.background;
  background.type = "image";
  background.image = json::Value("backdrop.jpg");
  image::Image picture{1920, 1080, std::vector<std::uint8_t>(std::size_t{1920} * 1080 * 4, 200)};
  auto jpeg = image::encode_jpeg(picture, 90);
  if (!jpeg) std::abort();
  write_bench_file(made.folder / "assets" / "backdrop.jpg", std::string(jpeg->begin(), jpeg->end()));
}

// The compose bench's package in `dir`/projects: a 21 s 1920 × 1080 30 fps
// screen recording (testsrc2) with a 2× zoom over 5–15 s and a picture
// backdrop. Its screen video is `dir`/recording/channel-1-display-0.mp4
// until the package takes it in. With `microphone`, a 440 Hz tone is its
// microphone track.
inline project::ProjectPackage make_1080p30_package(const std::filesystem::path& dir,
                                                    bool microphone = false) {
  const std::filesystem::path recording = dir / "recording";
  std::filesystem::create_directories(recording);
  const std::filesystem::path screen = recording / "channel-1-display-0.mp4";
  run_bench_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=21", "-c:v", "libx264",
                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", screen.string()});
  if (microphone)
    run_bench_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=21", "-c:a", "aac",
                      (recording / "channel-2-microphone-0.m4a").string()});
  const std::string session = R"({"durationMs": 21000, "processTimeStartMs": 0, "processTimeEndMs": 21000,)"
                              R"( "unixStartMs": 1800000000000, "unixEndMs": 1800000021000)";
  write_bench_file(recording / "metadata.json",
                   R"({"state": "complete", "recorders": [{"id": "display-1", "type": "display",)"
                   R"( "configuration": {"cropRect": [0, 0, 1920, 1080]}, "sessions": [)" +
                       session + R"(, "outputFilename": "channel-1-display-0.mp4"}]})" +
                       (microphone ? R"(, {"id": "mic-1", "type": "microphone", "sessions": [)" + session +
                                         R"(, "outputFilename": "channel-2-microphone-0.m4a"}]})"
                                   : std::string()) +
                       R"(], "sessions": [)" + session + "}]}");
  session::RecordingProjectOptions options;
  options.name = "Bench";
  options.projects_dir = dir / "projects";
  auto made = session::create_project_from_recording(recording, options);
  if (!made) std::abort();
  add_zoom_and_picture_backdrop(*made, 5000, 15000);
  if (!project::save_project(*made)) std::abort();
  return std::move(*made);
}

}  // namespace cw::bench
