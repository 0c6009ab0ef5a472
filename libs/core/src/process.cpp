#include "cw/core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace cw {

namespace {

ProcessError errno_error(std::string context, int err = errno) {
  return sys_error(std::move(context), {}, err);
}

void close_fd(int& fd) noexcept {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Bigger pipes mean fewer wake-ups when frames of several megabytes go through.
void widen_pipe(int fd, std::size_t size) noexcept {
  constexpr std::size_t fallback = std::size_t{1} << 20;
  constexpr std::size_t most = std::size_t{1} << 30;
  size = std::min(size, most);
  if (size > fallback && ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) return;
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min(size, fallback)));
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

std::expected<void, ProcessError> make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_error("create a pipe"));
  p.read = fds[0];
  p.write = fds[1];
  return {};
}

// Everything the child needs between fork and exec, made before the fork:
// the child may only call async-signal-safe functions, so it allocates
// nothing and touches no lock.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  std::array<Stdio, 3> modes{};
  std::array<int, 3> pipe_fds{-1, -1, -1};  // the child's end, for Stdio::Pipe
  const char* working_dir = nullptr;
  bool own_group = false;
  pid_t parent = -1;
  int report_fd = -1;  // close-on-exec; gets the errno of a failed step
  int max_fd = 1024;   // for closing descriptors where close_range is missing
};

void write_errno(int fd, int err) noexcept {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

// Moves `fd` to 3 or above, so that setting up 0, 1 and 2 cannot overwrite it.
int above_stdio(int fd) noexcept {
  if (fd < 0 || fd > 2) return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void close_range_from(unsigned first, unsigned last, int max_fd) noexcept {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(max_fd); ++fd)
    ::close(static_cast<int>(fd));
}

// The child between fork and exec. Ends in the program or in _exit.
[[noreturn]] void run_child(const ChildPlan& plan) noexcept {
  int report = above_stdio(plan.report_fd);
  auto fail = [report](int err) {
    if (report >= 0) write_errno(report, err);
    ::_exit(127);
  };
  if (report < 0) fail(errno);
  // Default dispositions for every signal (SIGPIPE is ignored in the parent);
  // all are still blocked, as they were on the forking thread.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(sig, &action, nullptr);
  }
  // One kill of the group ends whatever the child starts too.
  if (plan.own_group && ::setpgid(0, 0) != 0) fail(errno);
  // The child must not outlive us: a recorder killed hard would leave its
  // capture running. The kernel sends the signal when the forking thread
  // ends; a parent that ended before the call is seen by its pid.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != plan.parent) fail(ESRCH);

  std::array<int, 3> sources = plan.pipe_fds;
  for (int i = 0; i < 3; ++i)
    if (plan.modes[i] == Stdio::Pipe && (sources[i] = above_stdio(sources[i])) < 0) fail(errno);
  for (int i = 0; i < 3; ++i) {
    switch (plan.modes[i]) {
      case Stdio::Inherit:
        break;
      case Stdio::Null: {
        int fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
        if (fd < 0) fail(errno);
        if (fd != i) {
          if (::dup2(fd, i) < 0) fail(errno);
          ::close(fd);
        }
        break;
      }
      case Stdio::Pipe:
        if (::dup2(sources[i], i) < 0) fail(errno);  // the copy is not close-on-exec
        break;
    }
  }
  if (plan.working_dir && ::chdir(plan.working_dir) != 0) fail(errno);
  // Whatever else this process has open (without close-on-exec) stays out of the child.
  close_range_from(3, static_cast<unsigned>(report) - 1, plan.max_fd);
  close_range_from(static_cast<unsigned>(report) + 1, ~0u, plan.max_fd);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  write_errno(report, errno);
  ::_exit(127);
}

// Forks every child from one thread that lives as long as the process. The
// kernel sends a child's parent-death signal when the thread that forked it
// ends, not the process, and a Process may well outlive the thread that
// started it. The thread keeps every signal blocked, so no handler of ours
// can run in a child before it has reset them.
class Spawner {
 public:
  explicit Spawner(pid_t owner) : owner_(owner) {}

