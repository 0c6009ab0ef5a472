/*
 * Draws the settings rows that register the companion tool with coding agents, and does the work
 * behind them. In each frame agents_section starts the first check if it is still due, polls the
 * running job and draws the row for the current status. The check and a click on the add row both
 * go through start_worker; the worker finds the claude program, runs it under a time limit and
 * sends back one message, which becomes the new status. Cursor and VS Code get a link through
 * xdg-open instead, and nothing comes back from them to the rows.
 */
#include "settings/agents.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <pwd.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cw/core/base64.hpp"
#include "cw/core/json.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/platform/shell.hpp"
#include "cw/ui/widgets.hpp"
#include "pieces/os_helpers.hpp"
#include "settings/settings_window.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
namespace ms = mcp_setup;

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, a byte above 0x7F would be negative and format wrongly; unsigned, the
    // two bytes of "é" give "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain)
      out += ch;
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// For example /opt/cw stays as it is, /opt/my app/cw becomes '/opt/my app/cw', and it's becomes
// 'it'\''s'.
std::string shell_word(std::string_view path) {
  // Anything but plain path characters may mean something to a shell (globs, `;`, `~`, `#`, `{`, a
  // newline), so such a word is single-quoted whole; an empty word must still be one word.
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(path);
  std::string out = "'";
  for (char c : path) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// This text is meant to be pasted into a shell, hence the quoting. register_mcp_server passes the
// same words as separate arguments and must not quote them. The "--" ends claude's own options, so
// what follows is taken as the server's command.
std::string registration_command(const fs::path& tool) {
  return fmt::format("claude mcp add --scope user {} -- {} mcp", kServerName, shell_word(tool.string()));
}

namespace {

// {"command": P, "args": ["mcp"]}, with the name first when given; compact.
std::string server_config(const fs::path& tool, bool with_name) {
  json::Object config;
  // The Cursor link carries the name as a query parameter of its own; the VS Code link has just
  // this JSON, so the name goes inside it.
  if (with_name) config.push_back("name", json::Value(std::string(kServerName)));
  config.push_back("command", json::Value(tool.string()));
  config.push_back("args", json::Value(json::Array{json::Value("mcp")}));
  return json::to_compact(json::Value(std::move(config)));
}

}  // namespace

// Base64 may contain "+", "/" and "=", which have meanings of their own in a query, so it is
// percent-encoded on top: a closing "=" becomes "%3D".
EditorLink cursor_install_link(const fs::path& tool) {
  return EditorLink(fmt::format("cursor://anysphere.cursor-deeplink/mcp/install?name={}&config={}",
                                kServerName, percent_encode(encode_base64(server_config(tool, false)))));
}

EditorLink vscode_install_link(const fs::path& tool) {
  return EditorLink("vscode:mcp/install?" + percent_encode(server_config(tool, true)));
}

EditorLinkOpener::EditorLinkOpener(fs::path program) : program_(std::move(program)) {}

// Blocks until the openers still running have ended.
EditorLinkOpener::~EditorLinkOpener() {
  wait_all();
}

void EditorLinkOpener::open(const EditorLink& link) {
  fs::path program = program_;
  // Without a fixed program, xdg-open is looked up again for each link, and a failed lookup costs
  // only that one link.
  if (program.empty()) {
    auto found = platform::find_on_path("xdg-open");
    if (!found) {
      spdlog::warn("{}", found.error().to_string());
      return;
    }
    program = *found;
  }
  Command cmd(program, {link.text()});
  cmd.stdin_mode = Stdio::Null;
  cmd.stdout_mode = Stdio::Null;
  cmd.stderr_mode = Stdio::Null;
  auto started = Process::start(cmd);
  if (!started) {
    spdlog::warn("could not open {}: {}", link.text(), started.error().to_string());
    return;
  }
  // Taken after the start, so the lock covers just the list and not the launching of a process.
  std::lock_guard lock(mutex_);
  // The openers that have ended are reaped here.
  std::erase_if(running_, [](Process& p) {
    auto ended = p.try_wait();
    // A failed query drops the entry too; only a process known to be still running stays.
    return !ended || ended->has_value();
  });
  running_.push_back(std::move(*started));
}

void EditorLinkOpener::wait_all() {
  std::vector<Process> running;
  {
    // The list is taken out under the lock and waited for without it, so open() on another thread
    // is not held up. An opener added after the swap is not waited for here.
    std::lock_guard lock(mutex_);
    running.swap(running_);
  }
  for (auto& p : running) (void)p.wait();
}

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so the fallbacks apply to it as well.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> password_entry_shell() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for "no fixed limit", in which case 16384 bytes are used. The entry's
  // strings point into this buffer, so the shell is copied into a path before the function
  // returns.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_shell && found->pw_shell[0] == '/')
    return fs::path(found->pw_shell);
  return std::nullopt;
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A child run to its end, to its time limit or to the stop, whichever comes first.
struct Bounded {
  bool finished = false;  // false: killed at the limit or at the stop, with its group
  // Tells of the command's own result only when `finished` is true; after a cut it may just
  // reflect the kill.
  ExitStatus status;
  std::string out;
  std::string err;
};

// Owns one descriptor and closes it at the end of its scope. A negative value, from a call that
// failed, is accepted and never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Starts `cmd` (stdin on /dev/null, stdout captured, stderr captured when
// asked) and waits for its end without a shell in between; at the limit or
// the stop the child and everything it started are killed and reaped.
std::expected<Bounded, ProcessError> run_bounded(Command cmd, bool keep_stderr,
                                                 std::chrono::milliseconds limit,
                                                 const std::stop_token& stop) {
  cmd.stdin_mode = Stdio::Null;
  cmd.stdout_mode = Stdio::Pipe;
  cmd.stderr_mode = keep_stderr ? Stdio::Pipe : Stdio::Null;
  auto started = Process::start(cmd);
  if (!started) return std::unexpected(started.error());
  Process& p = *started;
  // A pidfd becomes readable when the process ends, so a single poll can wait for output, end and
  // stop together.
  const Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, p.pid(), 0)));
  const Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Runs on the thread that requests the stop, or at once if that has already happened, and wakes
  // the poll through the eventfd. It must stay declared after `wake`: it is then destroyed first,
  // and its destructor waits for a running callback, so the write never meets a closed descriptor.
  std::stop_callback on_stop(stop, [&] {
    const std::uint64_t one = 1;
    if (wake.get() >= 0) (void)!::write(wake.get(), &one, sizeof one);
  });
  Bounded result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool output_open = true;
  bool child_ended = ended.get() < 0;  // without a pidfd the output's end stands for the child's
  bool cut = false;
  // Both conditions are needed: a child may close its output and keep running, and output may
  // still sit in the pipe after the child has ended.
  while (output_open || !child_ended) {
    if (stop.stop_requested()) {
      cut = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Whole milliseconds are counted, so a remainder of 0.4 ms is already 0 and ends the wait,
    // instead of polling with a zero timeout until the deadline.
    if (left.count() <= 0) {
      cut = true;
      break;
    }
    // poll skips negative descriptors and leaves their revents at 0. A source that is done is
    // switched off this way; otherwise its lasting hang-up or readiness would make the loop spin.
    pollfd fds[3] = {{output_open ? p.stdout_fd() : -1, POLLIN, 0},
                     {child_ended ? -1 : ended.get(), POLLIN, 0},
                     {wake.get(), POLLIN, 0}};
    // The cap of one hour keeps a long limit within int; when it runs out, the loop computes the
    // time left and polls again.
    const int n = ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60)));
    // An interrupted poll falls through with revents still 0, so nothing is read and the stop and
    // the deadline are checked again.
    if (n < 0 && errno != EINTR) {
      cut = true;
      break;
    }
    // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up, and the
    // read then returns 0 and ends the output. More than 4096 waiting bytes are picked up in later
    // turns.
    if (fds[0].revents != 0) {
      char buffer[4096];
      const ssize_t got = ::read(p.stdout_fd(), buffer, sizeof buffer);
      if (got > 0)
        result.out.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        output_open = false;
    }
    if (fds[1].revents != 0) child_ended = true;
  }
  // Whatever the child left running in its group goes with it.
  p.kill();
  // Reaps the child and fetches its status; after a cut, the kill above is what keeps this from
  // waiting for the child's own end.
  auto status = p.wait();
  if (!status) return std::unexpected(status.error());
  result.finished = !cut;
  result.status = *status;
  if (keep_stderr) result.err = p.stderr_bytes();
  return result;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  // In "  /x \n" the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 =
  // 2. The result is a view into `s` and lives no longer than its text.
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

