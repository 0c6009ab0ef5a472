// The shape of the voice features' background jobs: a named worker thread
// owned by the editor's job record, a cancel flag shared with it, and a
// channel the UI thread polls once per frame.
//
// Threads: a JobThread belongs to the UI thread; its end sets the job's
// cancel flag and joins the worker (each worker reads the flag between its
// steps), so no job outlives the editor that started it.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "cw/core/channel.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/core/threads.hpp"

namespace cw::studio {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Starts a worker thread; tests pass one that fails.
using Spawner =
    std::function<std::expected<std::jthread, SysError>(std::string name, std::function<void()> body)>;
inline Spawner default_spawner() {
  return [](std::string name, std::function<void()> body) { return start_thread(name, std::move(body)); };
}

class JobThread {
 public:
  JobThread() = default;
  JobThread(CancelFlag cancel, std::jthread thread)
      : cancel_(std::move(cancel)), thread_(std::move(thread)) {}
  JobThread(JobThread&&) noexcept = default;
  JobThread& operator=(JobThread&& other) noexcept {
    if (this != &other) {
      stop();
      cancel_ = std::move(other.cancel_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~JobThread() { stop(); }
  void stop() {
    if (cancel_) cancel_->store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  CancelFlag cancel_;
  std::jthread thread_;
};

// A running job: what it sends, its cancel flag and its thread.
template <typename Msg>
struct VoiceJob {
  Receiver<Msg> rx;
  CancelFlag cancel;
  JobThread thread;
};

// Starts `body(tx, cancel)` on a worker; the thread's failure to start is
// the job's error text ("could not start the job: …").
template <typename Msg, typename Body>
std::expected<VoiceJob<Msg>, std::string> start_voice_job(const Spawner& spawn, std::string name, Body body) {
  auto [tx, rx] = make_channel<Msg>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto thread = spawn(std::move(name), [tx = std::move(tx), cancel, body = std::move(body)]() mutable {
    body(std::move(tx), cancel);
  });
  if (!thread) return std::unexpected("could not start the job: " + thread.error().to_string());
  return VoiceJob<Msg>{std::move(rx), cancel, JobThread(cancel, std::move(*thread))};
}

}  // namespace cw::studio
