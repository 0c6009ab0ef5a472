#include "settings/agents.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>
#include <algorithm>

#include "cw/core/json.hpp"
#include "cw/core/threads.hpp"
#include "cw/platform/shell.hpp"
#include "cw/ui/widgets.hpp"
#include "settings/settings_window.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
namespace ms = mcp_setup;

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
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

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

std::string shell_word(std::string_view path) {
  // Anything but plain path characters may mean something to a shell (globs, `;`, `~`, `#`, `{`, a
  // newline), so such a word is single-quoted whole; an empty word must still be one word.
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
  });
  if (plain) return std::string(path);
  std::string out = "'";
  for (char c : path) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string registration_command(const fs::path& tool) {
  return fmt::format("claude mcp add --scope user {} -- {} mcp", kServerName, shell_word(tool.string()));
}

namespace {

// {"command": P, "args": ["mcp"]}, with the name first when given; compact.
std::string server_config(const fs::path& tool, bool with_name) {
  json::Object config;
  if (with_name) config.push_back("name", json::Value(std::string(kServerName)));
  config.push_back("command", json::Value(tool.string()));
  config.push_back("args", json::Value(json::Array{json::Value("mcp")}));
  return json::to_compact(json::Value(std::move(config)));
}

}  // namespace

EditorLink cursor_install_link(const fs::path& tool) {
  return EditorLink(fmt::format("cursor://anysphere.cursor-deeplink/mcp/install?name={}&config={}",
                                kServerName, percent_encode(base64_encode(server_config(tool, false)))));
}

EditorLink vscode_install_link(const fs::path& tool) {
  return EditorLink("vscode:mcp/install?" + percent_encode(server_config(tool, true)));
}

EditorLinkOpener::EditorLinkOpener(fs::path program) : program_(std::move(program)) {}

EditorLinkOpener::~EditorLinkOpener() {
  wait_all();
}

void EditorLinkOpener::open(const EditorLink& link) {
  fs::path program = program_;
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
  std::lock_guard lock(mutex_);
  // The openers that have ended are reaped here.
  std::erase_if(running_, [](Process& p) {
    auto ended = p.try_wait();
    return !ended || ended->has_value();
  });
  running_.push_back(std::move(*started));
}

void EditorLinkOpener::wait_all() {
  std::vector<Process> running;
  {
    std::lock_guard lock(mutex_);
    running.swap(running_);
  }
  for (auto& p : running) (void)p.wait();
}

const AgentRegistration& default_agent_registration() {
  static const AgentRegistration table = [] {
    AgentRegistration t;
    t.find_cli_tool = []() -> std::optional<fs::path> {
      std::error_code ec;
      const fs::path exe = fs::canonical("/proc/self/exe", ec);
      if (ec) return std::nullopt;
      fs::path tool = exe.parent_path() / "cw";
      const auto status = fs::status(tool, ec);
      if (ec || !fs::exists(status) || fs::is_directory(status)) return std::nullopt;
      return tool;
    };
    auto stand_in = [](Sender<McpSetupMsg> tx) { tx.send(ms::AddFailed{"not available in this build yet"}); };
    t.check = [stand_in](Sender<McpSetupMsg> tx, std::stop_token) { stand_in(std::move(tx)); };
    t.register_server = [stand_in](Sender<McpSetupMsg> tx, fs::path, std::stop_token) {
      stand_in(std::move(tx));
    };
    t.open_editor_link = [](const EditorLink& link) {
      static EditorLinkOpener opener;
      opener.open(link);
    };
    t.server_unavailable = "not available in this build yet";
    return t;
  }();
  return table;
}

namespace {

using Worker = std::function<void(Sender<McpSetupMsg>, std::stop_token)>;

// Starts one worker as the setup's job; the status becomes Looking.
void start_worker(AgentSetup& setup, Worker body) {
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

void poll(ui::Ui& ui, AgentSetup& setup) {
  if (!setup.job) return;
  if (auto msg = setup.job->try_take()) {
    setup.status = std::move(*msg);
  } else if (setup.job->lost()) {
    // A worker that ended without its answer leaves a row that can try again.
    setup.status = ms::AddFailed{setup.job->lost_cause(kStoppedWithoutAnswer)};
  } else {
    ui.ctx().request_repaint_after(0.15);
    return;
  }
  setup.job.reset();
}

// Every way in, drawn disabled with the reason, under a note that says it:
// nothing is checked, registered, opened or copied.
void unavailable_agents_rows(ui::Ui& ui, std::string_view reason) {
  const std::string why = fmt::format("The agents' tool server (cw mcp) is {}", reason);
  // Short, so the panel keeps the width of its rows; the rows' hover texts say more.
  std::string note(reason);
  if (!note.empty() && note[0] >= 'a' && note[0] <= 'z') note[0] = static_cast<char>(note[0] - 'a' + 'A');
  settings_note(ui, note);
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& off) {
    off.set_enabled(false);
    for (std::string_view row : {"Add to Claude Code", "Add to Cursor", "Add to VS Code", "Copy MCP command"})
      off.hover_text(ui::menu_check_item(off, false, row), fmt::format("{}. {}", kAgentDescription, why));
  });
}

}  // namespace

void agents_section(ui::Ui& ui, AgentSetup& setup, const fs::path& tool, const AgentRegistration& agents,
                    std::optional<std::string>& notice, double& notice_time) {
  settings_row(ui, "AI agents", false);
  if (agents.server_unavailable) {
    unavailable_agents_rows(ui, *agents.server_unavailable);
    return;
  }
  if (std::holds_alternative<ms::NotChecked>(setup.status) && agents.check) start_worker(setup, agents.check);
  poll(ui, setup);

  auto add_row = [&](std::string_view last_try) {
    const ui::Response r = ui::menu_check_item(ui, false, "Add to Claude Code");
    ui.hover_text(
        r, fmt::format("{}. Runs claude mcp add for all your projects{}", kAgentDescription, last_try));
    if (r.clicked && agents.register_server) {
      start_worker(setup, [reg = agents.register_server, tool](Sender<McpSetupMsg> tx, std::stop_token stop) {
        reg(std::move(tx), tool, std::move(stop));
      });
    }
  };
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
  if (copy.clicked) {
    ui.ctx().copy_text(registration_command(tool));
    notice = "Copied the Claude Code command; other agents run the same program with the argument mcp";
    notice_time = ui.ctx().input_time();
  }
}

}  // namespace cw::studio
