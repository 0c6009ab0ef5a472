#include "shell/import_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <limits>

#include <spdlog/spdlog.h>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/platform/app_folders.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/recording/metadata.hpp"
#include "cw/session/media_check.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/session/templates.hpp"
#include "shell/child_lines.hpp"
#include "shell/cut_short.hpp"
#include "shell/template_tool.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<fs::path, JobError>;

constexpr std::uint64_t loom_total = 1000;
constexpr std::uint64_t loom_download_share = 500;
constexpr double import_quality = 0.85;
constexpr std::size_t max_name_bytes = 255;

constexpr std::string_view downloads_off =
    "The owner of this Loom video turned downloads off. In Loom, turn on \u201cAllow downloads\u201d for it "
    "(or "
    "ask its owner to), then import it again.";
constexpr std::string_view unsupported_format =
    "Loom offers this video only in a format Clipwright cannot download. Download it from Loom and drop the "
    "file here instead.";

JobError import_cancelled() {
  return JobError::project(project::ProjectError::Cancelled{});
}

JobError rec(recording::RecordingError e) {
  return JobError::recording(std::move(e));
}

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return text;
}

std::uint64_t truncated(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::expected<fs::path, JobError> recordings_dir(const ImportServices& services) {
  if (!services.recordings_dir.empty()) return services.recordings_dir;
  auto folder = platform::recordings_folder();
  if (!folder) return std::unexpected(JobError::failed(folder.error().to_string()));
  return *folder;
}

fs::path projects_dir(const ImportServices& services) {
  return services.projects_dir.empty() ? session::projects_dir() : services.projects_dir;
}

// Marks a recording folder as this job's while it converts into it.
constexpr const char* claim_file_name = ".cw-import";

// Claims `folder` for this job: made new, or an empty one taken over by
// removing and making it again. A folder with anything in it is someone
// else's. Two jobs may both get through mkdir (one taking over the other's
// still empty folder), so each then puts its mark into the folder it holds
// open: only the one whose folder is still at the path wins.
std::expected<void, JobError> claim_folder(const fs::path& folder) {
  auto taken = [&] { return std::unexpected(rec(recording::RecordingError::output_exists(folder))); };
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(rec(recording_io_error(folder, ec)));
  if (::mkdir(folder.c_str(), 0755) != 0) {
    if (errno != EEXIST) return std::unexpected(rec(recording::RecordingError::io(folder, errno)));
    if (entry_kind(folder, Links::NoFollow) != EntryKind::Folder || ::rmdir(folder.c_str()) != 0 ||
        ::mkdir(folder.c_str(), 0755) != 0)
      return taken();
  }
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return taken();
  UniqueFd mark(
      ::openat(dir.get(), claim_file_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!mark) return taken();
  struct stat held {
  }, at_path{};
  if (::fstat(dir.get(), &held) != 0 || ::lstat(folder.c_str(), &at_path) != 0 ||
      held.st_ino != at_path.st_ino || held.st_dev != at_path.st_dev) {
    ::unlinkat(dir.get(), claim_file_name, 0);
    return taken();
  }
  return {};
}

// The Loom download folder: "Loom download <stamp>", else "… 2", "… 3": a
// folder of that name that is already there is never touched.
std::expected<fs::path, JobError> claim_download_folder(const fs::path& recordings,
                                                        const std::string& stamp) {
  std::error_code ec;
  fs::create_directories(recordings, ec);
  const std::string base = "Loom download " + stamp;
  for (int n = 1; n < 1000; ++n) {
    fs::path folder = recordings / (n == 1 ? base : base + " " + std::to_string(n));
    if (::mkdir(folder.c_str(), 0755) == 0) return folder;
    if (errno != EEXIST) return std::unexpected(rec(recording::RecordingError::io(folder, errno)));
  }
  return std::unexpected(rec(recording::RecordingError::output_exists(recordings / base)));
}

// The ms of an ffmpeg progress line, held at the duration when it is a
// number; none for any other line.
std::optional<double> progress_ms(std::string_view line, double duration_ms) {
  if (!line.starts_with("out_time_us=") && !line.starts_with("out_time_ms=")) return std::nullopt;
  auto rest = unicode::trim_white_space(line.substr(12));
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size() || std::isnan(value)) return std::nullopt;
  double ms = value / 1000;
  if (!std::isnan(duration_ms)) ms = std::min(ms, duration_ms);
  return ms;
}

enum class Route { Video, Loom };

// The packets' length of the source, measured on a thread of its own: it
// reads the whole file, so it runs beside the conversion instead of before it.
class HeldLength {
 public:
  explicit HeldLength(const fs::path& video) {
    std::promise<recording::Result<double>> promise;
    future_ = promise.get_future();
    auto measure = [video, promise = std::move(promise)]() mutable {
      try {
        promise.set_value(recording::measure_video_ms(video));
      } catch (...) {
        promise.set_value(std::unexpected(recording::RecordingError::capture(current_exception_text())));
      }
    };
    auto thread = start_thread("import-measure", std::move(measure));
    if (thread)
      thread_ = std::move(*thread);
    else
      result_ = recording::measure_video_ms(video);
  }
  // The measure when it has ended, without waiting.
  const recording::Result<double>* ready() {
    if (!result_ && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      result_ = future_.get();
    return result_ ? &*result_ : nullptr;
  }
  const recording::Result<double>& wait() {
    if (!result_) result_ = future_.get();
    return *result_;
  }

 private:
  std::future<recording::Result<double>> future_;
  std::optional<recording::Result<double>> result_;
  std::jthread thread_;
};

// Writes the video's channels and metadata into the claimed folder R. The
// header's length in `probe` is bounded by the packets' once `held` has it.
std::expected<void, JobError> convert(const fs::path& video, recording::VideoProbe probe, HeldLength& held,
                                      const fs::path& folder, Route route, const Progress& progress) {
  auto bound = [&](const recording::Result<double>& ms) {
    if (ms) probe.duration_ms = std::min(probe.duration_ms, *ms);
  };
  const auto& ffmpeg = media::ffmpeg_path();
  if (!ffmpeg) return std::unexpected(rec(recording::RecordingError::ffmpeg_not_found()));
  std::error_code ec;
  const fs::path absolute = fs::absolute(video, ec);
  Command command(*ffmpeg, recording::import_video_channels(ec ? video : absolute, probe, import_quality));
  command.working_dir = folder;
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto child = Process::start(command);
  if (!child) return std::unexpected(rec(recording::RecordingError::io(video, child.error())));
  auto on_line = [&](std::string_view line) {
    if (const auto* ms = held.ready()) bound(*ms);
    const double span = std::max(probe.duration_ms, 1.0);
    auto ms = progress_ms(line, probe.duration_ms);
    if (!ms) return;
    if (route == Route::Loom)
      progress.report(loom_download_share + truncated(500.0 * *ms / span), loom_total);
    else
      progress.report(truncated(*ms), std::max<std::uint64_t>(truncated(probe.duration_ms), 1));
  };
  if (read_child_lines(*child, progress, on_line) == LinesEnd::Cancelled)
    return std::unexpected(import_cancelled());
  auto status = child->wait();
  // The source's own faults (no frames) come before what ffmpeg made of it.
  const auto& measured = held.wait();
  if (!measured) return std::unexpected(rec(measured.error()));
  bound(measured);
  if (!status) return std::unexpected(rec(recording::RecordingError::io(video, status.error())));
  if (!status->success())
    return std::unexpected(rec(recording::RecordingError::capture(
        "ffmpeg could not convert the video: " + recording::ffmpeg_reason(child->stderr_bytes()))));
  // The conversion can end before the measure does: its last report then
  // still named the header's length, so the job ends on the packets' one.
  if (route != Route::Loom) {
    const std::uint64_t total = std::max<std::uint64_t>(truncated(probe.duration_ms), 1);
    progress.report(total, total);
  }
  // The source's packets were measured already: what ffmpeg wrote is
  // checked from its segments, without a probe after the run.
  auto produced = recording::check_produced_segments(folder / "channel-1-display-0.m3u8");
  if (!produced) return std::unexpected(rec(produced.error()));
  auto written = recording::write_metadata_files(
      recording::imported_video_manifest(probe, import_recorder_version, import_quality), folder, "complete");
  if (!written) return std::unexpected(rec(written.error()));
  // Full now: no other job can take it over any more.
  fs::remove(folder / claim_file_name, ec);
  return {};
}

// Route C: the video file becomes a recording folder, then a project.
Outcome import_video(const fs::path& video, Route route, const ImportServices& services,
                     const Progress& progress) {
  // The user's file is checked as every file brought in is; a download is ours.
  if (route == Route::Video)
    if (auto fit = session::check_media_file(video, session::MediaUse::Video); !fit)
      return std::unexpected(JobError::failed(std::move(fit.error())));
  auto probe = recording::probe_video_header(video);
  if (!probe) return std::unexpected(rec(probe.error()));
  HeldLength held(video);
  if (route == Route::Video)
    progress.report(progress.done(), std::max<std::uint64_t>(truncated(probe->duration_ms), 1));
  const std::string stem =
      video.has_filename() ? unicode::to_valid_utf8(video.stem().native()) : std::string("Video");
  auto recordings = recordings_dir(services);
  if (!recordings) return std::unexpected(recordings.error());
  const fs::path folder = *recordings / import_folder_name(stem, local_stamp());
  if (auto claimed = claim_folder(folder); !claimed) return std::unexpected(claimed.error());
  if (auto converted = convert(video, *probe, held, folder, route, progress); !converted) {
    (void)remove_tree(folder);
    return std::unexpected(converted.error());
  }
  session::RecordingProjectOptions options;
  options.name = stem;
  options.projects_dir = projects_dir(services);
  options.device_frame = probe->width * 1.6 <= probe->height;
  // Its own reports (a copy across file systems) would replace the job's counts.
  auto package = session::create_project_from_recording(folder, options, Progress(progress.stop_token()));
  if (!package) return std::unexpected(JobError::session(std::move(package.error())));
  session::spawn_preview_writer(package->folder);
  return package->folder;
}

// Route B after the link was read: download into a claimed folder, import.
Outcome download_and_import(const fs::path& download_folder, std::string_view id,
                            const recording::LoomVideo& video, const recording::LoomSource& source,
                            const ImportServices& services, const Progress& progress) {
  const std::string name = recording::loom_file_name(video.name);
  const fs::path file = download_folder / (name + ".mp4");
  const fs::path part = download_folder / (name + ".mp4.part");
  Progress download(progress.stop_token(), [&](std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    progress.report(std::min(truncated(500.0 * fraction), loom_download_share), loom_total);
  });
  recording::Result<void> fetched;
  switch (source.kind) {
    case recording::LoomSourceKind::Mp4:
      fetched = recording::download_loom_file(source.url, part, download, services.loom);
      break;
    case recording::LoomSourceKind::M3u8:
      fetched = recording::download_loom_hls(source.url, part, download, services.loom);
      break;
    case recording::LoomSourceKind::Mpd:
      return std::unexpected(rec(recording::RecordingError::capture(std::string(unsupported_format))));
  }
  (void)id;
  if (!fetched) {
    std::error_code ec;
    fs::remove(part, ec);
    return std::unexpected(rec(fetched.error()));
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) return std::unexpected(rec(recording_io_error(file, ec)));
  progress.report(loom_download_share, loom_total);
  return import_video(file, Route::Loom, services, progress);
}

Outcome import_loom(const std::string& link, const ImportServices& services, const Progress& progress) {
  progress.report(progress.done(), loom_total);
  auto recordings = recordings_dir(services);
  if (!recordings) return std::unexpected(recordings.error());
  const std::string stamp = local_stamp();
  auto id = recording::parse_loom_link(link, services.loom);
  if (!id) return std::unexpected(JobError::failed("not a Loom link: " + link));
  auto result = [&]() -> Outcome {
    auto video = recording::fetch_loom_video(*id, progress, services.loom);
    if (video.downloadable == false)
      return std::unexpected(rec(recording::RecordingError::capture(std::string(downloads_off))));
    auto source = recording::fetch_loom_source(*id, progress, services.loom);
    if (!source) return std::unexpected(rec(source.error()));
    auto folder = claim_download_folder(*recordings, stamp);
    if (!folder) return std::unexpected(folder.error());
    auto imported = download_and_import(*folder, *id, video, *source, services, progress);
    // Ours alone (claimed above): the download goes with it.
    (void)remove_tree(*folder);
    return imported;
  }();
  if (!result && progress.cancelled()) return std::unexpected(import_cancelled());
  return result;
}

Outcome import_template_file(std::string_view path, const ImportServices& services,
                             const Progress& progress) {
  auto made =
      session::create_project_from_template(fs::path(std::string(path)), projects_dir(services), progress);
  if (!made) return std::unexpected(JobError::failed(made.error().to_string()));
  return *made;
}

Outcome import_as_package(const fs::path& source, const ImportServices& services, const Progress& progress) {
  auto folder = session::import_package(source, projects_dir(services), progress);
  if (!folder) {
    // Only a folder can lack a recording; anything else gets the store's text.
    const project::ProjectError* cause = folder.error().project_cause();
    const auto* not_package =
        cause != nullptr ? cause->get_if<project::ProjectError::NotAPackage>() : nullptr;
    std::error_code ec;
    if (not_package != nullptr && fs::is_directory(source, ec))
      return std::unexpected(JobError::not_a_package(not_package->path));
    return std::unexpected(JobError::session(std::move(folder.error())));
  }
  return *folder;
}

// A recording folder (one a crash cut short, say) made into a project, as
// Stop makes a finished one; the session the crash interrupted is rebuilt
// from its whole segments on the way.
Outcome import_recording_folder(const fs::path& folder, const ImportServices& services,
                                const Progress& progress) {
  std::error_code ec;
  fs::remove(folder / std::string(kOfferedMark), ec);
  session::RecordingProjectOptions options;
  options.name = unicode::to_valid_utf8(path_name(folder).native());
  options.projects_dir = projects_dir(services);
  options.auto_zoom = true;
  auto package = session::create_project_from_recording(folder, options, Progress(progress.stop_token()));
  if (!package) return std::unexpected(JobError::session(std::move(package.error())));
  session::spawn_preview_writer(package->folder);
  return package->folder;
}

// The tool's folder is opened as just made, and a just-made project may be
// trashed: it counts only as a project package right in the projects folder.
bool in_projects_folder(const fs::path& folder, const fs::path& projects) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path base = fs::weakly_canonical(projects, ec);
  if (ec) return false;
  return real.parent_path() == base && entry_kind(folder, Links::NoFollow) == EntryKind::Folder &&
         project::is_project_dir(real);
}

}  // namespace

