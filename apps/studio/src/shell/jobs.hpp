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
#include <thread>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/window.hpp"
#include "shell/source.hpp"

namespace cw::studio {

// A job's failure: its message and the messages of its causes; what the
// Opening screen needs to know of the store's error kind.
struct JobError {
  enum class Kind : std::uint8_t { Other, Cancelled, NotAPackage };
  std::string message;
  std::vector<std::string> causes{};
  Kind kind = Kind::Other;
  // "message: cause: cause".
  [[nodiscard]] std::string text() const;
};

// A session opened on a job's thread, on a device adopted over the job's
// shared context. The device stays with the session's first objects: the
// UI thread deletes what they leave on it (Device::activate).
struct OpenedSession {
  std::unique_ptr<session::ProjectSession> session;
  render::gpu::DeviceHandle device;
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

// A running job of the shell: its thread, the receiving end of its one
// message, its stop and Progress and the GL context it may open a session
// on. Dropping it waits for the thread; the members are ordered so that
// the thread is joined before the channel's end and the context go.
class ShellJob {
 public:
  // The job's work: sends its one message on `tx`, reports to and stops at
  // `progress`; `gl` (or null) stays valid until the work returns.
  using Body = std::function<void(Sender<ImportMsg> tx, ui::SharedGlContext* gl, const Progress& progress)>;

  // Starts `body` on a thread named "cw-<name>". An exception that escapes
  // it becomes the job's message.
  static std::expected<ShellJob, SysError> start(std::string_view name,
                                                 std::unique_ptr<ui::SharedGlContext> gl, Body body);

  ShellJob(ShellJob&&) noexcept = default;
  // Move-assigning would drop the context before the thread is joined.
  ShellJob& operator=(ShellJob&&) = delete;
  ~ShellJob() = default;

  [[nodiscard]] std::uint64_t id() const { return id_; }
  // What the job reported; copies share it (and see its stop).
  [[nodiscard]] const Progress& progress() const { return progress_; }
  void cancel() { stop_.request_stop(); }
  // The job's message once it has come; a channel that closed without one
  // gives an error message. Never blocks.
  std::optional<ImportMsg> take_message();
  // Waits for the thread's end.
  void join();

 private:
  ShellJob(std::uint64_t id, std::unique_ptr<ui::SharedGlContext> gl, Receiver<ImportMsg> messages,
           std::stop_source stop, Progress progress, std::jthread thread)
      : id_(id),
        gl_(std::move(gl)),
        messages_(std::move(messages)),
        stop_(std::move(stop)),
        progress_(std::move(progress)),
        thread_(std::move(thread)) {}

  std::uint64_t id_ = 0;
  std::unique_ptr<ui::SharedGlContext> gl_;
  Receiver<ImportMsg> messages_;
  std::stop_source stop_;
  Progress progress_;
  std::jthread thread_;  // last: joined before everything above goes
};

// A folder of the program's own kind unchanged; anything else imported as
// a package into the projects folder, `total` and `done` in bytes.
std::expected<std::filesystem::path, JobError> import_into_project(const std::filesystem::path& key,
                                                                   const Progress& progress);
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
