// The shell's project jobs: the loader ("cw-open-project") turns a source
// into a project folder ready to open; the appender ("cw-append") joins a
// video or another project's recording to the open project, saves it, and
// hands back the folder to open again.
//
// Threads: each job runs on the thread of a ShellJob that the App owns
// (reaped once its one message has come, stopped through its Progress and
// joined at exit). A job meets the UI only through its channel (one send),
// its Progress, the status slot (locked once) and a repaint request. Given a GL context that shares the
// window's objects, a job also opens the session on its own thread (the context current there only while it
// does) and waits for the GPU to finish the session's objects before sending it; without one the UI thread
// opens the folder (see App::take_loader_outcome).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/error_head.hpp"
#include "cw/core/job.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/recording/error.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/session/errors.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/window.hpp"
#include "editor/first_picture.hpp"
#include "shell/source.hpp"

namespace cw::studio {

// A job's failure: a library's error, shown as its own text, or the
// shell's; and what the Opening screen needs to know of it (cancelled, a
// folder without a project).
struct JobErrorCases {
  // "{error}"
  struct Project {
    project::ProjectError error;
  };
  // "{error}"
  struct Session {
    session::Error error;
  };
  // "{error}"
  struct Recording {
    recording::RecordingError error;
  };
  // "the GPU renderer is required: {cause}"
  struct GpuRequired {
    render::RenderError cause;
  };
  // A folder that holds no project: "not a project package: {path}".
  struct NotAPackage {
    std::filesystem::path path;
  };
  // The shell's own words: "the project has no scene", "the project loader failed: …".
  struct Failed {
    std::string text;
  };

  using Case = std::variant<Project, Session, Recording, GpuRequired, NotAPackage, Failed>;
};

struct JobError : ErrorHead<JobErrorCases> {
  using ErrorHead::ErrorHead;

  static JobError project(project::ProjectError error) { return Project{std::move(error)}; }
  static JobError session(session::Error error) { return Session{std::move(error)}; }
  static JobError recording(recording::RecordingError error) { return Recording{std::move(error)}; }
  static JobError gpu_required(render::RenderError cause) { return GpuRequired{std::move(cause)}; }
  static JobError not_a_package(std::filesystem::path path) { return NotAPackage{std::move(path)}; }
  static JobError failed(std::string text) { return Failed{std::move(text)}; }

  // The project store's Cancelled, directly or below a session error.
  [[nodiscard]] bool cancelled() const;
  // The display text of the case (see each case above).
  [[nodiscard]] std::string to_string() const;
};

// A session opened on a job's thread, on a device adopted over the job's
// shared context. The device stays with the session's first objects: the
// UI thread deletes what they leave on it (Device::activate).
struct OpenedSession {
  std::unique_ptr<session::ProjectSession> session;
  render::gpu::DeviceHandle device;
  // The preview's first picture, drawn there too; none when it failed (the
  // editor then draws it and shows why).
  std::optional<FirstPicture> first_picture{};
};

// The one message of a loader or appender: the project folder to open, or
// the failure; with the session when the job opened it.
struct ImportMsg {
  std::expected<std::filesystem::path, JobError> result;
  std::optional<OpenedSession> opened{};
};

using StatusSlot = std::shared_ptr<std::pair<std::mutex, std::optional<std::string>>>;

struct LoaderJob {
  Sender<ImportMsg> tx;
  SourceKey key;
  Progress progress;
  std::function<void()> repaint;
  ui::SharedGlContext* gl = nullptr;  // owned by the App, outlives the thread
};

struct AppenderJob {
  Sender<ImportMsg> tx;
  std::filesystem::path project_folder;
  std::filesystem::path added;
  Progress progress;
  double base_length_ms = 0;
  StatusSlot status_slot;
  std::function<void()> repaint;
  ui::SharedGlContext* gl = nullptr;  // owned by the App, outlives the thread
};

// A running job of the shell: a cw::Job of its one message, and the GL
// context it may open a session on. Dropping it asks the body to stop and
// waits for it; the members are ordered so that the thread is joined
// before the context goes.
class ShellJob {
 public:
  // The job's work: sends its one message on `tx`, reports to and stops at
  // `progress`; `gl` (or null) stays valid until the work returns.
  using Body = std::function<void(Sender<ImportMsg> tx, ui::SharedGlContext* gl, const Progress& progress)>;

  // Starts `body` on a thread named "cw-<name>". A body that ends without
  // its message (an exception escaped it) gives an error message.
  static std::expected<ShellJob, SysError> start(std::string_view name,
                                                 std::unique_ptr<ui::SharedGlContext> gl, Body body);

  ShellJob(ShellJob&&) noexcept = default;
  // Move-assigning would drop the context before the thread is joined.
  ShellJob& operator=(ShellJob&&) = delete;
  ~ShellJob() = default;

  [[nodiscard]] std::uint64_t id() const { return id_; }
  // What the job reported; copies share it (and see its stop).
  [[nodiscard]] const Progress& progress() const { return job_.progress(); }
  void cancel() { job_.stop(); }
  // The job's message once it has come; a channel that closed without one
  // gives an error message. Never blocks.
  std::optional<ImportMsg> take_message();
  // Waits for the thread's end.
  void join() { job_.join(); }

 private:
  ShellJob(std::uint64_t id, std::string name, std::unique_ptr<ui::SharedGlContext> gl, Job<ImportMsg> job)
      : id_(id), name_(std::move(name)), gl_(std::move(gl)), job_(std::move(job)) {}

  std::uint64_t id_ = 0;
  std::string name_;
  std::unique_ptr<ui::SharedGlContext> gl_;
  Job<ImportMsg> job_;  // last: joined before the context goes
};

// The loader's work on a source is import_into_project (import_job.hpp).
void run_project_loader(LoaderJob job);
void run_project_appender(AppenderJob job);
// Opens the folder of a successful `msg` on the calling thread over `gl`
// and fences the session's GPU work; a failure becomes the message's error.
// The context is current only during the call.
void open_on_job_thread(ImportMsg& msg, ui::SharedGlContext& gl);
// Settles an append or shortening of the recording that was cut short, then
// cuts a recording's appended tail that no clip uses; failures are logged.
void drop_unused_appended_video(const std::filesystem::path& folder);

}  // namespace cw::studio
