/*
 * Does the work of loading a source or appending to a project on a job's thread, and answers with
 * one message that holds a project folder or an error. Exceptions from that work become errors,
 * and both jobs end in `send`, which first opens the package on the job's GL context if there is
 * one, so that the UI thread can receive a finished session. Recording changes that were cut short
 * are settled before the project is read. A failed append still answers with its project's folder,
 * and its error text goes through a slot shared under a mutex.
 */
#include "shell/jobs.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <stop_token>
#include <system_error>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/threads.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/join.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/recording/join/append.hpp"
#include "cw/recording/join/shorten.hpp"
#include "cw/recording/join/swap.hpp"
#include "cw/session/media_check.hpp"
#include "cw/session/project_from_recording.hpp"
#include "shell/import_job.hpp"
#include "shell/source.hpp"
#include "shell/template_tool.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

// A cancel is recognised only as a project error, held directly or as the cause of a session
// error. Code that stops for a cancel has to report it in one of those forms, or the user gets an
// error text instead of the quiet notice.
bool JobError::cancelled() const {
  if (const auto* p = get_if<Project>()) return p->error.is<project::ProjectError::Cancelled>();
  if (const auto* s = get_if<Session>()) {
    const project::ProjectError* cause = s->error.project_cause();
    return cause != nullptr && cause->is<project::ProjectError::Cancelled>();
  }
  return false;
}

std::string JobError::to_string() const {
  // One overload for each kind of error, picked by std::visit; a new kind needs its own here.
  struct Display {
    std::string operator()(const Project& e) const { return project::to_string(e.error); }
    std::string operator()(const Session& e) const { return e.error.to_string(); }
    std::string operator()(const Recording& e) const { return e.error.to_string(); }
    std::string operator()(const GpuRequired& e) const {
      return "the GPU renderer is required: " + e.cause.to_string();
    }
    std::string operator()(const NotAPackage& e) const {
      return project::to_string(project::ProjectError::not_a_package(e.path));
    }
    std::string operator()(const Failed& e) const { return e.text; }
  };
  return std::visit(Display{}, value);
}

