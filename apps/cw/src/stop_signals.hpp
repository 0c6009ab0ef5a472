// SIGTERM, SIGINT and SIGHUP taken as a request to stop, the way a closed
// input stops `cw mcp`: the command finishes what runs (an export cancelled
// and its hidden file removed, a recording made a project) and then ends
// by the signal it was sent, as a program killed by it does: its parent
// sees the signal (a shell's status 128 + its number, 143 for SIGTERM), and
// a script that was interrupted stops too.
//
// The signals are blocked in every thread and read from a descriptor
// (signalfd), so no handler runs anywhere; take() must come before the
// command starts its first thread, which then inherits the blocked set.
// Children get the default set back before their exec (process.hpp).
#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string>

namespace cw::tool {

// Whether `signal` is one that take() watches: one that asks to stop.
bool is_stop_signal(int signal);

class StopSignals {
 public:
  static std::expected<StopSignals, std::string> take();
  StopSignals(StopSignals&& other) noexcept;
  StopSignals& operator=(StopSignals&&) = delete;
  ~StopSignals();

  // Readable once a stop signal is pending.
  [[nodiscard]] int fd() const { return fd_; }
  // The first stop signal that came, without waiting; 0 when none has.
  int received();
  // Runs `work`, whose stop is requested once a stop signal comes.
  void run_stoppable(const std::function<void(std::stop_token)>& work);
  // Ends this process by `signal` as its default action does; returns
  // only for 0.
  static void end_by(int signal);

 private:
  explicit StopSignals(int fd) : fd_(fd) {}
  int fd_ = -1;
  int received_ = 0;
};

}  // namespace cw::tool