ClaudeSearch ClaudeSearch::from_environment() {
  ClaudeSearch search;
  if (auto home = environment("HOME")) search.home = fs::path(*home);
  // A SHELL that is not valid UTF-8 is passed over like one that is unset.
  if (auto shell = environment("SHELL"); shell && unicode::is_valid_utf8(*shell))
    search.shell = *shell;
  else if (auto entry = password_entry_shell())
    search.shell = *entry;
  else
    search.shell = "/bin/sh";
  return search;
}

// The known places come first, in order of preference, because they cost only a file check each;
// the shell runs the user's start-up files and may take up to shell_limit.
std::optional<fs::path> find_claude_cli(const ClaudeSearch& search, std::stop_token stop) {
  std::vector<fs::path> candidates;
  if (search.home) {
    candidates.push_back(*search.home / ".local/bin/claude");
    candidates.push_back(*search.home / ".claude/local/claude");
  }
  candidates.insert(candidates.end(), search.system_candidates.begin(), search.system_candidates.end());
  if (search.home) {
    candidates.push_back(*search.home / ".npm-global/bin/claude");
    candidates.push_back(*search.home / ".bun/bin/claude");
  }
  // A relative HOME would give candidates that depend on the working directory, so those are
  // skipped.
  for (const fs::path& c : candidates)
    if (c.is_absolute() && regular_file(c)) return c;
  if (search.shell.empty()) return std::nullopt;
  // As a login and interactive shell it reads the start-up files in which users extend PATH, which
  // a program started from the desktop may not have inherited.
  auto asked =
      run_bounded(Command(search.shell, {"-lic", "command -v claude"}), false, search.shell_limit, stop);
  // The exit code is not consulted; the checks on the printed path decide.
  if (!asked || !asked->finished) return std::nullopt;
  const std::string text = unicode::to_valid_utf8(asked->out);
  const std::string_view first_line = std::string_view(text).substr(0, text.find('\n'));
  const fs::path found(std::string(trim(first_line)));
  // For an alias or a function, "command -v" prints a definition or a bare name instead of a path,
  // and that is refused here.
  if (!found.is_absolute() || !regular_file(found)) return std::nullopt;
  return found;
}

