/*
 * Runs real child programs through Command and Process and checks what comes back: exit status,
 * captured output, error lines and failures to start. Short tests hand a Command to run_capture or
 * run_status, while the others start a Process, work its pipes by hand and then wait. The order of
 * pipe calls matters, since a child that reads to the end of its input finishes only once
 * close_stdin has been called. Tests about killing watch processes that are not their own children
 * through pidfds, which waitpid could not do.
 */
#include "cw/core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cw/testing/files.hpp"

#include <gtest/gtest.h>

namespace cw {
namespace {

// The whole script travels as the single argument after -c, so redirections, pipes and `$$` are
// read by the child shell and not by Command.
Command sh(std::string script) {
  Command c("/bin/sh");
  c.add_args({"-c"}).arg(std::move(script));
  return c;
}

// Whether the process `pid` (not necessarily our child) ends within a
// generous bound; a process that is still running afterwards fails the test.
bool ends_within_bound(int pidfd) {
  // A pidfd turns readable when its process ends, which works for a process that is not our child.
  pollfd fd{pidfd, POLLIN, 0};
  int r;
  // A signal that interrupts the poll starts the 20 seconds afresh; a timeout gives 0 and so
  // false.
  while ((r = ::poll(&fd, 1, 20000)) < 0 && errno == EINTR) {
  }
  return r == 1;
}

// Gives -1 on failure. Once open, the descriptor stays tied to this one process even if its pid is
// later given to another.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The span only points into `s`, so the string must outlive its use. A temporary passed inside a
// write_stdin call lives until that call has returned.
std::span<const std::byte> bytes_of(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

TEST(ProcessTest, ArgumentsReachTheProgramVerbatim) {
  // Each argument arrives as one argument; nothing is interpreted by a shell.
  Command c("/usr/bin/printf");
  // printf repeats its format for each remaining argument, so every argument shows up between its
  // own brackets, the empty one as `[]`.
  c.add_args({"[%s]\n", "two words", "$HOME", "a;b|c", "'q\"", "", "-x"});
  auto out = run_capture(c);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->stdout_bytes, "[two words]\n[$HOME]\n[a;b|c]\n['q\"]\n[]\n[-x]\n");
  EXPECT_EQ(out->stderr_bytes, "");
}

TEST(ProcessTest, CapturesOutputsSeparately) {
  auto out = run_capture(sh("printf out; printf err >&2; exit 0"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "out");
  EXPECT_EQ(out->stderr_bytes, "err");
}

TEST(ProcessTest, ExitStatusTexts) {
  struct Case {
    const char* script;
    ExitStatus status;
    const char* text;
  };
  // The last script kills its own shell, as `$$` is the pid of that shell, and so gives a signal
  // instead of an exit code.
  const Case cases[] = {
      {"exit 0", {ExitStatus::Kind::Exited, 0}, "exit code: 0"},
      {"exit 3", {ExitStatus::Kind::Exited, 3}, "exit code: 3"},
      {"exit 255", {ExitStatus::Kind::Exited, 255}, "exit code: 255"},
      {"kill -9 $$", {ExitStatus::Kind::Signaled, SIGKILL}, "signal: 9"},
  };
  for (const auto& c : cases) {
    auto st = run_status(sh(c.script));
    ASSERT_TRUE(st) << c.script;
    EXPECT_EQ(*st, c.status) << c.script;
    EXPECT_EQ(st->to_string(), c.text) << c.script;
  }
  // Codes up to 0x7fffffff are written in decimal; 0xc0000005, which has the top bit set, comes
  // out in hexadecimal.
  EXPECT_EQ(exit_code_text(1), "exit code: 1");
  EXPECT_EQ(exit_code_text(0x7fffffff), "exit code: 2147483647");
  EXPECT_EQ(exit_code_text(0xc0000005), "exit code: 0xc0000005");
}

TEST(ProcessTest, MissingProgramIsAnErrorWithItsPath) {
  auto p = Process::start(Command("/nonexistent/tool"));
  ASSERT_FALSE(p);
  // The failed launch is reported by start itself, with the system's code, and not as an exit
  // status to be found later by wait.
  EXPECT_EQ(p.error().code, std::error_code(ENOENT, std::system_category()));
  EXPECT_NE(p.error().to_string().find("/nonexistent/tool"), std::string::npos);
}

TEST(ProcessTest, InputPipeCarriesLargeDataAndEndsOnClose) {
  Command c("/usr/bin/wc", {"-c"});
  c.stdin_mode = Stdio::Pipe;
  c.stdout_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  // 8 MiB is more than the pipe holds by default, so the write finishes only because the child
  // reads meanwhile. wc prints its count at the end of input, so reading before close_stdin would
  // wait forever.
  std::string data(8 << 20, 'x');
  ASSERT_TRUE(p->write_stdin(bytes_of(data)));
  p->close_stdin();
  auto out = p->read_stdout_to_end();
  ASSERT_TRUE(out);
  EXPECT_EQ(std::stoul(*out), data.size());
  auto st = p->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
}

TEST(ProcessTest, ReadFillsTheBufferUntilTheEnd) {
  Command c = sh("printf abcdefgh");
  c.stdout_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  // Eight bytes through a buffer of five come as 5, then 3, then 0; a count of 0 is the end of the
  // output and not an error.
  std::array<std::byte, 5> buf{};
  auto n = p->read_stdout(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 5u);
  n = p->read_stdout(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  n = p->read_stdout(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST(ProcessTest, FloodedErrorOutputNeverBlocksAndIsBounded) {
  // 8 MB of error output before the child writes its result: without a
  // concurrent drain the child blocks on a full pipe and we on its output.
  Command c = sh("printf BEGIN >&2; head -c 8000000 /dev/zero | tr '\\0' x >&2; printf END >&2; printf done");
  // The child writes 5 + 8000000 + 3 = 8000008 bytes. With 4096 kept from the start and the end,
  // 7995912 are left out, the number in the note; the 100 bytes of slack below make room for that
  // note.
  c.stderr_limit = 4096;
  auto out = run_capture(c);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "done");
  const std::string& err = out->stderr_bytes;
  EXPECT_LT(err.size(), 4096u + 100u);
  EXPECT_EQ(err.substr(0, 5), "BEGIN");
  EXPECT_EQ(err.substr(err.size() - 3), "END");
  EXPECT_NE(err.find("[… 7995912 bytes of error output left out …]"), std::string::npos) << err.size();
}

TEST(ProcessTest, WritingToAChildThatEndedIsBrokenPipeNotADeath) {
  Command c("/usr/bin/true");
  c.stdin_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  // Once it has been reaped no reader is left, so the write must fail with EPIPE.
  ASSERT_TRUE(p->wait());
  // Getting an error back at all also shows that SIGPIPE did not end the test process.
  std::string data(1 << 16, 'x');
  auto w = p->write_stdin(bytes_of(data));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().is_broken_pipe()) << w.error().to_string();
}

TEST(ProcessTest, OnlyStandardStreamsReachTheChild) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);
  // `test -e` exits with 1 when the path does not exist, so exit code 1 below means the descriptor
  // is not open in the child.
  Command c("/usr/bin/test", {"-e", "/proc/self/fd/" + std::to_string(leaked)});
  c.stdout_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  // Our end of the pipe must close on exec too, or a program started later would inherit it.
  EXPECT_NE(::fcntl(p->stdout_fd(), F_GETFD) & FD_CLOEXEC, 0);
  auto st = p->wait();
  ::close(leaked);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->to_string(), "exit code: 1");
}

TEST(ProcessTest, PipesGetTheAskedSizeOrTheFallback) {
  // Both sizes are powers of two, which the kernel need not round up, so the size read back can be
  // compared exactly.
  for (std::size_t asked : {std::size_t{1} << 20, std::size_t{16} << 20}) {
    Command c("/usr/bin/true");
    c.stdout_mode = Stdio::Pipe;
    c.pipe_size = asked;
    auto p = Process::start(c);
    ASSERT_TRUE(p);
    int size = ::fcntl(p->stdout_fd(), F_GETPIPE_SZ);
    // Unprivileged users are held to fs.pipe-max-size; then 1 MiB is taken.
    EXPECT_TRUE(std::size_t(size) == asked || std::size_t(size) == std::size_t{1} << 20) << size;
    ASSERT_TRUE(p->wait());
  }
}

TEST(ProcessTest, KillEndsAChildAndWaitRepeats) {
  Command c("/usr/bin/sleep", {"1000"});
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  p->kill();
  auto st = p->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->to_string(), "signal: 9");
  // The system hands out a child's status once, so the second wait has to answer from the status
  // kept by the first.
  auto again = p->wait();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *st);
}

