// A named pipe in the parts folder through which ffmpeg reads the parts of
// an HLS download while they arrive, so the join runs alongside the fetching
// instead of after it.
//
// We hold the pipe open for reading and writing: opening it never waits for
// ffmpeg, ffmpeg's open never waits for us, and a write never fails because
// ffmpeg has not opened it yet. ffmpeg sees the end of the stream once our
// end is closed; finish() waits until ffmpeg has opened the pipe first (the
// bytes still in it would go with the last open end otherwise). Every wait
// also ends when ffmpeg ends or the job is stopped, so a dead ffmpeg
// never holds the download. One thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "loom_requests.hpp"

namespace cw::recording {

// How a child that we waited for ended: its status, or the job's stop, which
// killed it (SIGKILL, then reaped) within about 100 ms of the request.
struct ChildEnd {
  std::expected<ExitStatus, ProcessError> status;
  bool cancelled = false;
};
ChildEnd wait_for_child(Process& child, const Progress& job);

class PartStream {
 public:
  enum class Stop {
    ReaderGone,  // ffmpeg ended before it took the whole stream
    Cancelled,
    Failed,  // a system call failed; error() has its errno
  };

  // Makes the pipe (mode 0600) at `path`; the errno of a failure.
  static std::expected<PartStream, int> create(const std::filesystem::path& path);

  // The reader to wait on, right after it was started (before it can be
  // reaped); the errno of a failure.
  std::expected<void, int> watch(pid_t reader);

  std::expected<void, Stop> write(std::string_view bytes, const Progress& job);
  // Waits for the bytes held in memory to be in the pipe, for the reader to
  // have opened it, then closes our end.
  std::expected<void, Stop> finish(const Progress& job);

  [[nodiscard]] int error() const { return error_; }

 private:
  PartStream() = default;
  // Waits for `fd` to be ready for `events`, the reader's end or the job's stop.
  std::expected<void, Stop> wait_for(int fd, short events, const Progress& job);
  bool reader_opened();
  // Moves held bytes into the pipe as far as it takes them without waiting.
  std::expected<void, Stop> flush();
  [[nodiscard]] std::size_t held() const { return held_.size() - sent_; }

  UniqueFd pipe_;
  UniqueFd opens_;    // inotify: the pipe opened or read by someone else
  UniqueFd reader_;   // pidfd of ffmpeg
  std::string held_;  // bytes the pipe had no room for, from sent_ on
  std::size_t sent_ = 0;
  bool opened_ = false;
  int error_ = 0;
};

}  // namespace cw::recording
