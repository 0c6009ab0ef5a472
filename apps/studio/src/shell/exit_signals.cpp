/*
 * Two descriptors feed one polling thread: a signalfd brings the signals and an eventfd ends the
 * thread. The thread stores a signal number in `pending_` and calls `wake_`, and `take` empties
 * that slot. The signals must be blocked before `start`, since a signalfd alone does not hold off
 * their default action.
 */
#include "shell/exit_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace cw::studio {

namespace {

sigset_t exit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

bool block_exit_signals() {
  const sigset_t set = exit_set();
  return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void unblock_exit_signals() {
  const sigset_t set = exit_set();
  (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::unique_ptr<ExitSignals> ExitSignals::start(std::function<void()> wake) {
  const sigset_t set = exit_set();
  const int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (sfd < 0) return nullptr;
  const int efd = ::eventfd(0, EFD_CLOEXEC);
  if (efd < 0) {
    ::close(sfd);
    return nullptr;
  }
  // The object owns both descriptors from here, so its destructor closes them even if starting the
  // thread throws.
  std::unique_ptr<ExitSignals> signals(new ExitSignals(sfd, efd, std::move(wake)));
  signals->thread_ = std::thread([s = signals.get()] { s->run(); });
  pthread_setname_np(signals->thread_.native_handle(), "cw-signals");
  return signals;
}

ExitSignals::ExitSignals(int signal_fd, int stop_fd, std::function<void()> wake)
    : signal_fd_(signal_fd), stop_fd_(stop_fd), wake_(std::move(wake)) {}

ExitSignals::~ExitSignals() {
  // An eventfd write takes exactly eight bytes; nothing reads the count back, so `stop_fd_` stays
  // readable until `run` sees it.
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(signal_fd_);
  ::close(stop_fd_);
}

std::optional<int> ExitSignals::take() {
  // Reads and clears in one step, so a signal stored meanwhile is not lost.
  const int signal = pending_.exchange(0);
  if (signal == 0) return std::nullopt;
  return signal;
}

void ExitSignals::run() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first: with both ready, the stop wins and `wake_` is not called.
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    // A second signal while the first is handled changes nothing.
    int none = 0;
    (void)pending_.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
    // Runs even if the slot was full: SIGINT (2), then SIGTERM (15) before a `take`, keeps 2 but
    // wakes twice.
    if (wake_) wake_();
  }
}

}  // namespace cw::studio