  // The spawner of this process; a child of a fork() gets its own (the
  // parent's thread did not come along).
  static Spawner& get() {
    static std::atomic<Spawner*> current{nullptr};
    pid_t me = ::getpid();
    for (;;) {
      Spawner* s = current.load();
      if (s && s->owner_ == me) return *s;
      auto* fresh = new Spawner(me);
      // The one of another process is left as it is: its lock may be held
      // by a thread that did not come along.
      if (current.compare_exchange_strong(s, fresh)) {
        fresh->start();
        return *fresh;
      }
      delete fresh;
    }
  }

  // Runs `job` on the spawner's thread and waits for it.
  void run(const std::function<void()>& job) {
    if (!started_.load()) {
      job();  // no thread could be made: fork from here
      return;
    }
    bool done = false;
    std::unique_lock lock(mutex_);
    jobs_.push_back({&job, &done});
    changed_.notify_all();
    finished_.wait(lock, [&] { return done; });
  }

 private:
  struct Job {
    const std::function<void()>* job;
    bool* done;
  };

  void start() {
    try {
      std::thread thread([this] { loop(); });
      pthread_setname_np(thread.native_handle(), "cw-spawn");
      thread.detach();
      started_.store(true);
    } catch (const std::system_error&) {
    }
  }

  [[noreturn]] void loop() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !jobs_.empty(); });
      Job next = jobs_.front();
      jobs_.pop_front();
      lock.unlock();
      (*next.job)();
      lock.lock();
      *next.done = true;
      finished_.notify_all();
    }
  }

  const pid_t owner_;
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable finished_;
  std::deque<Job> jobs_;
};

