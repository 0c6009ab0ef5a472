// SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C, a closed terminal)
// taken off the default action, which would end the program with nothing
// saved, and handed to the UI loop instead.
//
// Threads: `block_exit_signals` runs first in main, before any thread
// starts, so every later thread inherits the blocked mask (child processes
// get a clean mask where they are spawned). `ExitSignals` reads a signalfd
// on a thread of its own ("cw-signals"), keeps the first signal and wakes
// the window; the UI loop takes it with `take` and does the work there.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace cw::studio {

// Blocks the three signals on the calling thread. False when they could
// not be blocked (the default actions stay).
bool block_exit_signals();
// Gives them their default actions back (when nothing can read them).
void unblock_exit_signals();

class ExitSignals {
 public:
  // Starts reading the blocked signals; `wake` runs on the reading thread
  // after each one. None when no signalfd could be made.
  static std::unique_ptr<ExitSignals> start(std::function<void()> wake);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // The signal that came since the last call, if any (UI thread).
  std::optional<int> take();

 private:
  ExitSignals(int signal_fd, int stop_fd, std::function<void()> wake);
  void run();

  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::function<void()> wake_;
  std::atomic<int> pending_{0};
  std::thread thread_;
};

}  // namespace cw::studio
