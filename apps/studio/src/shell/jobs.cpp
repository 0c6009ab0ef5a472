#include "shell/jobs.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <stop_token>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/threads.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/join.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/recording/join/append.hpp"
#include "cw/recording/join/shorten.hpp"
#include "cw/recording/join/swap.hpp"
#include "cw/session/project_from_recording.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

std::string JobError::text() const {
  std::string out = message;
  for (const auto& c : causes) out += ": " + c;
  return out;
}

namespace {

JobError from_project(const project::ProjectError& e) {
  JobError out{project::to_string(e)};
  if (e.is<project::ProjectError::Cancelled>()) out.kind = JobError::Kind::Cancelled;
  if (e.is<project::ProjectError::NotAPackage>()) out.kind = JobError::Kind::NotAPackage;
  return out;
}

JobError from_session(const session::SessionError& e) {
  JobError out = from_project(e.cause);
  if (!e.context.empty()) {
    out.causes.insert(out.causes.begin(), out.message);
    out.message = e.context;
  }
  return out;
}

JobError from_recording(const recording::RecordingError& e) {
  return JobError{e.to_string()};
}

std::uint64_t saturating_ms(double ms) {
  if (!(ms > 1)) return 1;
  if (ms >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

void send(Sender<ImportMsg>& tx, ImportMsg msg, const std::function<void()>& repaint,
          ui::SharedGlContext* gl) {
  if (gl != nullptr) open_on_job_thread(msg, *gl);
  (void)tx.send(std::move(msg));  // a closed Opening screen drops it
  if (repaint) repaint();
}

}  // namespace

std::expected<ShellJob, SysError> ShellJob::start(std::string_view name,
                                                  std::shared_ptr<JobProgress> progress,
                                                  std::unique_ptr<ui::SharedGlContext> gl, Body body) {
  static std::atomic<std::uint64_t> next_id{1};
  auto [tx, rx] = make_channel<ImportMsg>();
  // The escape handler's sender: the job's error goes where its message would.
  Sender<ImportMsg> escape_tx = tx;
  std::string job_name(name);
  auto thread = start_thread(
      name,
      [body = std::move(body), tx = std::move(tx), gl = gl.get()]() mutable { body(std::move(tx), gl); },
      [escape_tx, job_name](std::string what) mutable {
        spdlog::error("job {} failed: {}", job_name, what);
        (void)escape_tx.send(
            ImportMsg{std::unexpected(JobError{"the " + job_name + " job failed: " + what})});
      });
  if (!thread) return std::unexpected(thread.error());
  return ShellJob(next_id++, std::move(gl), std::move(rx), std::move(progress), std::move(*thread));
}

std::optional<ImportMsg> ShellJob::take_message() {
  auto got = messages_.try_recv();
  if (auto* msg = std::get_if<ImportMsg>(&got)) return std::move(*msg);
  if (std::get<RecvError>(got) == RecvError::Disconnected)
    return ImportMsg{std::unexpected(JobError{"the project loader stopped unexpectedly"})};
  return std::nullopt;
}

void ShellJob::join() {
  if (thread_.joinable()) thread_.join();
}

std::expected<fs::path, JobError> import_into_project(const fs::path& key, JobProgress& progress) {
  project::CopyProgress copy;
  // The import reports into its own record; mirror it into the job's.
  copy.on_chunk = [&] {
    progress.total.store(copy.total_bytes.load());
    progress.done.store(copy.bytes_copied.load());
    if (progress.cancel.load()) copy.cancel.store(true);
  };
  if (progress.cancel.load()) copy.cancel.store(true);
  auto folder = session::import_package(key, copy);
  progress.total.store(copy.total_bytes.load());
  progress.done.store(copy.bytes_copied.load());
  if (!folder) {
    JobError err = from_session(folder.error());
    // Only a folder can lack a recording; anything else gets the store's text.
    std::error_code ec;
    if (err.kind == JobError::Kind::NotAPackage && !fs::is_directory(key, ec))
      err.kind = JobError::Kind::Other;
    return std::unexpected(std::move(err));
  }
  return *folder;
}

void open_on_job_thread(ImportMsg& msg, ui::SharedGlContext& gl) {
  namespace gpu = render::gpu;
  if (!msg.result) return;
  if (!gl.make_current()) {
    msg.result = std::unexpected(JobError{"the job's GL context cannot be made current"});
    return;
  }
  try {
    // Everything made or dropped here happens while the context is current.
    auto device = gpu::Device::adopt_current();
    if (!device) {
      msg.result = std::unexpected(JobError{"the GPU renderer is required", {device.error().to_string()}});
    } else {
      auto queue = std::make_shared<gpu::Queue>(*device);
      auto s = session::open_project_package(*msg.result, *device, queue);
      if (!s) {
        msg.result = std::unexpected(JobError{s.error().message, s.error().causes});
      } else {
        s->decode_width_limit = 1440;
        queue->submit();
        // The UI thread draws these objects next, on its own context: the
        // commands that fill them must have run first.
        gpu::Fence fence(*device);
        gpu::Fence::Wait waited = gpu::Fence::Wait::TimedOut;
        while (waited == gpu::Fence::Wait::TimedOut) waited = fence.wait(1'000'000'000);
        if (waited == gpu::Fence::Wait::Failed)
          msg.result = std::unexpected(JobError{"the GPU did not finish the project's textures"});
        else
          msg.opened = OpenedSession{std::make_unique<session::ProjectSession>(std::move(*s)), *device};
      }
    }
  } catch (const std::exception& e) {
    msg.opened.reset();
    msg.result = std::unexpected(JobError{std::string("opening the project failed: ") + e.what()});
  }
  gl.release_current();
}

namespace {

// An append or a shortening cut short (a crash, a kill) is finished or undone
// before anything reads the recording; a change that cannot be settled is
// logged there and the package opens as it is.
void settle_recording(const fs::path& folder) {
  const fs::path recording = folder / project::recording_folder_name;
  if (entry_kind(recording, Links::NoFollow) != EntryKind::Folder) return;
  (void)recording::recover_recording_folder(recording);
}

}  // namespace

void drop_unused_appended_video(const fs::path& folder) {
  settle_recording(folder);
  auto package = project::load_project_folder(folder);
  if (!package) return;
  auto start = project::unused_appended_start(*package);
  if (!start) return;
  if (auto cut = recording::shorten_recording(project::recording_dir(*package), *start); cut)
    spdlog::info("took unused appended video out of {} (kept {:.0f} ms)", folder.string(), *start);
  else
    spdlog::warn("could not take unused appended video out of {}: {}", folder.string(),
                 cut.error().to_string());
}

void run_project_loader(LoaderJob job) {
  const std::string key = source_text(job.key);
  spdlog::info("project loader started for {}", key);
  ImportMsg msg;
  try {
    auto folder = import_into_project(key, *job.progress);
    if (folder && !project::is_project_dir(*folder)) {
      // A folder without a project in it: told apart from other failures.
      JobError err{project::to_string(project::ProjectError::NotAPackage{*folder})};
      std::error_code ec;
      if (fs::is_directory(*folder, ec)) err.kind = JobError::Kind::NotAPackage;
      msg.result = std::unexpected(std::move(err));
    } else if (folder) {
      drop_unused_appended_video(*folder);
      msg.result = *folder;
    } else {
      msg.result = std::unexpected(folder.error());
    }
  } catch (const std::exception& e) {
    msg.result = std::unexpected(JobError{std::string("the project loader failed: ") + e.what()});
  }
  spdlog::info("project loader ended for {}", key);
  send(job.tx, std::move(msg), job.repaint, job.gl);
}

namespace {

// The append's work up to the save; an error leaves the project to reopen.
std::expected<void, JobError> append(const AppenderJob& job) {
  JobProgress& progress = *job.progress;
  // The joins take a Progress: its reports go into the job's done count (the
  // job keeps its own total), and the job's cancel flag becomes its stop,
  // looked at before the join and at each report.
  std::stop_source stop;
  if (progress.cancel.load()) stop.request_stop();
  const Progress join_progress(stop.get_token(), [&](std::uint64_t done, std::uint64_t) {
    progress.done.store(done);
    if (progress.cancel.load()) stop.request_stop();
  });
  settle_recording(job.project_folder);
  if (recording::is_video_file(job.added)) {
    auto probe = recording::probe_video(job.added);
    if (!probe) return std::unexpected(from_recording(probe.error()));
    progress.total.store(saturating_ms(job.base_length_ms + probe->duration_ms));
    auto package = project::load_project_folder(job.project_folder);
    if (!package) return std::unexpected(from_project(package.error()));
    // Refused before the join: without a scene the new clip has nowhere to go.
    if (package->project.scenes.empty()) return std::unexpected(JobError{"the project has no scene"});
    auto span =
        recording::append_video_to_recording(project::recording_dir(*package), job.added, join_progress);
    if (!span) return std::unexpected(from_recording(span.error()));
    project::Slice slice;
    slice.id = project::new_id();
    slice.source_start_ms = span->start_ms;
    slice.source_end_ms = span->start_ms + span->duration_ms;
    slice.time_scale = 1;
    slice.volume = 1;
    slice.system_audio_volume = 1;
    slice.external_device_audio_volume = 1;
    package->project.scenes.front().slices.push_back(std::move(slice));
    if (auto saved = project::save_project(*package); !saved)
      return std::unexpected(from_project(saved.error()));
    return {};
  }
  auto added = project::load_project_folder(job.added);
  if (!added) return std::unexpected(from_project(added.error()));
  double length = 0;
  if (added->recording_metadata)
    for (const auto& s : added->recording_metadata->sessions) length += s.duration_ms;
  progress.total.store(saturating_ms(job.base_length_ms + length));
  if (!added->recording_metadata)
    return std::unexpected(JobError{"\u201c" + job.added.stem().string() + "\u201d has no recording in it"});
  auto open = project::load_project_folder(job.project_folder);
  if (!open) return std::unexpected(from_project(open.error()));
  recording::Crops crops;
  crops.target = open->project.config.crop.rect01;
  crops.appended = added->project.config.crop.rect01;
  auto joined = recording::append_recording(project::recording_dir(*open), project::recording_dir(*added),
                                            crops, join_progress);
  if (!joined) return std::unexpected(from_recording(joined.error()));
  if (auto merged = project::merge_recording_into_project(*open, *added, *joined); !merged)
    return std::unexpected(from_project(merged.error()));
  if (auto saved = project::save_project(*open); !saved) return std::unexpected(from_project(saved.error()));
  return {};
}

}  // namespace

void run_project_appender(AppenderJob job) {
  spdlog::info("project appender started: {} onto {}", job.added.string(), job.project_folder.string());
  std::expected<void, JobError> done;
  try {
    done = append(job);
  } catch (const std::exception& e) {
    done = std::unexpected(JobError{std::string("the project appender failed: ") + e.what()});
  }
  if (!done) {
    if (!job.progress->cancel.load()) {
      std::lock_guard lock(job.status_slot->first);
      job.status_slot->second = done.error().text();
    }
    drop_unused_appended_video(job.project_folder);
  }
  spdlog::info("project appender ended for {}", job.project_folder.string());
  send(job.tx, ImportMsg{job.project_folder}, job.repaint, job.gl);
}

}  // namespace cw::studio