TEST(ProcessTest, DroppingARunningChildKillsAndReapsIt) {
  // Declared outside the block so that the pid can still be probed after the record is destroyed.
  pid_t pid = -1;
  {
    Command c("/usr/bin/sleep", {"1000"});
    c.stdin_mode = Stdio::Pipe;
    c.stdout_mode = Stdio::Pipe;
    c.stderr_mode = Stdio::Pipe;
    auto p = Process::start(c);
    ASSERT_TRUE(p);
    pid = p->pid();
    Process moved = std::move(*p);  // ownership moves with the record
    EXPECT_EQ(moved.pid(), pid);
  }
  // Reaped: the pid is gone (not a zombie waiting for us).
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A child that ignores both the end of its input and SIGPIPE (as ffmpeg's
// screen capture does) still ends when the process that started it is
// killed outright.
TEST(ProcessTest, AChildEndsWithAParentKilledOutright) {
  // Carries the pid of the sleeping child from the helper to the test, which has no other way to
  // learn it.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    Command c = sh("trap '' PIPE; exec sleep 100000");
    c.stdin_mode = Stdio::Pipe;
    c.stdout_mode = Stdio::Pipe;
    auto p = Process::start(c);
    pid_t child = p ? p->pid() : -1;
    if (::write(report[1], &child, sizeof child) != sizeof child) ::_exit(1);
    // The helper never leaves this loop, so the destructor of its Process cannot run and end the
    // child in the ordinary way.
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  ASSERT_GT(child, 0);
  // Opened before the helper is killed: the helper never reaps its child, so until then the pid
  // cannot pass to another process.
  int pidfd = open_pidfd(child);
  ASSERT_GE(pidfd, 0);
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);
  bool ended = ends_within_bound(pidfd);
  if (!ended) ::kill(child, SIGKILL);
  ::close(pidfd);
  EXPECT_TRUE(ended);
}

// One kill ends the child and what it started.
TEST(ProcessTest, KillEndsTheChildsOwnChildrenToo) {
  // `echo $!` prints the pid of the background sleep, and `wait` keeps the shell alive until the
  // kill.
  Command c = sh("sleep 100000 & echo $!; wait");
  c.stdin_mode = Stdio::Null;
  c.stdout_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  std::string line;
  // read_stdout fills its buffer or waits for the end, and the sleeping grandchild holds the
  // output open. A buffer longer than the line would therefore block; one byte at a time stops at
  // the line feed.
  std::array<std::byte, 1> b{};
  while (p->read_stdout(b).value_or(0) == 1 && static_cast<char>(b[0]) != '\n')
    line += static_cast<char>(b[0]);
  pid_t grandchild = std::stoi(line);
  int pidfd = open_pidfd(grandchild);
  ASSERT_GE(pidfd, 0);
  p->kill();
  ASSERT_TRUE(p->wait());
  bool ended = ends_within_bound(pidfd);
  if (!ended) ::kill(grandchild, SIGKILL);
  ::close(pidfd);
  EXPECT_TRUE(ended);
}

TEST(ProcessTest, ErrorLinesReachTheSinkWhileTheChildRuns) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  // The child writes two lines, then waits for us before its last words.
  Command c = sh("printf 'one\\r\\ntwo\\n\\n' >&2; read go; printf 'bad \\377\\376 end' >&2");
  c.stdin_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  // Called from another thread while the test sleeps on `changed`, hence the lock around `lines`.
  c.stderr_lines = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
    changed.notify_all();
  };
  auto p = Process::start(c);
  ASSERT_TRUE(p) << p.error().to_string();
  {
    std::unique_lock lock(mutex);
    // Exactly three is a stable count, as the child now sits in `read go`. The empty line counts
    // as a line, and "one" has lost its carriage return as well as its line feed.
    changed.wait(lock, [&] { return lines.size() == 3; });
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", ""}));
  }
  ASSERT_TRUE(p->write_stdin(bytes_of("go\n")));
  auto st = p->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->success());
  // The last line had no line feed; its bytes come as they are.
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "bad \xff\xfe end"}));
  // The collected bytes keep the line ends that the sink's lines drop.
  EXPECT_EQ(p->stderr_bytes(), "one\r\ntwo\n\nbad \xff\xfe end");
}

