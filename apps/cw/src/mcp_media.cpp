#include "mcp_media.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "child_text.hpp"
#include "cw/core/channel.hpp"
#include "cw/core/dates.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/details.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/export/export_job.hpp"
#include "cw/export/export_start.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/platform/displays.hpp"
#include "cw/platform/windows.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/capture/recorder.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/session/media_check.hpp"
#include "cw/session/project_from_recording.hpp"
#include "stop_signals.hpp"

namespace cw::tool::mcp {

namespace fs = std::filesystem;

namespace {

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  const std::size_t n = std::strftime(when, sizeof when, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(when, n);
}

// "Display 2026-12-30 08.15.02", as the recording screen names its folders.
std::string recording_folder_name(bool area) {
  return std::string(area ? "Area" : "Display") + " " + local_stamp();
}

constexpr double import_quality = 0.85;

// A new folder of its own in `parent`: "<base>", else "<base> 2", …; never
// one that is there already.
std::expected<fs::path, std::string> claim_new_folder(const fs::path& parent, const std::string& base) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  for (int n = 1; n < 1000; ++n) {
    fs::path folder = parent / (n == 1 ? base : base + " " + std::to_string(n));
    if (::mkdir(folder.c_str(), 0755) == 0) return folder;
    if (errno != EEXIST)
      return std::unexpected("cannot make " + folder.string() + ": " + std::strerror(errno));
  }
  return std::unexpected("no free folder name for " + (parent / base).string());
}

double unix_ms_now() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ScreenRecording::ScreenRecording(std::unique_ptr<recording::Recorder> recorder, fs::path folder)
    : recorder_(std::move(recorder)), folder_(std::move(folder)) {}
ScreenRecording::ScreenRecording(ScreenRecording&&) noexcept = default;
ScreenRecording& ScreenRecording::operator=(ScreenRecording&&) noexcept = default;
ScreenRecording::~ScreenRecording() = default;

std::expected<ScreenRecording, std::string> ScreenRecording::start(const RecordRequest& request,
                                                                   const fs::path& recordings_folder) {
  const std::vector<platform::DisplayInfo> displays = platform::list_displays();
  const platform::DisplayInfo* display = nullptr;
  for (const auto& d : displays)
    if (request.display ? d.id == *request.display : d.is_primary) display = &d;
  if (display == nullptr && !request.display && !displays.empty()) display = &displays.front();
  if (display == nullptr) {
    if (request.display) return std::unexpected("there is no display " + std::to_string(*request.display));
    return std::unexpected(std::string("no display to record (is DISPLAY set?)"));
  }
  recording::RecorderOptions o;
  o.output_dir = recordings_folder / recording_folder_name(request.area.has_value());
  o.version = std::string(mcp_recorder_version);
  o.microphone = request.microphone;
  o.system_audio = request.system_audio;
  o.fps = static_cast<std::uint32_t>(std::clamp(request.fps, 1.0, 60.0));
  o.track_input = true;
  o.capture_keystrokes = true;
  platform::collect_process_windows(static_cast<std::uint32_t>(::getpid()), o.excluded_window_ids);
  if (request.area)
    o.target = recording::CaptureTarget::Area{display->id, *request.area};
  else
    o.target = recording::CaptureTarget::Display{display->id};
  fs::path folder = o.output_dir;
  auto started = recording::Recorder::start(std::move(o));
  if (!started) return std::unexpected("starting the recorder: " + started.error().to_string());
  return ScreenRecording(std::make_unique<recording::Recorder>(std::move(*started)), std::move(folder));
}

double ScreenRecording::recorded_ms() const {
  return recorder_ ? recorder_->recorded_ms(unix_ms_now()) : 0;
}

std::optional<std::string> ScreenRecording::failure() const {
  if (!recorder_) return std::nullopt;
  const recording::RecorderState state = recorder_->state();
  if (state.kind == recording::RecorderState::Kind::Failed) return state.message;
  return std::nullopt;
}

std::expected<fs::path, std::string> ScreenRecording::finish(const fs::path& projects_folder) {
  if (!recorder_) return std::unexpected(std::string("the recording has already ended"));
  const std::string kept = "; the recording is kept in " + folder_.string();
  session::RecordingProjectOptions options;
  options.markers_ms = recorder_->markers();
  auto finished = recorder_->finish();
  recorder_.reset();
  if (!finished)
    return std::unexpected("finishing the recording failed: " + finished.error().to_string() + kept);
  options.name = folder_.filename().string();
  options.projects_dir = projects_folder;
  options.auto_zoom = true;
  auto package = session::create_project_from_recording(folder_, options);
  if (!package) return std::unexpected("could not create the project: " + package.error().to_string() + kept);
  return package->folder;
}

std::expected<fs::path, std::string> import_video_project(const fs::path& video,
                                                          const fs::path& recordings_folder,
                                                          const fs::path& projects_folder,
                                                          const CallControl& control) {
  // The kind is checked twice, as the program's import does: by the name,
  // then by what ffprobe reads in the file.
  if (!recording::is_video_file(video))
    return std::unexpected(video.string() + " is not a video file (an existing .mp4, .mov or .m4v file)");
  if (auto fit = session::check_media_file(video, session::MediaUse::Video); !fit)
    return std::unexpected(std::move(fit.error()));
  auto probe = recording::probe_video(video);
  if (!probe) return std::unexpected(probe.error().to_string());
  const auto& ffmpeg = media::ffmpeg_path();
  if (!ffmpeg) return std::unexpected(std::string("ffmpeg was not found"));
  const std::string stem = unicode::to_valid_utf8(video.stem().native());
  auto folder = claim_new_folder(recordings_folder, "Imported " + stem + " " + local_stamp());
  if (!folder) return std::unexpected(folder.error());
  auto fail = [&](std::string why) -> std::expected<fs::path, std::string> {
    (void)remove_tree(*folder);
    return std::unexpected(std::move(why));
  };
  Command command(*ffmpeg, recording::import_video_channels(video, *probe, import_quality));
  command.working_dir = *folder;
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Pipe;
  auto child = Process::start(command);
  if (!child) return fail("cannot start ffmpeg: " + child.error().to_string());
  // The conversion is stopped with the call.
  std::stop_callback stop(control.stop, [&] { child->kill(); });
  auto status = child->wait();
  if (control.stop.stop_requested()) return fail("cancelled");
  if (!status || !status->success())
    return fail("ffmpeg could not convert the video: " + recording::ffmpeg_reason(child->stderr_bytes()));
  if (auto produced = recording::check_produced_segments(*folder / "channel-1-display-0.m3u8"); !produced)
    return fail(produced.error().to_string());
  auto written = recording::write_metadata_files(
      recording::imported_video_manifest(*probe, mcp_recorder_version, import_quality), *folder, "complete");
  if (!written) return fail(written.error().to_string());
  session::RecordingProjectOptions options;
  options.name = stem;
  options.projects_dir = projects_folder;
  options.device_frame = probe->width * 1.6 <= probe->height;
  auto package = session::create_project_from_recording(*folder, options, Progress(control.stop));
  if (!package) return fail("could not create the project: " + package.error().to_string());
  return package->folder;
}

namespace {

fs::path output_of(const ExportRequest& request, std::string_view project_name) {
  if (!request.output.empty()) return request.output;
  return exporter::export_output_path(request.project_folder, project_name,
                                      request.gif ? exporter::ExportFormat::Gif : exporter::ExportFormat::Mp4,
                                      media::VideoCodec::H264, request.projects_folder);
}

// The frames done and in all of a child's "progress <done> <total>" line.
std::optional<std::pair<double, double>> progress_numbers(std::string_view line) {
  if (!line.starts_with("progress ")) return std::nullopt;
  line.remove_prefix(9);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto done = media::parse_decimal(line.substr(0, space));
  const auto total = media::parse_decimal(line.substr(space + 1));
  if (!done || !total) return std::nullopt;
  return std::pair{*done, *total};
}

// The hidden file beside `output` that a child's "temporary <name>" line
// names: only a name of the job's temporaries with the output's extension,
// so no line makes this process remove anything else.
std::optional<fs::path> temporary_named(std::string_view line, const fs::path& output) {
  constexpr std::string_view tag = "temporary ";
  if (!line.starts_with(tag)) return std::nullopt;
  line.remove_prefix(tag.size());
  const std::string extension = output.extension().string();
  if (!line.ends_with(extension) || !is_temporary_file_name(line.substr(0, line.size() - extension.size())))
    return std::nullopt;
  return output.parent_path() / std::string(line);
}

// Which file is at `path` (its link, not followed), to tell a file
// replaced from the one that was there; none when nothing is.
std::optional<std::pair<dev_t, ino_t>> file_identity(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// The video and the text files the job writes beside it, as they were
// before a child started.
struct OutputFiles {
  fs::path video;
  std::optional<std::pair<dev_t, ino_t>> video_was;
  std::pair<fs::path, std::optional<std::pair<dev_t, ino_t>>> texts[2];

  explicit OutputFiles(fs::path output) : video(std::move(output)), video_was(file_identity(video)) {
    texts[0].first = media::details_file_path(video);
    texts[1].first = media::chapters_file_path(video);
    for (auto& [path, was] : texts) was = file_identity(path);
  }

  // What a child that ended without finishing left goes: its hidden file,
  // and, when it had already put its video in place, the text files it
  // did not write again, which describe the video replaced. Gives what the
  // agent must know of the video then, or nothing.
  std::string remove_unfinished(const std::optional<fs::path>& temporary) const {
    if (!temporary) return {};
    if (::unlink(temporary->c_str()) == 0) {
      log::info("export: removed {}, left by the stopped export", temporary->string());
      return {};
    }
    // Gone: either the job removed it or renamed it onto the video.
    if (errno != ENOENT || file_identity(video) == video_was) return {};
    for (const auto& [path, was] : texts)
      if (was && file_identity(path) == was) (void)::unlink(path.c_str());
    return "; the video was written to " + video.string() + ", but not all the files beside it";
  }
};

// Why a child that did not finish ended, as the agent reads it. A stop
// signal (or SIGKILL, which none can catch) came from outside: this call
// sends only SIGTERM, and only when it is cancelled.
std::string unfinished_reason(const ExitStatus& status, std::string_view error_output) {
  if (status.kind == ExitStatus::Kind::Signaled &&
      (is_stop_signal(status.value) || status.value == SIGKILL)) {
    const char* name = ::sigabbrev_np(status.value);
    return std::string("the export was stopped from outside (") +
           (name != nullptr ? "SIG" + std::string(name) : status.to_string()) + ")";
  }
  std::string why = last_line(error_output);
  if (why.empty()) why = "the export ended with " + status.to_string();
  return why;
}

}  // namespace

std::expected<ExportedVideo, std::string> export_video(const ExportRequest& request,
                                                       std::string_view project_name,
                                                       const CallControl& control) {
  if (control.stop.stop_requested()) return std::unexpected(std::string(exporter::cancelled_text));
  // This very program, even when its file has been replaced since it started.
  const fs::path program = request.program.empty() ? fs::path("/proc/self/exe") : request.program;
  const fs::path output = output_of(request, project_name);
  // The child runs in this process's folder, so a relative output is the same file for both.
  std::error_code ec;
  const OutputFiles before(fs::absolute(output, ec));
  std::optional<fs::path> temporary;
  Command command(program, {"export", request.project_folder.string(), "--out", output.string(), "--height",
                            std::to_string(request.height), "--frame-rate", media::shortest_decimal(request.frame_rate),
                            "--compression", std::to_string(request.compression), "--progress"});
  if (request.gif) command.arg("--gif");
  if (!request.include_audio) command.arg("--no-audio");
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  // The child's log joins the server's.
  command.stderr_lines = [](std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  };
  auto child = Process::start(command);
  if (!child) return std::unexpected("cannot start the export: " + child.error().to_string());

  ExportedVideo video;
  {
    // The child cancels its job on SIGTERM and removes the job's files; the
    // callback is gone before the child is reaped, so its pid is still its.
    std::stop_callback cancel(control.stop, [pid = child->pid()] { (void)::kill(pid, SIGTERM); });
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(child->stdout_fd(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line = std::string_view(pending).substr(start, end - start);
        if (const auto p = progress_numbers(line)) {
          video.frames = static_cast<std::uint64_t>(p->first);
          if (control.progress) control.progress(p->first, p->second, "Rendering the video");
        } else if (auto named = temporary_named(line, before.video)) {
          temporary = std::move(named);
        }
      }
      pending.erase(0, start);
    }
  }
  auto status = child->wait();
  if (!status || !status->success()) {
    const std::string written = before.remove_unfinished(temporary);
    if (control.stop.stop_requested())
      return std::unexpected(std::string(exporter::cancelled_text) + written);
    if (!status) return std::unexpected("waiting for the export: " + status.error().to_string() + written);
    return std::unexpected(unfinished_reason(*status, child->stderr_bytes()) + written);
  }
  if (control.stop.stop_requested()) return std::unexpected(std::string(exporter::cancelled_text));
  // The path it wrote, as the job names it (its last line of output says
  // the same, but a file name may hold a line feed).
  video.path = ec ? output : before.video;
  return video;
}

std::expected<ExportedVideo, std::string> run_export(const ExportRequest& request,
                                                     const CallControl& control) {
  exporter::ExportSettings settings;
  settings.project_folder = request.project_folder;
  const exporter::ExportFormat format =
      request.gif ? exporter::ExportFormat::Gif : exporter::ExportFormat::Mp4;
  settings.codec = exporter::job_codec(format, media::VideoCodec::H264);
  settings.frame_rate = request.frame_rate;
  settings.height = request.height;
  settings.quality = exporter::compression_quality(request.compression);
  settings.include_audio = request.include_audio;
  settings.temporary_claimed = request.temporary_claimed;
  {
    // The default output and the details come from the project itself, as
    // without an assistant.
    auto package = project::load_project_folder(request.project_folder);
    if (!package) return std::unexpected(project::to_string(package.error()));
    settings.output_path = output_of(request, package->project.name);
    const engine::Timeline timeline(
        package->project.scenes.empty()
            ? std::span<const project::Slice>{}
            : std::span<const project::Slice>(package->project.scenes.front().slices));
    media::ExportSource source{package->project, timeline};
    source.project_folder = request.project_folder;
    settings.details_input = media::export_details_input(source);
  }
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  (void)details_tx.send(engine::compose_video_details(settings.details_input));
  exporter::ExportJob job = exporter::ExportJob::start(std::move(settings), std::move(details_rx));

  ExportedVideo video;
  auto last_report = std::chrono::steady_clock::time_point{};
  for (;;) {
    if (control.stop.stop_requested()) job.cancel();
    auto got = job.messages().recv_for(std::chrono::milliseconds(100));
    if (auto* error = std::get_if<RecvError>(&got)) {
      if (*error == RecvError::Timeout) continue;
      return std::unexpected(std::string("the export job ended without a result"));
    }
    exporter::ExportMsg& msg = std::get<exporter::ExportMsg>(got);
    if (auto* p = std::get_if<exporter::ExportMsg::Progress>(&msg.value)) {
      video.frames = p->frames_done;
      const auto now = std::chrono::steady_clock::now();
      if (control.progress &&
          (now - last_report >= std::chrono::milliseconds(200) || p->frames_done == p->frames_total)) {
        last_report = now;
        control.progress(static_cast<double>(p->frames_done), static_cast<double>(p->frames_total),
                         "Rendering the video");
      }
    } else if (auto* f = std::get_if<exporter::ExportMsg::Finished>(&msg.value)) {
      if (!f->result) return std::unexpected(f->result.error());
      video.path = *f->result;
      return video;
    }
  }
}

}  // namespace cw::tool::mcp