std::string import_folder_name(std::string_view stem, std::string_view stamp) {
  constexpr std::string_view prefix = "Import ";
  const std::size_t fixed = prefix.size() + 1 + stamp.size();
  const std::size_t room = fixed < max_name_bytes ? max_name_bytes - fixed : 0;
  return std::string(prefix) + std::string(unicode::first_bytes(stem, room)) + " " + std::string(stamp);
}

recording::RecordingError recording_io_error(const fs::path& path, const std::error_code& error) {
  return recording::RecordingError::io(path, error);
}

std::optional<std::string> as_loom_link(const fs::path& source, const recording::LoomSettings& settings) {
  const std::string text = unicode::to_valid_utf8(source.native());
  if (!recording::parse_loom_link(text, settings)) return std::nullopt;
  return std::string(unicode::trim_white_space(text));
}

std::expected<fs::path, JobError> import_into_project(const fs::path& source, const Progress& progress,
                                                      const ImportServices& services) {
  if (auto link = as_loom_link(source, services.loom)) return import_loom(*link, services, progress);
  if (const auto* record = builtin_template_source(source)) {
    auto made = services.cli_tool ? run_template_tool(*services.cli_tool, record->key, progress)
                                  : import_builtin_template(*record, progress);
    if (made && !in_projects_folder(*made, projects_dir(services)))
      return std::unexpected(
          JobError::failed("The template could not be made into a project. The tool named a folder outside "
                           "the projects folder: " +
                           made->string()));
    return made;
  }
  constexpr std::string_view template_file = "template-file:";
  const std::string& text = source.native();
  if (unicode::is_valid_utf8(text) && text.starts_with(template_file))
    return import_template_file(std::string_view(text).substr(template_file.size()), services, progress);
  if (recording::is_video_file(source)) return import_video(source, Route::Video, services, progress);
  if (is_recording_folder(source)) return import_recording_folder(source, services, progress);
  return import_as_package(source, services, progress);
}

}  // namespace cw::studio