namespace {

// Turns a length into a progress total of at least 1, so that a share of it never divides by zero.
// The negated test also sends NaN to 1. The upper limit lies just below 2^64, beyond which the
// cast would be undefined. So 0.4 gives 1, and 2500.7 gives 2500.
std::uint64_t saturating_ms(double ms) {
  if (!(ms > 1)) return 1;
  if (ms >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

void send(Sender<ImportMsg>& tx, ImportMsg msg, const std::function<void()>& repaint,
          ui::SharedGlContext* gl) {
  // Changes `msg` in place, so it must run before the send. A failure to open replaces the folder
  // with an error.
  if (gl != nullptr) open_on_job_thread(msg, *gl);
  (void)tx.send(std::move(msg));  // a closed Opening screen drops it
  // Comes after the send, so that the frame it asks for finds the message waiting.
  if (repaint) repaint();
}

}  // namespace

std::expected<ShellJob, SysError> ShellJob::start(std::string_view name,
                                                  std::unique_ptr<ui::SharedGlContext> gl, Body body) {
  // Ids start at 1 and are not reused while the program runs, which lets reap_jobs tell a current
  // job from one left behind.
  static std::atomic<std::uint64_t> next_id{1};
  // The lambda takes the bare pointer before the owner is moved into the ShellJob below. The move
  // does not relocate the context, so the pointer stays good while the ShellJob keeps it.
  auto job = Job<ImportMsg>::start(
      name, [body = std::move(body), gl = gl.get()](Sender<ImportMsg> tx, const Progress& progress) mutable {
        body(std::move(tx), gl, progress);
      });
  if (!job) return std::unexpected(std::move(job.error()));
  return ShellJob(next_id++, std::string(name), std::move(gl), std::move(*job));
}

// Looks for a real message first and asks whether the job was lost only when there is none. A lost
// job gets a made-up error message, since reap_jobs would otherwise keep it forever and the
// Opening screen would never end.
std::optional<ImportMsg> ShellJob::take_message() {
  if (auto msg = job_.try_take()) return msg;
  if (!job_.lost()) return std::nullopt;
  if (auto what = job_.escaped()) {
    spdlog::error("job {} failed: {}", name_, *what);
    return ImportMsg{std::unexpected(JobError::failed("the " + name_ + " job failed: " + *what))};
  }
  return ImportMsg{std::unexpected(JobError::failed("the project loader stopped unexpectedly"))};
}

// Opens the package named in `msg` on the job's context and leaves either a session in `opened` or
// an error in `result`. An import that already failed passes through untouched.
void open_on_job_thread(ImportMsg& msg, ui::SharedGlContext& gl) {
  namespace gpu = render::gpu;
  if (!msg.result) return;
  if (!gl.make_current()) {
    msg.result = std::unexpected(JobError::failed("the job's GL context cannot be made current"));
    return;
  }
  try {
    // Everything made or dropped here happens while the context is current.
    auto device = gpu::Device::adopt_current();
    if (!device) {
      msg.result = std::unexpected(JobError::gpu_required(device.error()));
    } else {
      auto queue = std::make_shared<gpu::Queue>(*device);
      auto s = session::open_project_package(*msg.result, *device, queue);
      if (!s) {
        msg.result = std::unexpected(JobError::session(std::move(s.error())));
      } else {
        s->decode_width_limit = 1440;
        // The preview's decoder and compositor start here too, while the
        // UI thread still shows the loader's screen.
        std::optional<FirstPicture> picture;
        // A picture that cannot be drawn does not fail the job: `picture` stays empty and the
        // session is still handed over.
        if (auto drawn = draw_first_picture(*s, *device, queue))
          picture = std::move(*drawn);
        else
          spdlog::warn("the preview's first picture is drawn in the editor: {}", drawn.error());
        queue->submit();
        // The UI thread draws these objects next, on its own context: the
        // commands that fill them must have run first.
        gpu::Fence fence(*device);
        // A timeout only means waiting again, so the loop ends when the fence is reached or the
        // wait fails.
        gpu::Fence::Wait waited = gpu::Fence::Wait::TimedOut;
        while (waited == gpu::Fence::Wait::TimedOut) waited = fence.wait(1'000'000'000);
        // GL contexts share textures and buffers but not container objects such as framebuffers,
        // so those have to go while the context that made them is still current.
        if (picture) picture->compositor.release_unshared_objects();
        if (waited == gpu::Fence::Wait::Failed)
          msg.result = std::unexpected(JobError::failed("the GPU did not finish the project's textures"));
        else
          msg.opened = OpenedSession{std::make_unique<session::ProjectSession>(std::move(*s)), *device,
                                     std::move(picture)};
      }
    }
  } catch (const std::exception& e) {
    // take_loader_outcome expects `opened` only beside a good result, so a half-made session is
    // dropped here, with the context still current.
    msg.opened.reset();
    msg.result = std::unexpected(JobError::failed(std::string("opening the project failed: ") + e.what()));
  }
  // A context can be current on only one thread at a time. The catch above lets a failed opening
  // reach this line too.
  gl.release_current();
}

namespace {

// An append or a shortening cut short (a crash, a kill) is finished or undone
// before anything reads the recording; a change that cannot be settled is
// logged there and the package opens as it is.
void settle_recording(const fs::path& folder) {
  // Not following links means that a symbolic link under this name is left alone, as is a missing
  // folder.
  const fs::path recording = folder / project::recording_folder_name;
  if (entry_kind(recording, Links::NoFollow) != EntryKind::Folder) return;
  (void)recording::recover_recording_folder(recording);
}

}  // namespace

namespace {

// One frame of the package's screen recording in ms, or 0 when it cannot be told.
double screen_frame_ms(const project::ProjectPackage& package) {
  // Takes the first session's media file and its first video stream as the measure for the whole
  // recording: 30 frames a second give about 33.3 ms. A missing recording, file, stream or rate
  // gives 0, which callers must accept as "not known".
  if (!package.recording_metadata) return 0;
  const project::Recorder* screen = package.recording_metadata->screen_recorder();
  if (!screen || screen->sessions.empty()) return 0;
  auto file = project::find_recording_media(screen->sessions.front(), project::recording_dir(package));
  if (!file || !*file) return 0;
  auto info = media::probe_media(**file);
  const media::StreamInfo* video = info ? info->first_stream("video") : nullptr;
  const auto fps = video ? video->frame_rate() : std::nullopt;
  return fps && *fps > 0 ? 1000 / *fps : 0;
}

}  // namespace

// Shortens the recording to the point where appended video that the project does not use begins.
// Such video remains when an append joined the files but the project was never saved with it. The
// interrupted change is settled first, because the package's metadata is read right after. Failing
// to load or to shorten is not an error for the caller.
void drop_unused_appended_video(const fs::path& folder) {
  settle_recording(folder);
  auto package = project::load_project_folder(folder);
  if (!package) return;
  auto start = project::unused_appended_start(*package, screen_frame_ms(*package));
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
    // The loader uses the default services, so folders and tools are the real ones.
    auto folder = import_into_project(key, job.progress);
    if (folder && !project::is_project_dir(*folder)) {
      // A folder without a project in it: told apart from other failures.
      std::error_code ec;
      msg.result = std::unexpected(fs::is_directory(*folder, ec)
                                       ? JobError::not_a_package(*folder)
                                       : JobError::project(project::ProjectError::not_a_package(*folder)));
    } else if (folder) {
      // Done before the folder goes into the message, since `send` may open the package and its
      // session would then read a recording that is being cut.
      drop_unused_appended_video(*folder);
      msg.result = *folder;
    } else {
      msg.result = std::unexpected(folder.error());
    }
  } catch (const std::exception& e) {
    msg.result = std::unexpected(JobError::failed(std::string("the project loader failed: ") + e.what()));
  }
  spdlog::info("project loader ended for {}", key);
  send(job.tx, std::move(msg), job.repaint, job.gl);
}

namespace {

// The append's work up to the save; an error leaves the project to reopen.
std::expected<void, JobError> append(const AppenderJob& job) {
  // Joins the added media to the recording on disk first and saves the project last. A failure in
  // between leaves media that no slice refers to, which run_project_appender then has cleaned up.
  const Progress& progress = job.progress;
  settle_recording(job.project_folder);
  if (recording::is_video_file(job.added)) {
    if (auto fit = session::check_media_file(job.added, session::MediaUse::Video); !fit)
      return std::unexpected(JobError::failed(std::move(fit.error())));
    auto probe = recording::probe_video(job.added);
    if (!probe) return std::unexpected(JobError::recording(probe.error()));
    // The total covers the old recording and the new clip: 60000 ms and 12500 ms give 72500.
    const std::uint64_t total = saturating_ms(job.base_length_ms + probe->duration_ms);
    progress.report(0, total);
    auto package = project::load_project_folder(job.project_folder);
    if (!package) return std::unexpected(JobError::project(package.error()));
    // Refused before the join: without a scene the new clip has nowhere to go.
    if (package->project.scenes.empty()) return std::unexpected(JobError::failed("the project has no scene"));
    auto span = recording::append_video_to_recording(project::recording_dir(*package), job.added, progress);
    if (!span) return std::unexpected(JobError::recording(span.error()));
    project::Slice slice;
    slice.id = project::new_id();
    // The slice covers exactly the span the join reports. A clip of 12500 ms placed at 60000 runs
    // from 60000 to 72500 in the recording.
    slice.source_start_ms = span->start_ms;
    slice.source_end_ms = span->start_ms + span->duration_ms;
    slice.time_scale = 1;
    slice.volume = 1;
    slice.system_audio_volume = 1;
    slice.external_device_audio_volume = 1;
    package->project.scenes.front().slices.push_back(std::move(slice));
    if (auto saved = project::save_project(*package); !saved)
      return std::unexpected(JobError::project(saved.error()));
    return {};
  }
  // Anything that is not a video file is treated as another project, whose sessions are added up
  // for the progress total.
  auto added = project::load_project_folder(job.added);
  if (!added) return std::unexpected(JobError::project(added.error()));
  double length = 0;
  if (added->recording_metadata)
    for (const auto& s : added->recording_metadata->sessions) length += s.duration_ms;
  const std::uint64_t total = saturating_ms(job.base_length_ms + length);
  progress.report(0, total);
  if (!added->recording_metadata)
    return std::unexpected(
        JobError::failed("\u201c" + folder_display_name(job.added) + "\u201d has no recording in it"));
  auto open = project::load_project_folder(job.project_folder);
  if (!open) return std::unexpected(JobError::project(open.error()));
  // Each project brings its own crop, and the join is given both.
  recording::Crops crops;
  crops.target = open->project.config.crop.rect01;
  crops.appended = added->project.config.crop.rect01;
  auto joined = recording::append_recording(project::recording_dir(*open), project::recording_dir(*added),
                                            crops, progress);
  if (!joined) return std::unexpected(JobError::recording(joined.error()));
  // Works on the loaded package, so the save below is needed for the merged project to be kept.
  if (auto merged = project::merge_recording_into_project(*open, *added, *joined); !merged)
    return std::unexpected(JobError::project(merged.error()));
  if (auto saved = project::save_project(*open); !saved)
    return std::unexpected(JobError::project(saved.error()));
  return {};
}

}  // namespace

// Reports the project's folder whether or not the append worked, so that the project the user came
// from opens again. What went wrong travels in the status slot, which has to be filled before the
// message is sent because take_loader_outcome reads it on arrival.
void run_project_appender(AppenderJob job) {
  spdlog::info("project appender started: {} onto {}", job.added.string(), job.project_folder.string());
  std::expected<void, JobError> done;
  try {
    done = append(job);
  } catch (const std::exception& e) {
    done = std::unexpected(JobError::failed(std::string("the project appender failed: ") + e.what()));
  }
  if (!done) {
    // A cancelled append leaves the slot empty, so the project reopens without an error. The lock
    // ends with this block and is not held during the clean-up that follows.
    if (!job.progress.cancelled()) {
      std::lock_guard lock(job.status_slot->first);
      job.status_slot->second = done.error().to_string();
    }
    drop_unused_appended_video(job.project_folder);
  }
  spdlog::info("project appender ended for {}", job.project_folder.string());
  send(job.tx, ImportMsg{job.project_folder}, job.repaint, job.gl);
}

}  // namespace cw::studio
