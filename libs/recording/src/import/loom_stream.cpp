/*
 * Feeds downloaded bytes to a reader through a named pipe and waits for a child process to end,
 * both while watching the job's stop. The stream's calls run create(), watch(), write() as often
 * as needed, then finish(). write() puts bytes straight into the pipe while it has room and queues
 * the rest in held_, which flush() drains in order on later calls. wait_for() is the shared
 * blocking point: it sleeps in short polls, so a stop or the reader's end is noticed soon even if
 * the pipe stays full.
 */
#include "loom_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace cw::recording {
namespace {

// How often a wait looks at the job's stop.
constexpr int cancel_poll_ms = 100;
constexpr int pipe_bytes = 1 << 20;
// Above this, write() stops taking more and waits for the reader, which bounds memory when the
// download outruns the join.
constexpr std::size_t max_held_bytes = std::size_t{32} << 20;

UniqueFd open_pidfd(pid_t pid) {
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace

ChildEnd wait_for_child(Process& child, const Progress& job) {
  // A reaped child's pid may already belong to another process, so no pidfd is opened for it.
  // Without one, the poll below has no descriptors and is a plain 100 ms sleep.
  const UniqueFd ended = child.reaped() ? UniqueFd() : open_pidfd(child.pid());
  for (;;) {
    if (job.cancelled()) {
      child.kill();
      return {child.wait(), true};
    }
    auto status = child.try_wait();
    if (!status) return {std::unexpected(status.error()), false};
    if (*status) return {**status, false};
    // The pidfd wakes us when the child ends; without one we look again later.
    pollfd fds = {ended.get(), POLLIN, 0};
    (void)::poll(&fds, ended ? 1 : 0, cancel_poll_ms);
  }
}

std::expected<PartStream, int> PartStream::create(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) return std::unexpected(errno);
  PartStream stream;
  // Read and write: on Linux this never waits for the other end.
  stream.pipe_ = UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  if (!stream.pipe_) return std::unexpected(errno);
  // Fewer wake-ups for both sides; the default size works too.
  (void)::fcntl(stream.pipe_.get(), F_SETPIPE_SZ, pipe_bytes);
  // Watched after our own open, so every event is someone else's.
  stream.opens_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!stream.opens_) return std::unexpected(errno);
  if (::inotify_add_watch(stream.opens_.get(), path.c_str(), IN_OPEN | IN_ACCESS) < 0) {
    return std::unexpected(errno);
  }
  return stream;
}

std::expected<void, int> PartStream::watch(pid_t reader) {
  reader_ = open_pidfd(reader);
  if (!reader_) return std::unexpected(errno);
  return {};
}

bool PartStream::reader_opened() {
  // Reading the events consumes them, so the answer is kept in opened_ for later calls.
  if (opened_) return true;
  alignas(inotify_event) char events[4096];
  while (::read(opens_.get(), events, sizeof events) > 0) opened_ = true;
  return opened_;
}

std::expected<void, PartStream::Stop> PartStream::wait_for(int fd, short events, const Progress& job) {
  for (;;) {
    if (job.cancelled()) return std::unexpected(Stop::Cancelled);
    pollfd fds[2] = {{fd, events, 0}, {reader_.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, cancel_poll_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return std::unexpected(Stop::Failed);
    }
    // Checked before fd, because room in the pipe is of no use once the reader has ended. After a
    // timeout both revents are zero and the loop goes round to look at the stop again.
    if (fds[1].revents != 0) return std::unexpected(Stop::ReaderGone);
    if (fds[0].revents != 0) return {};
  }
}

std::expected<void, PartStream::Stop> PartStream::flush() {
  while (held() > 0) {
    const auto n = ::write(pipe_.get(), held_.data() + sent_, held());
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full pipe is not a failure: the rest stays held and the caller sees success, so callers
    // check held() to learn whether everything went out.
    if (n < 0 && errno == EAGAIN) break;
    error_ = errno;
    return std::unexpected(Stop::Failed);
  }
  if (held() == 0) {
    held_.clear();
    sent_ = 0;
  } else if (sent_ > held_.size() / 2) {
    // Erasing only once more than half is sent keeps the copying small: with 10 MB held and 6 MB
    // sent, 4 MB move; with 4 MB sent, nothing moves yet.
    held_.erase(0, sent_);
    sent_ = 0;
  }
  return {};
}

std::expected<void, PartStream::Stop> PartStream::write(std::string_view bytes, const Progress& job) {
  if (auto flushed = flush(); !flushed) return flushed;
  // New bytes may go straight to the pipe only when none are held, or they would overtake older
  // ones.
  if (held() == 0) {
    while (!bytes.empty()) {
      const auto n = ::write(pipe_.get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      error_ = errno;
      return std::unexpected(Stop::Failed);
    }
    if (bytes.empty()) return {};
  }
  // The pipe is full: a reader that has ended will never make room.
  pollfd gone = {reader_.get(), POLLIN, 0};
  if (::poll(&gone, 1, 0) > 0) return std::unexpected(Stop::ReaderGone);
  held_.append(bytes);
  // The bytes are queued first, so held_ can pass the limit by one call's worth. The wait ends at
  // the limit, not at empty.
  while (held() > max_held_bytes) {
    if (auto ready = wait_for(pipe_.get(), POLLOUT, job); !ready) return ready;
    if (auto flushed = flush(); !flushed) return flushed;
  }
  return {};
}

std::expected<void, PartStream::Stop> PartStream::finish(const Progress& job) {
  for (;;) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (held() == 0) break;
    if (auto ready = wait_for(pipe_.get(), POLLOUT, job); !ready) return ready;
  }
  while (!reader_opened()) {
    if (auto ready = wait_for(opens_.get(), POLLIN, job); !ready) return ready;
  }
  if (const int e = pipe_.close(); e != 0) {
    error_ = e;
    return std::unexpected(Stop::Failed);
  }
  return {};
}

}  // namespace cw::recording