TEST(ProcessTest, AVeryLongLineComesInPieces) {
  std::vector<std::size_t> sizes;
  Command c = sh("head -c 150000 /dev/zero | tr '\\0' x >&2");
  c.stderr_mode = Stdio::Pipe;
  c.stderr_lines = [&](std::string_view line) { sizes.push_back(line.size()); };
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->wait());
  // Pieces of at most 65536 bytes: 150000 gives two full ones and a rest of 18928. `sizes` needs
  // no lock because it is read only after wait has returned.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 65536, 150000 - 2 * 65536}));
}

TEST(ProcessTest, StartsInTheWorkingFolder) {
  testing::TempFolder folder;
  Command c("/bin/pwd");
  c.working_dir = folder.path();
  auto out = run_capture(c);
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->stdout_bytes, folder.path().string() + "\n");

  // A missing folder fails the start with the same code as a missing program.
  c.working_dir = folder / "missing";
  auto failed = run_capture(c);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, std::errc::no_such_file_or_directory);
}

TEST(ProcessTest, TryWaitDoesNotBlock) {
  Command c("/bin/cat");
  c.stdin_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p);
  auto running = p->try_wait();
  ASSERT_TRUE(running);
  // The outer result says that the call worked, the empty optional inside that the child is still
  // running: cat waits on the input we hold open.
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(p->reaped());

  p->close_stdin();
  // Block until the child has ended, leaving it for try_wait to reap.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(p->pid()), &info, WEXITED | WNOWAIT), 0);
  auto ended = p->try_wait();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->has_value());
  EXPECT_TRUE((*ended)->success());
  EXPECT_TRUE(p->reaped());
  auto again = p->wait();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, **ended);
}

}  // namespace
}  // namespace cw
