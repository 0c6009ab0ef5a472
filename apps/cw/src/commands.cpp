#include "commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "clip_cache.hpp"
#include "cw/core/quoting.hpp"
#include "cw/session/builtin_templates.hpp"
#include "mcp_server.hpp"
#include "template_project.hpp"

namespace cw::tool {

namespace {

void line(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

int usage_error(std::string_view message) {
  for (const CommandRow& row : command_table()) line(stderr, "usage: cw " + std::string(row.usage));
  line(stderr, message);
  return exit_usage;
}

std::string known_keys() {
  std::string out;
  for (const auto& t : session::builtin_templates()) out += (out.empty() ? "" : ", ") + std::string(t.key);
  return out;
}

int template_command(std::span<const std::string_view> args) {
  std::optional<std::string_view> key;
  std::optional<std::filesystem::path> out;
  bool with_progress = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--progress") {
      with_progress = true;
    } else if (args[i] == "--out") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error("--out needs a folder");
      out = std::filesystem::path(std::string(args[++i]));
    } else if (args[i].starts_with("--") || key) {
      return usage_error("unexpected argument " + debug_quoted(args[i]));
    } else {
      key = args[i];
    }
  }
  if (!key) return usage_error("the template's key is missing");
  const session::BuiltinTemplate* record = session::builtin_template(*key);
  if (record == nullptr) {
    line(stderr, "there is no built-in template " + debug_quoted(*key) + "; the keys are " + known_keys());
    return exit_failed;
  }
  auto folder = projects_folder_for(out);
  if (!folder) {
    line(stderr, folder.error());
    return exit_failed;
  }
  Progress progress;
  if (with_progress)
    progress = Progress(std::stop_token{}, [](std::uint64_t done, std::uint64_t total) {
      line(stdout, "progress " + std::to_string(done) + " " + std::to_string(total));
    });
  auto made = make_template_project(*record, *folder, progress, template_clips_folder());
  if (!made) {
    line(stderr, made.error());
    return exit_failed;
  }
  line(stdout, made->string());
  return exit_ok;
}

// The messages get a descriptor of their own; standard output becomes the
// error output, so that nothing else (the log, a child process) can write
// between them.
int mcp_command(std::span<const std::string_view> args) {
  if (!args.empty()) return usage_error("unexpected argument " + debug_quoted(args[0]));
  const int messages = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (messages < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    line(stderr, "cannot set up standard output for the server");
    return exit_failed;
  }
  // A client that went away is seen as the end of the input.
  std::signal(SIGPIPE, SIG_IGN);
  const int code = mcp::serve(STDIN_FILENO, messages, {});
  ::close(messages);
  return code;
}

constexpr CommandRow rows[] = {
    {"template", "template <key> [--progress] [--out <folder>]", template_command},
    {"mcp", "mcp", mcp_command},
};

}  // namespace

std::span<const CommandRow> command_table() {
  return rows;
}

int run_command(std::span<const std::string_view> args) {
  if (args.empty()) return usage_error("a command is missing");
  for (const CommandRow& row : command_table())
    if (row.name == args[0]) return row.run(args.subspan(1));
  return usage_error("unknown command " + debug_quoted(args[0]));
}

}  // namespace cw::tool