void check_mcp_server(Sender<McpSetupMsg> tx, const ClaudeSearch& search, std::stop_token stop) {
  const auto claude = find_claude_cli(search, stop);
  if (!claude) {
    tx.send(ms::CliMissing{});
    return;
  }
  auto asked =
      run_bounded(Command(*claude, {"mcp", "get", std::string(kServerName)}), false, search.tool_limit, stop);
  // A failed start, a time-out and a stop count as NotAdded too, so the user is offered the add
  // row.
  if (asked && asked->finished && asked->status.success())
    tx.send(ms::Connected{});
  else
    tx.send(ms::NotAdded{});
}

void register_mcp_server(Sender<McpSetupMsg> tx, const fs::path& tool, const ClaudeSearch& search,
                         std::stop_token stop) {
  const auto claude = find_claude_cli(search, stop);
  if (!claude) {
    tx.send(ms::CliMissing{});
    return;
  }
  Command add(*claude,
              {"mcp", "add", "--scope", "user", std::string(kServerName), "--", tool.string(), "mcp"});
  // Here stderr is kept, because the reason for a refusal may be printed there.
  auto ran = run_bounded(std::move(add), true, search.tool_limit, stop);
  if (!ran) {
    tx.send(ms::AddFailed{ran.error().to_string()});
    return;
  }
  if (!ran->finished) {
    tx.send(ms::AddFailed{std::string(kAddDidNotFinish)});
    return;
  }
  if (ran->status.success()) {
    tx.send(ms::Connected{});
    return;
  }
  // The two streams are joined before the conversion, stdout first, so a message there is
  // preferred to one on stderr.
  const std::string text = unicode::to_valid_utf8(ran->out + ran->err);
  // An existing registration makes the command fail, yet it is the state that was wanted.
  if (text.find("already exists") != std::string::npos) {
    tx.send(ms::Connected{});
    return;
  }
  // Reports the first line that is not blank: from "\n  Error: x\n" the empty line is skipped and
  // "Error: x" is sent. Without such a line the fixed text after the loop is used.
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    if (!line.empty()) {
      tx.send(ms::AddFailed{std::string(line)});
      return;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  tx.send(ms::AddFailed{std::string(kAddFailed)});
}

const AgentRegistration& default_agent_registration() {
  // Built once, on first use. The environment is read inside the workers, at each check or
  // registration, and not when the table is made.
  static const AgentRegistration table = [] {
    AgentRegistration t;
    t.find_cli_tool = [] { return find_cli_tool(); };
    t.check = [](Sender<McpSetupMsg> tx, std::stop_token stop) {
      check_mcp_server(std::move(tx), ClaudeSearch::from_environment(), std::move(stop));
    };
    t.register_server = [](Sender<McpSetupMsg> tx, fs::path tool, std::stop_token stop) {
      register_mcp_server(std::move(tx), tool, ClaudeSearch::from_environment(), std::move(stop));
    };
    t.open_editor_link = [](const EditorLink& link) {
      // Created with the first link and kept until the program exits, when its destructor waits
      // for openers still running.
      static EditorLinkOpener opener;
      opener.open(link);
    };
    return t;
  }();
  return table;
}

namespace {

using Worker = std::function<void(Sender<McpSetupMsg>, std::stop_token)>;

// Starts one worker as the setup's job; the status becomes Looking.
void start_worker(AgentSetup& setup, Worker body) {
  // Called for the first check and for each click on the add row. A job that cannot start leaves
  // AddFailed, which keeps the add row available for another try.
  setup.job.reset();  // the previous worker has sent its message and ends
  auto job = Job<McpSetupMsg>::start(
      "agent-setup", [body = std::move(body)](Sender<McpSetupMsg> tx, const Progress& progress) {
        body(std::move(tx), progress.stop_token());
      });
  if (!job) {
    setup.status = ms::AddFailed{job.error().to_string()};
    return;
  }
  setup.job = std::move(*job);
  setup.status = ms::Looking{};
}

// The answer as the log names it.
std::string answer_text(const McpSetupMsg& msg) {
  return std::visit(
      [](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ms::Connected>) return "connected to Claude Code";
        if constexpr (std::is_same_v<T, ms::NotAdded>) return "not added to Claude Code";
        if constexpr (std::is_same_v<T, ms::CliMissing>) return "Claude Code not found";
        if constexpr (std::is_same_v<T, ms::AddFailed>) return "adding to Claude Code failed: " + s.text;
        return "looking for Claude Code";
      },
      msg);
}

void poll(ui::Ui& ui, AgentSetup& setup) {
  if (!setup.job) return;
  // The message is looked for before the loss, so a worker that has answered and already ended
  // still counts as answered.
  if (auto msg = setup.job->try_take()) {
    spdlog::info("agents: {}", answer_text(*msg));
    setup.status = std::move(*msg);
  } else if (setup.job->lost()) {
    // A worker that ended without its answer leaves a row that can try again.
    setup.status = ms::AddFailed{setup.job->lost_cause(kStoppedWithoutAnswer)};
  } else {
    // Without a requested repaint an idle window might not draw again, and the answer would wait
    // for the next input.
    ui.ctx().request_repaint_after(0.15);
    return;
  }
  // Reached only once the job has answered or is lost; a job still at work returned above.
  setup.job.reset();
}

}  // namespace

