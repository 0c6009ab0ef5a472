// The settings panel's "AI agents" section: registration of the companion
// tool's server with Claude Code, the Cursor and VS Code install links and
// the copied registration command.
//
// Threads: the section runs on the UI thread. Each check or registration is
// one job ("cw-agent-setup") owned by the AgentSetup, which asks it to stop
// and joins it when it goes; the worker sends one message and ends, the UI
// polls without blocking.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/process.hpp"
#include "cw/ui/ui.hpp"
#include "pieces/agent_setup.hpp"

namespace cw::studio {

// A link to an editor's server install page, made only by the two functions
// below: the narrow opener takes nothing else, so no outside text reaches
// a non-web scheme.
class EditorLink {
 public:
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  explicit EditorLink(std::string text) : text_(std::move(text)) {}
  friend EditorLink cursor_install_link(const std::filesystem::path& tool);
  friend EditorLink vscode_install_link(const std::filesystem::path& tool);
  std::string text_;
};
EditorLink cursor_install_link(const std::filesystem::path& tool);
EditorLink vscode_install_link(const std::filesystem::path& tool);

// Opens editor links with xdg-open (or `program`) by argument vector; the
// opener's processes are reaped as it goes and when it is destroyed.
class EditorLinkOpener {
 public:
  explicit EditorLinkOpener(std::filesystem::path program = {});
  ~EditorLinkOpener();
  EditorLinkOpener(const EditorLinkOpener&) = delete;
  EditorLinkOpener& operator=(const EditorLinkOpener&) = delete;
  void open(const EditorLink& link);
  // Waits for every opener started so far (tests).
  void wait_all();

 private:
  std::filesystem::path program_;
  std::mutex mutex_;
  std::vector<Process> running_;
};

// Where the section's outside pieces come from: the companion tool's
// lookup, the check and registration workers (each sends one message and
// ends; they may watch the stop token) and the editor-link opener. An empty
// lookup hides the section.
struct AgentRegistration {
  std::function<std::optional<std::filesystem::path>()> find_cli_tool;
  std::function<void(Sender<McpSetupMsg>, std::stop_token)> check;
  std::function<void(Sender<McpSetupMsg>, std::filesystem::path, std::stop_token)> register_server;
  std::function<void(const EditorLink&)> open_editor_link;
};

// The program's own table: the companion tool `cw` beside the running
// program (its `mcp` command is the server), editor links through xdg-open,
// and Claude Code's tool found and run as below.
const AgentRegistration& default_agent_registration();

// Where Claude Code's command-line tool is looked for. The program's comes
// from HOME and the login shell; a process that outlives its limit is
// killed with its process group (an rc file that waits must not leave the
// section looking for ever).
struct ClaudeSearch {
  std::optional<std::filesystem::path> home;  // none: no home-relative candidate is tried
  std::vector<std::filesystem::path> system_candidates{"/opt/homebrew/bin/claude", "/usr/local/bin/claude"};
  std::filesystem::path shell;  // asked "command -v claude" as a login shell
  std::chrono::milliseconds shell_limit{std::chrono::seconds(10)};
  std::chrono::milliseconds tool_limit{std::chrono::seconds(60)};
  // HOME; the shell is SHELL, else the password entry's, else /bin/sh.
  static ClaudeSearch from_environment();
};

inline constexpr std::string_view kAddFailed = "claude mcp add failed";
inline constexpr std::string_view kAddDidNotFinish = "claude mcp add did not finish";

// The first candidate that is a regular file (links followed), else the
// absolute path the login shell prints on its first line; nothing otherwise.
std::optional<std::filesystem::path> find_claude_cli(const ClaudeSearch& search, std::stop_token stop = {});
// Each sends exactly one message (dropped when the receiver is gone).
// "claude mcp get clipwright": Connected on exit code 0, else NotAdded.
void check_mcp_server(Sender<McpSetupMsg> tx, const ClaudeSearch& search, std::stop_token stop);
// "claude mcp add --scope user clipwright -- {tool} mcp", the tool path one
// argument: Connected on success or "already exists", else AddFailed.
void register_mcp_server(Sender<McpSetupMsg> tx, const std::filesystem::path& tool,
                         const ClaudeSearch& search, std::stop_token stop);

inline constexpr std::string_view kServerName = "clipwright";
inline constexpr std::string_view kAgentDescription =
    "Your agent can record the screen and edit projects with Clipwright's tools (an MCP server on this "
    "computer; Clipwright spends no AI tokens of its own)";
inline constexpr std::string_view kStoppedWithoutAnswer = "the check stopped without an answer";

// Every byte outside A–Z, a–z, 0–9 and "-._~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);
// The path as one POSIX shell word: as it is when made only of A–Z, a–z, 0–9 and "/._-+,:@%=",
// else single-quoted (a ' inside as '\'').
std::string shell_word(std::string_view path);
// "claude mcp add --scope user clipwright -- {quoted path} mcp".
std::string registration_command(const std::filesystem::path& tool);

// The section's rows for one frame; `tool` is the companion tool's path.
void agents_section(ui::Ui& ui, AgentSetup& setup, const std::filesystem::path& tool,
                    const AgentRegistration& agents, std::optional<std::string>& notice, double& notice_time);

}  // namespace cw::studio