// Forks and starts the child as `plan` says, blocking every signal on the
// calling thread around the fork. The pid, or the errno of the fork or of
// the child's first failed step (the child is then reaped).
std::expected<pid_t, int> fork_child(ChildPlan plan) {
  Pipe report;
  if (auto made = make_pipe(report); !made) return std::unexpected(made.error().errno_value());
  plan.report_fd = report.write;
  plan.parent = ::getpid();

  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return std::unexpected(fork_errno);
  // Set from both sides, so that the group exists whichever runs first.
  if (plan.own_group) (void)::setpgid(pid, pid);
  close_fd(report.write);

  // The report pipe closes at the exec: nothing read means the program runs.
  int child_errno = 0;
  ssize_t n;
  while ((n = ::read(report.read, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return pid;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(child_errno != 0 ? child_errno : EIO);
}

}  // namespace

std::string exit_code_text(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

std::string ExitStatus::to_string() const {
  switch (kind) {
    case Kind::Exited:
      return exit_code_text(static_cast<std::uint32_t>(value));
    case Kind::Signaled:
      return fmt::format("signal: {}", value);
  }
  return {};
}

// Drains a child's standard error on its own thread into a bounded buffer.
// The thread runs until the pipe ends or a stop is requested; on a stop it
// reads what is already in the pipe and ends. Once the child has been reaped
// everything it wrote is in the pipe, so that final read is complete.
struct Process::ErrorDrain {
  int fd = -1;
  int wake = -1;
  std::size_t head_limit = 0;
  std::size_t tail_limit = 0;

  mutable std::mutex mutex;
  std::string head;
  std::string tail;  // may grow to twice tail_limit before it is cut
  std::size_t total = 0;

  // Line delivery; both touched only by the drain thread.
  std::function<void(std::string_view)> on_line;
  std::string partial;

  std::jthread thread;

  ErrorDrain(int read_fd, std::size_t limit, std::function<void(std::string_view)> lines)
      : fd(read_fd), on_line(std::move(lines)) {
    head_limit = limit / 2;
    tail_limit = limit - head_limit;
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int flags = ::fcntl(fd, F_GETFL);
    (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  ~ErrorDrain() {
    if (thread.joinable()) {
      thread.request_stop();
      thread.join();
    }
    close_fd(fd);
    close_fd(wake);
  }
  ErrorDrain(const ErrorDrain&) = delete;
  ErrorDrain& operator=(const ErrorDrain&) = delete;

  void start() {
    thread = std::jthread([this](std::stop_token stop) { run(stop); });
    pthread_setname_np(thread.native_handle(), "cw-stderr");
  }

  void finish() {
    if (thread.joinable()) {
      thread.request_stop();
      thread.join();
    }
  }

  void append(const char* data, std::size_t n) {
    std::lock_guard lock(mutex);
    total += n;
    if (head.size() < head_limit) {
      std::size_t take = std::min(n, head_limit - head.size());
      head.append(data, take);
      data += take;
      n -= take;
    }
    if (n == 0 || tail_limit == 0) return;
    tail.append(data, n);
    if (tail.size() > 2 * tail_limit) tail.erase(0, tail.size() - tail_limit);
  }

  static constexpr std::size_t longest_line = std::size_t{64} << 10;

  void deliver(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    on_line(line);
  }

  // Hands every complete line of `bytes` to the sink and keeps the rest.
  void feed_lines(std::string_view bytes) {
    if (!on_line) return;
    for (;;) {
      auto end = bytes.find('\n');
      if (end == std::string_view::npos) break;
      if (partial.empty()) {
        deliver(bytes.substr(0, end));
      } else {
        partial.append(bytes.substr(0, end));
        deliver(partial);
        partial.clear();
      }
      bytes.remove_prefix(end + 1);
    }
    partial.append(bytes);
    while (partial.size() >= longest_line) {
      on_line(std::string_view(partial).substr(0, longest_line));
      partial.erase(0, longest_line);
    }
  }

  void flush_lines() {
    if (on_line && !partial.empty()) {
      deliver(partial);
      partial.clear();
    }
  }

  // Reads what the pipe holds now. False once the pipe has ended or failed.
  bool read_available() {
    std::array<char, 65536> buf;
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        append(buf.data(), static_cast<std::size_t>(n));
        feed_lines(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  void run(const std::stop_token& stop) {
    drain(stop);
    flush_lines();
  }

  void drain(const std::stop_token& stop) {
    std::stop_callback on_stop(stop, [this] {
      std::uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
    });
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
      int r = ::poll(fds.data(), fds.size(), -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0 && !read_available()) return;
      if (fds[1].revents != 0) {
        read_available();
        return;
      }
    }
  }

  std::string text() const {
    std::lock_guard lock(mutex);
    std::size_t kept_tail = std::min(tail.size(), tail_limit);
    std::size_t dropped = total - head.size() - kept_tail;
    std::string out = head;
    if (dropped > 0) out += fmt::format("\n[… {} bytes of error output left out …]\n", dropped);
    out.append(tail, tail.size() - kept_tail, kept_tail);
    return out;
  }
};

std::expected<Process, ProcessError> Process::start(const Command& command) {
  ignore_sigpipe();

  Pipe in, out, err;
  if (command.stdin_mode == Stdio::Pipe) {
    if (auto r = make_pipe(in); !r) return std::unexpected(r.error());
  }
  if (command.stdout_mode == Stdio::Pipe) {
    if (auto r = make_pipe(out); !r) return std::unexpected(r.error());
  }
  if (command.stderr_mode == Stdio::Pipe) {
    if (auto r = make_pipe(err); !r) return std::unexpected(r.error());
  }

  ChildPlan plan;
  plan.modes = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  plan.pipe_fds = {in.read, out.write, err.write};
  if (!command.working_dir.empty()) plan.working_dir = command.working_dir.c_str();
  // A child reading our terminal must stay in its foreground group, or the
  // terminal stops it.
  plan.own_group = !(command.stdin_mode == Stdio::Inherit && ::isatty(STDIN_FILENO));
  struct rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    plan.max_fd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20));

  std::string program = command.program.string();
  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(program.data());
  std::vector<std::string> args = command.args;  // exec wants mutable strings
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = environ;

  std::expected<pid_t, int> forked = std::unexpected(EIO);
  Spawner::get().run([&] { forked = fork_child(plan); });
  if (!forked) return std::unexpected(errno_error("start " + program, forked.error()));
  pid_t pid = *forked;

  Process p;
  p.pid_ = pid;
  p.own_group_ = plan.own_group;
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (in.write >= 0) {
    widen_pipe(in.write, command.pipe_size);
    p.stdin_fd_ = std::exchange(in.write, -1);
  }
  if (out.read >= 0) {
    widen_pipe(out.read, command.pipe_size);
    p.stdout_fd_ = std::exchange(out.read, -1);
  }
  if (err.read >= 0) {
    p.drain_ =
        std::make_unique<ErrorDrain>(std::exchange(err.read, -1), command.stderr_limit, command.stderr_lines);
    p.drain_->start();
  }
  return p;
}

Process::Process() = default;

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      own_group_(std::exchange(other.own_group_, false)),
      status_(std::exchange(other.status_, std::nullopt)),
      drain_(std::move(other.drain_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    own_group_ = std::exchange(other.own_group_, false);
    status_ = std::exchange(other.status_, std::nullopt);
    drain_ = std::move(other.drain_);
  }
  return *this;
}

Process::~Process() {
  release();
}

void Process::release() noexcept {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  if (pid_ > 0 && !status_) {
    kill();
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  drain_.reset();
}

std::expected<void, ProcessError> Process::write_stdin(std::span<const std::byte> bytes) {
  const std::byte* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(stdin_fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("write to the child's input"));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

void Process::close_stdin() {
  close_fd(stdin_fd_);
}

void Process::close_stdout() {
  close_fd(stdout_fd_);
}

std::expected<std::size_t, ProcessError> Process::read_stdout(std::span<std::byte> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::read(stdout_fd_, buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("read the child's output"));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::expected<std::string, ProcessError> Process::read_stdout_to_end() {
  std::string out;
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(stdout_fd_, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("read the child's output"));
    }
    if (n == 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

std::expected<ExitStatus, ProcessError> Process::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(errno_error("wait for the child", ECHILD));
  int st = 0;
  for (;;) {
    if (::waitpid(pid_, &st, 0) >= 0) break;
    if (errno != EINTR) return std::unexpected(errno_error("wait for the child"));
  }
  reaped_with(st);
  return *status_;
}

std::expected<std::optional<ExitStatus>, ProcessError> Process::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(errno_error("wait for the child", ECHILD));
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return std::optional<ExitStatus>{};
    if (r > 0) break;
    if (errno != EINTR) return std::unexpected(errno_error("wait for the child"));
  }
  reaped_with(st);
  return status_;
}

void Process::reaped_with(int st) {
  if (WIFSIGNALED(st)) {
    status_ = ExitStatus{ExitStatus::Kind::Signaled, WTERMSIG(st)};
  } else {
    status_ = ExitStatus{ExitStatus::Kind::Exited, WEXITSTATUS(st)};
  }
  if (drain_) drain_->finish();
}

void Process::kill() {
  if (pid_ <= 0 || status_) return;
  // Until it is reaped the child's pid, and so its group's id, stays ours.
  if (own_group_ && ::kill(-pid_, SIGKILL) == 0) return;
  ::kill(pid_, SIGKILL);
}

std::string Process::stderr_bytes() const {
  return drain_ ? drain_->text() : std::string();
}

std::expected<Output, ProcessError> run_capture(Command command) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto p = Process::start(command);
  if (!p) return std::unexpected(p.error());
  auto out = p->read_stdout_to_end();
  if (!out) return std::unexpected(out.error());
  p->close_stdout();
  auto status = p->wait();
  if (!status) return std::unexpected(status.error());
  return Output{*status, std::move(*out), p->stderr_bytes()};
}

std::expected<ExitStatus, ProcessError> run_status(Command command) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Null;
  auto p = Process::start(command);
  if (!p) return std::unexpected(p.error());
  return p->wait();
}

}  // namespace cw
