// The one shape of a background job: its stop source, its Progress, the
// receiving end of its channel, and its thread last.
//
// `Job<Msg>::start(name, body)` runs body(Sender<Msg>, const Progress&) on a
// thread of its own. The body sends what it has to say and ends with its
// final message (by default every message is final; a job that reports on
// the way names its final messages with `is_final`). A channel that closes
// without a final message (the body returned early, or an exception escaped
// it) leaves the job `lost()`: the caller words it as the job's error, never
// as endless work.
//
// Threads: a Job belongs to the thread that started it (the UI thread) and
// is polled there with try_take(), which never blocks. Dropping a Job asks
// the body to stop (its Progress is cancelled) and joins the thread while
// the channel still stands.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/core/threads.hpp"

namespace cw {

// Starts a job's thread; tests pass one that refuses.
using Spawner =
    std::function<std::expected<std::jthread, SysError>(std::string name, std::function<void()> body)>;
inline Spawner default_spawner() {
  return [](std::string name, std::function<void()> body) { return start_thread(name, std::move(body)); };
}

template <typename Msg>
class Job {
 public:
  using IsFinal = std::function<bool(const Msg&)>;

  // Starts `body(Sender<Msg>, const Progress&)` on a thread named
  // "cw-<name>"; the failure to start the thread otherwise.
  template <typename Body>
  static std::expected<Job, SysError> start(std::string_view name, Body body, IsFinal is_final = {},
                                            const Spawner& spawn = default_spawner()) {
    auto [tx, rx] = make_channel<Msg>();
    Job job(std::move(rx), std::move(is_final));
    auto thread = spawn(std::string(name), [tx = std::move(tx), progress = job.progress_,
                                            escaped = job.escaped_, body = std::move(body)]() mutable {
      // The channel stays open until an escaped exception is noted, so that
      // whoever sees it close also sees why.
      const Sender<Msg> open_until_noted = tx;
      try {
        body(std::move(tx), static_cast<const Progress&>(progress));
      } catch (...) {
        std::lock_guard lock(escaped->mutex);
        escaped->text = current_exception_text();
      }
    });
    if (!thread) return std::unexpected(std::move(thread.error()));
    job.thread_ = std::move(*thread);
    return job;
  }

  // A job whose sender lives elsewhere (a test's hand, a library's own
  // thread): the same record without a thread of its own.
  static Job adopt(Receiver<Msg> rx, IsFinal is_final = {}) {
    return Job(std::move(rx), std::move(is_final));
  }

  Job(Job&&) noexcept = default;
  Job& operator=(Job&& other) noexcept {
    if (this != &other) {
      finish_thread();
      stop_ = std::move(other.stop_);
      progress_ = std::move(other.progress_);
      rx_ = std::move(other.rx_);
      is_final_ = std::move(other.is_final_);
      escaped_ = std::move(other.escaped_);
      ended_ = other.ended_;
      lost_ = other.lost_;
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { stop(); }

  // Asks the body to stop: its Progress reads cancelled from now on.
  void stop() { stop_.request_stop(); }
  [[nodiscard]] bool stop_requested() const { return stop_.stop_requested(); }
  // What the body reported; copies share it.
  [[nodiscard]] const Progress& progress() const { return progress_; }

  // The next message without waiting; none while nothing is queued, and none
  // for ever once the job has ended.
  std::optional<Msg> try_take() { return ended_ ? std::nullopt : settle(rx_.try_recv()); }

  // As try_take(), but waits for the next message (or the channel's end);
  // for threads that may wait, never the UI thread.
  std::optional<Msg> take() { return ended_ ? std::nullopt : settle(rx_.recv()); }

  // Waits until the body has returned (its messages stay queued); for
  // tests and owners that may wait, never the UI thread.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  // Its final message was taken, or its channel closed without one.
  [[nodiscard]] bool ended() const { return ended_; }
  // Its channel closed without its final message: the job failed.
  [[nodiscard]] bool lost() const { return lost_; }
  // The text of an exception that escaped the body, if one did.
  [[nodiscard]] std::optional<std::string> escaped() const {
    std::lock_guard lock(escaped_->mutex);
    return escaped_->text;
  }
  // Why a lost job failed, for its error text: what escaped the body, else
  // `otherwise` (the body returned without its final message).
  [[nodiscard]] std::string lost_cause(std::string_view otherwise) const {
    auto text = escaped();
    return text ? std::move(*text) : std::string(otherwise);
  }

 private:
  struct Escaped {
    std::mutex mutex;
    std::optional<std::string> text;
  };

  // A message ends the job when it is final; a closed channel ends it lost.
  std::optional<Msg> settle(std::variant<Msg, RecvError> got) {
    if (Msg* msg = received(got)) {
      if (!is_final_ || is_final_(*msg)) ended_ = true;
      return std::move(*msg);
    }
    if (std::get<RecvError>(got) == RecvError::Disconnected) {
      ended_ = true;
      lost_ = true;
    }
    return std::nullopt;
  }

  Job(Receiver<Msg> rx, IsFinal is_final)
      : progress_(stop_.get_token()),
        rx_(std::move(rx)),
        is_final_(std::move(is_final)),
        escaped_(std::make_shared<Escaped>()) {}

  void finish_thread() {
    stop();
    if (thread_.joinable()) thread_.join();
  }

  std::stop_source stop_;
  Progress progress_;
  Receiver<Msg> rx_;
  IsFinal is_final_;
  std::shared_ptr<Escaped> escaped_;
  bool ended_ = false;
  bool lost_ = false;
  std::jthread thread_;  // last: joined before the channel's end goes
};

}  // namespace cw
