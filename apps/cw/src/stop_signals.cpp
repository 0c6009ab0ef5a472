/*
 * Makes SIGTERM, SIGINT and SIGHUP readable instead of deadly: take() blocks them and opens a
 * signalfd, run_stoppable turns a pending one into a stop request while the work runs, and
 * received() tells which came. The watcher only polls, so the signal is still there for received()
 * to read, and end_by can then end the process by it.
 */
#include "stop_signals.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"

namespace cw::tool {

namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : stop_signals) sigaddset(&set, s);
  return set;
}

}  // namespace

bool is_stop_signal(int signal) {
  return std::ranges::find(stop_signals, signal) != std::end(stop_signals);
}

std::expected<StopSignals, std::string> StopSignals::take() {
  const sigset_t set = stop_set();
  // The mask covers the calling thread and those it starts afterwards, so this belongs before
  // other threads are started.
  if (const int failed = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); failed != 0)
    return std::unexpected(std::string("cannot block the stop signals: ") + std::strerror(failed));
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    // Kept first, as the next call may change errno.
    const int err = errno;
    (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return std::unexpected(std::string("cannot read the stop signals: ") + std::strerror(err));
  }
  return StopSignals(fd);
}

// The source is left with -1, so only one object closes the descriptor.
StopSignals::StopSignals(StopSignals&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), received_(other.received_) {}

StopSignals::~StopSignals() {
  if (fd_ >= 0) ::close(fd_);
}

int StopSignals::received() {
  // The first signal read is remembered; 0 means none yet.
  if (received_ != 0 || fd_ < 0) return received_;
  signalfd_siginfo info{};
  ssize_t n = 0;
  do n = ::read(fd_, &info, sizeof info);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof info)) received_ = static_cast<int>(info.ssi_signo);
  return received_;
}

void StopSignals::run_stoppable(const std::function<void(std::stop_token)>& work) {
  std::stop_source stop;
  // Written to when the work ends, to wake the watcher from its endless poll.
  const int done = ::eventfd(0, EFD_CLOEXEC);
  if (done < 0) {
    log::warn("the stop signals are not watched: {}", sys_error("eventfd").to_string());
    work(stop.get_token());
    return;
  }
  auto watcher = start_thread("stop-signals", [&] {
    pollfd ready[2] = {{fd_, POLLIN, 0}, {done, POLLIN, 0}};
    while (::poll(ready, 2, -1) < 0 && errno == EINTR) {
    }
    if (ready[0].revents != 0) stop.request_stop();
  });
  // Without a watcher the work still runs, only unstoppable by signal.
  if (!watcher) log::warn("the stop signals are not watched: {}", watcher.error().to_string());
  work(stop.get_token());
  const std::uint64_t one = 1;
  (void)!::write(done, &one, sizeof one);
  if (watcher) watcher->join();
  ::close(done);
}

void StopSignals::end_by(int signal) {
  if (signal == 0) return;
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  // Blocked elsewhere or caught after all: the shell's code for it.
  ::_exit(128 + signal);
}

}  // namespace cw::tool