void agents_section(ui::Ui& ui, AgentSetup& setup, const fs::path& tool, const AgentRegistration& agents,
                    std::optional<std::string>& notice, double& notice_time) {
  settings_row(ui, "AI agents", false);
  // start_worker leaves NotChecked whether or not the job starts, so the check is started once per
  // setup and not in every frame.
  if (std::holds_alternative<ms::NotChecked>(setup.status) && agents.check) start_worker(setup, agents.check);
  poll(ui, setup);

  auto add_row = [&](std::string_view last_try) {
    const ui::Response r = ui::menu_check_item(ui, false, "Add to Claude Code");
    ui.hover_text(
        r, fmt::format("{}. Runs claude mcp add for all your projects{}", kAgentDescription, last_try));
    if (r.clicked && agents.register_server) {
      // The function and the path are captured by copy, because the worker outlives this frame and
      // its references.
      start_worker(setup, [reg = agents.register_server, tool](Sender<McpSetupMsg> tx, std::stop_token stop) {
        reg(std::move(tx), tool, std::move(stop));
      });
    }
  };
  // A click in add_row assigns setup.status while `s` still refers into it, so no branch may read
  // `s` after calling add_row. The AddFailed branch formats its text beforehand for that reason.
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ms::NotChecked> || std::is_same_v<T, ms::Looking>) {
          settings_note(ui, "Looking for Claude Code…");
        } else if constexpr (std::is_same_v<T, ms::Connected>) {
          const ui::Response r = ui::menu_check_item(ui, true, "Connected to Claude Code");
          ui.hover_text(
              r, fmt::format("{}. Ask Claude Code to record or edit a video; restart sessions that were "
                             "already open.",
                             kAgentDescription));
        } else if constexpr (std::is_same_v<T, ms::NotAdded>) {
          add_row("");
        } else if constexpr (std::is_same_v<T, ms::AddFailed>) {
          add_row(fmt::format(" (last try: {})", s.text));
        } else {
          settings_note(ui, "Claude Code not found: copy the command below");
        }
      },
      setup.status);

  auto open = [&](const EditorLink& link) {
    // A table without an opener leaves the two editor rows visible, but clicks on them do nothing.
    if (agents.open_editor_link) agents.open_editor_link(link);
  };
  const ui::Response cursor = ui::menu_check_item(ui, false, "Add to Cursor");
  ui.hover_text(cursor, fmt::format("{}. Opens Cursor to confirm", kAgentDescription));
  if (cursor.clicked) open(cursor_install_link(tool));
  const ui::Response vscode = ui::menu_check_item(ui, false, "Add to VS Code");
  ui.hover_text(vscode, fmt::format("{}. Opens VS Code to confirm", kAgentDescription));
  if (vscode.clicked) open(vscode_install_link(tool));
  const ui::Response copy = ui::menu_check_item(ui, false, "Copy MCP command");
  ui.hover_text(copy, "For Codex, Gemini CLI and other agents: the server is this command, run over stdio");
  // Needs neither the claude program nor a finished check, so this row works in every status.
  if (copy.clicked) {
    ui.ctx().copy_text(registration_command(tool));
    notice = "Copied the Claude Code command; other agents run the same program with the argument mcp";
    notice_time = ui.ctx().input_time();
  }
}

}  // namespace cw::studio
