// Child processes started from an argument vector, never through a shell.
//
// A `Process` owns the child and the parent's ends of its pipes. Every pipe is
// created close-on-exec, so no other child inherits it, and the child gets
// only its three standard streams (every other descriptor is closed in it).
// SIGPIPE is ignored in this process from the first start on, so a write to a
// child that has gone away fails with EPIPE instead of killing us.
//
// A child never outlives this process: it gets SIGKILL when we end, however
// we end (the parent-death signal, set in the child before its exec). It
// leads a process group of its own, so kill() ends what it started too;
// only a child that reads our terminal (stdin inherited from a terminal)
// stays in our group, where the terminal lets it read.
//
// Children are forked (fork and exec, not posix_spawn, which cannot set the
// parent-death signal) from one thread of their own ("cw-spawn") that lives
// as long as the process: the kernel ties that signal to the forking thread.
// Between fork and exec the child runs async-signal-safe calls only.
//
// Threads: a child whose standard error is piped gets one thread ("cw-stderr")
// that drains that pipe while the child runs, into a bounded buffer, so a
// child that floods its error output never blocks on it. When the command
// has a line sink, the same thread also hands it every line as it arrives.
// The thread belongs to the `Process` and is stopped and joined when the
// process is waited for (wait, or a try_wait that finds it ended) or
// destroyed. Everything else runs on the caller's thread; one thread at a
// time may use a `Process`.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cw/core/sys_error.hpp"

namespace cw {

// How one standard stream of a child is set up.
enum class Stdio { Inherit, Null, Pipe };

// What to start: the program's path (used as given; no search of PATH) and
// the arguments that follow the program name, each passed as one argument.
struct Command {
  Command() = default;
  explicit Command(std::filesystem::path program_path, std::vector<std::string> arguments = {})
      : program(std::move(program_path)), args(std::move(arguments)) {}

  std::filesystem::path program;
  std::vector<std::string> args;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // Most bytes of error output kept. Beyond it the first and the last halves
  // are kept and the middle is replaced by one line saying how much was left out.
  std::size_t stderr_limit = std::size_t{1} << 20;
  // Asked size of the input and output pipes. Bigger pipes let a child read
  // or write a whole large record (a video frame) without waiting for us;
  // where the system refuses the size (unprivileged users are held to
  // fs.pipe-max-size, 1 MiB by default) 1 MiB is tried, then the default.
  std::size_t pipe_size = std::size_t{1} << 20;
  // The folder the child starts in; empty: this process's current folder.
  // A folder that does not exist makes the start fail.
  std::filesystem::path working_dir;
  // With standard error piped: called on the "cw-stderr" thread with each
  // line of error output while the child runs, without its line feed and a
  // carriage return before it; a last line without a line feed comes when
  // the output ends. Bytes are passed as they are (not checked as UTF-8); a
  // line longer than 64 KiB comes in pieces. Every line has been delivered
  // when wait() returns. The error output is also kept as stderr_bytes().
  std::function<void(std::string_view line)> stderr_lines;

  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& arg(std::string_view a) { return arg(std::string(a)); }
  Command& arg(const char* a) { return arg(std::string(a)); }
  Command& add_args(std::initializer_list<std::string_view> list) {
    for (auto a : list) args.emplace_back(a);
    return *this;
  }
};

// A failed system call: what was being done and the error it gave
// (context "start /usr/bin/ffmpeg", "write to the child's input", …; no path).
// to_string() gives "{context}: {system message}", or the message alone.
using ProcessError = SysError;

// "exit code: " and the code in decimal, or "0x" and lower-case hexadecimal
// when its top bit is set (exit code: 0xc0000005).
std::string exit_code_text(std::uint32_t code);

// How a child ended.
struct ExitStatus {
  enum class Kind { Exited, Signaled };
  Kind kind = Kind::Exited;
  int value = 0;  // the exit code, or the signal number

  [[nodiscard]] bool success() const { return kind == Kind::Exited && value == 0; }
  // "exit code: N" (see exit_code_text) or "signal: N".
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

class Process {
 public:
  // An empty record with no child; start() makes real ones.
  Process();
  // Starts the command. Fails when a pipe cannot be made or the program
  // cannot be executed (missing, not executable); no child is left behind.
  static std::expected<Process, ProcessError> start(const Command& command);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Closes the pipes; a child not yet waited for is killed (SIGKILL) and
  // reaped; the error-output thread is joined.
  ~Process();

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes all bytes to the child's standard input, retrying partial and
  // interrupted writes. EPIPE (see ProcessError::is_broken_pipe) means the
  // child closed its input or ended. Precondition: stdin is a pipe still open.
  std::expected<void, ProcessError> write_stdin(std::span<const std::byte> bytes);
  [[nodiscard]] bool stdin_open() const { return stdin_fd_ >= 0; }
  // Closes our end of the child's input, so it sees the end of its stream.
  void close_stdin();
  // Hands our end of the child's input to the caller, who closes it (to feed
  // the child from a thread of its own); -1 when there was none.
  [[nodiscard]] int take_stdin() { return std::exchange(stdin_fd_, -1); }

  // Reads until `buffer` is full or the child's output ends; gives the count
  // read (less than the size only at the end). Precondition: stdout is a pipe.
  std::expected<std::size_t, ProcessError> read_stdout(std::span<std::byte> buffer);
  std::expected<std::string, ProcessError> read_stdout_to_end();
  void close_stdout();
  // The descriptor of our end of the child's output (for callers that read it themselves), or -1.
  [[nodiscard]] int stdout_fd() const { return stdout_fd_; }
  // Hands our end of the child's output to the caller, who closes it; the
  // record keeps no output afterwards. -1 when there was none.
  [[nodiscard]] int take_stdout() { return std::exchange(stdout_fd_, -1); }

  // Waits for the child to end (once; later calls give the same status) and
  // then collects the rest of its error output.
  std::expected<ExitStatus, ProcessError> wait();
  // Whether the child has ended, without waiting: nothing while it runs;
  // its status once it has ended (it is then reaped, and the error output is
  // complete, as after wait()).
  std::expected<std::optional<ExitStatus>, ProcessError> try_wait();
  // Sends SIGKILL to the child and its process group unless the child has
  // been reaped already.
  void kill();
  [[nodiscard]] bool reaped() const { return status_.has_value(); }

  // The error output collected so far; complete once wait() has returned.
  [[nodiscard]] std::string stderr_bytes() const;

 private:
  struct ErrorDrain;
  void release() noexcept;
  void reaped_with(int wait_status);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  bool own_group_ = false;
  std::optional<ExitStatus> status_;
  std::unique_ptr<ErrorDrain> drain_;
};

// What a command run to its end gave.
struct Output {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Runs the command to its end with standard input empty and both outputs captured.
std::expected<Output, ProcessError> run_capture(Command command);
// Runs the command to its end with all three standard streams on /dev/null.
std::expected<ExitStatus, ProcessError> run_status(Command command);

}  // namespace cw
