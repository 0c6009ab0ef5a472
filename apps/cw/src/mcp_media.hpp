// The screen recordings and exports of `cw mcp`, through the program's own
// recorder and export job.
//
// A recording is made as the program's recording screen makes one: the
// recorder writes a recording folder into the recordings folder, and
// finishing it makes that folder a project package in the projects folder
// (automatic zooms on, chapters at the markers). An export is the export
// job as the export window starts it, with the details composed from the
// project (the server asks no assistant for them).
//
// The server's exports render in a child process, the tool itself run with
// `export` (commands.hpp): what rendering loads and fills (the software
// renderer's libraries, tens of megabytes of code, its caches, the frame
// buffers' memory) goes with that process, instead of staying with a server
// that runs for hours. The child is asked to stop with SIGTERM, on which it
// cancels its job and removes the job's files before it ends.
//
// Threads: the recorder's calls block their caller and are made by one
// thread at a time; an export waits for its job (or its child) on the
// caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cw/project/geometry.hpp"
#include "mcp_tools.hpp"

namespace cw::recording {
class Recorder;
}

namespace cw::tool::mcp {

// The recorder's version, as the program writes its own.
inline constexpr std::string_view mcp_recorder_version = "clipwright-mcp-0.1.70";

struct RecordRequest {
  std::optional<std::uint32_t> display;   // none: the primary display
  std::optional<project::Rect> area;      // desktop points on that display; none: the whole display
  std::optional<std::string> microphone;  // device name or "default"; none: no microphone
  bool system_audio = false;
  double fps = 30;
};

class ScreenRecording {
 public:
  // Starts recording into a new folder of `recordings_folder`.
  static std::expected<ScreenRecording, std::string> start(const RecordRequest& request,
                                                           const std::filesystem::path& recordings_folder);
  ScreenRecording(ScreenRecording&&) noexcept;
  ScreenRecording& operator=(ScreenRecording&&) noexcept;
  ~ScreenRecording();

  [[nodiscard]] double recorded_ms() const;
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  // A part of the recording failed (the recorder's text), or none.
  [[nodiscard]] std::optional<std::string> failure() const;
  // Stops and makes the recording a package in `projects_folder`; the
  // package's folder. On failure the recording folder is kept and named.
  std::expected<std::filesystem::path, std::string> finish(const std::filesystem::path& projects_folder);

 private:
  ScreenRecording(std::unique_ptr<recording::Recorder> recorder, std::filesystem::path folder);
  std::unique_ptr<recording::Recorder> recorder_;
  std::filesystem::path folder_;
};

// A video file (mp4, mov or m4v, and one ffmpeg reads as a video) made a
// project as the program's own import makes one: its channels written into
// a new recording folder of `recordings_folder`, which then becomes a
// package in `projects_folder`. The package's folder, or why not.
std::expected<std::filesystem::path, std::string> import_video_project(
    const std::filesystem::path& video, const std::filesystem::path& recordings_folder,
    const std::filesystem::path& projects_folder, const CallControl& control);

struct ExportRequest {
  std::filesystem::path project_folder;
  std::filesystem::path output;  // empty: the export window's default name in `projects_folder`
  std::filesystem::path projects_folder;
  bool gif = false;
  double frame_rate = 30;
  std::uint32_t height = 1080;
  std::uint8_t compression = 1;  // the export window's "Social Media"
  bool include_audio = true;
  // The tool the export runs in (its `export` command); empty: this
  // program, which must then be that tool.
  std::filesystem::path program;
  // run_export: told of the hidden file the job writes, once it is claimed
  // (ExportSettings::temporary_claimed); may be empty.
  std::function<void(const std::filesystem::path&)> temporary_claimed = {};
};

struct ExportedVideo {
  std::filesystem::path path;
  std::uint64_t frames = 0;
};

// Runs the export job in this process and waits for it; progress goes to
// `control`, and its stop cancels the job ("cancelled"). The project's
// name names the default output. Errors are the job's text. What `cw export` runs.
std::expected<ExportedVideo, std::string> run_export(const ExportRequest& request,
                                                     const CallControl& control);

// The same in a child process, `request.program export …`: progress and
// stop as run_export's, the child's failure text as the error. A child
// that ends without finishing, however it ends, leaves nothing of its own:
// the hidden file it named (`temporary <name>` in its progress output) is
// removed here, since a killed child cannot remove it itself, and a video
// it had already put in place keeps no text file of the video it replaced.
// A child stopped by a signal this call did not send is answered as
// stopped from outside, not as cancelled.
std::expected<ExportedVideo, std::string> export_video(const ExportRequest& request,
                                                       std::string_view project_name,
                                                       const CallControl& control);

}  // namespace cw::tool::mcp
