/*
 * Cuts a child's piped output into lines: it polls the pipe, appends what it reads to a carry-over
 * string and hands out each piece that ends in a line feed. Text after the last one waits for the
 * next read or the end of the output.
 */
#include "shell/child_lines.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace cw::studio {

namespace {

constexpr std::size_t read_buffer_bytes = 8192;
// How often a silent child is looked at for a stop request.
constexpr int cancel_poll_ms = 100;

}  // namespace

LinesEnd read_child_lines(Process& child, const Progress& progress,
                          const std::function<void(std::string_view line)>& on_line) {
  auto stop = [&] {
    child.kill();
    (void)child.wait();
    return LinesEnd::Cancelled;
  };
  std::string pending;
  std::vector<char> buffer(read_buffer_bytes);
  for (;;) {
    pollfd p{child.stdout_fd(), POLLIN, 0};
    int ready = ::poll(&p, 1, cancel_poll_ms);
    if (progress.cancelled()) return stop();
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (ready < 0) break;
    // A closed pipe also ends the poll, and read then returns 0, which leaves the loop.
    ssize_t n = ::read(child.stdout_fd(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (progress.cancelled()) return stop();
      on_line(std::string_view(pending).substr(start, end - start));
    }
    // After "ab\ncd" start is 3, so "cd" stays for the next read to complete.
    pending.erase(0, start);
  }
  // The last line may come without a line feed.
  if (!pending.empty()) {
    if (progress.cancelled()) return stop();
    on_line(pending);
  }
  return LinesEnd::Ended;
}

}  // namespace cw::studio
