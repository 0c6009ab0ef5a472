/*
 * Hands web links, listed schemes and local files or folders to an opener program run as a child
 * process. Both public ways in check the text first and end in start, which launches the program
 * with the text as its one argument and gives a thread the task of waiting for the child. These
 * threads are kept in jobs_ under mutex_: wait_all lets the children finish, while the destructor
 * kills those still running.
 */
#include "cw/platform/shell.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/core/threads.hpp"

namespace cw::platform {

bool is_web_link(std::string_view url) {
  auto lower_prefix = [&](std::string_view p) {
    if (url.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  std::size_t rest = 0;
  if (lower_prefix("https://"))
    rest = 8;
  else if (lower_prefix("http://"))
    rest = 7;
  else
    return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  // A host must follow: not empty, not starting a path or a query.
  return rest < url.size() && url[rest] != '/' && url[rest] != '?' && url[rest] != '#';
}

Result<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // Empty and relative entries are skipped, so the current folder never supplies the program:
    // ":bin:/usr/bin" tries only /usr/bin.
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::unexpected(Error::no_opener(std::string(name)));
}

struct LinkOpener::Job {
  std::jthread thread;
};

LinkOpener::LinkOpener() = default;
LinkOpener::LinkOpener(std::filesystem::path program) : program_(std::move(program)) {}

LinkOpener::~LinkOpener() {
  std::lock_guard lock(mutex_);
  jobs_.clear();  // each jthread is asked to stop (its child is killed) and joined
}

Result<std::filesystem::path> openable_path(std::string_view text) {
  const std::string shown(text);
  auto refuse = [&](const char* why) { return std::unexpected(Error::not_openable(shown, why)); };
  if (text.empty() || text.front() != '/') return refuse("not a web link or an absolute path");
  // A NUL would end the string that stat sees, and the checks would then cover a shorter path than
  // the text.
  if (text.find('\0') != std::string_view::npos) return refuse("not a path");
  const std::filesystem::path path(shown);
  auto launcher = [](const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".desktop";
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return refuse("no such file or folder");
  if (S_ISDIR(st.st_mode)) return path;
  if (!S_ISREG(st.st_mode)) return refuse("not a file or a folder");
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  // The link's own name and its resolved target both count: a link "notes" leading to "x.desktop"
  // is refused, and so is a link named "x.desktop".
  if (launcher(path) || (!ec && launcher(target))) return refuse("a launcher is not opened");
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return refuse("a program is not opened");
  return path;
}

Result<void> LinkOpener::open(std::string_view url) {
  if (!is_web_link(url)) return std::unexpected(Error::not_web_link(std::string(url)));
  return start(std::string(url));
}

Result<void> LinkOpener::open_target(std::string_view text, std::initializer_list<std::string_view> schemes) {
  if (is_web_link(text)) return start(std::string(text));
  for (std::string_view scheme : schemes) {
    // The size test comes first so that the index stays in range. With scheme "file" and text
    // "file:x", 6 > 4 and text[4] is ':'. Case matters here, unlike in is_web_link.
    const bool match =
        text.size() > scheme.size() && text[scheme.size()] == ':' && text.substr(0, scheme.size()) == scheme;
    const bool clean = std::none_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
    if (match && clean) return start(std::string(text));
  }
  auto path = openable_path(text);
  if (!path) return std::unexpected(path.error());
  return start(path->string());
}

Result<void> LinkOpener::start(std::string argument) {
  std::filesystem::path program = program_;
  if (program.empty()) {
    auto found = find_on_path("xdg-open");
    if (!found) return std::unexpected(found.error());
    program = *found;
  }
  Command cmd(program, {std::move(argument)});
  cmd.stdin_mode = Stdio::Null;
  cmd.stdout_mode = Stdio::Null;
  cmd.stderr_mode = Stdio::Null;
  auto started = Process::start(cmd);
  if (!started) return std::unexpected(Error::start_failed(std::move(started.error())));
  // A thread that cannot start drops the Process, which kills the child.
  auto thread = start_thread("open-link", [p = std::move(*started)](std::stop_token stop) mutable {
    // The Process is this thread's alone; a stop only signals the child.
    const pid_t pid = p.pid();
    std::atomic<bool> reaped{false};
    // Runs in the thread that requests the stop, or at once here if the stop came first. Killing
    // the child makes the blocked wait return, which lets the destructor's join finish.
    std::stop_callback on_stop(stop, [&] {
      if (!reaped.load()) ::kill(pid, SIGKILL);
    });
    (void)p.wait();
    reaped = true;
  });
  if (!thread) return std::unexpected(Error::start_failed(std::move(thread.error())));
  auto job = std::make_unique<Job>();
  job->thread = std::move(*thread);
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  return {};
}

void LinkOpener::wait_all() {
  // The jobs are taken out under the lock but joined without it, so start can add new ones
  // meanwhile; those are not waited for.
  std::vector<std::unique_ptr<Job>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& j : jobs) j->thread.join();
}

}  // namespace cw::platform
