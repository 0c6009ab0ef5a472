#include "commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "clip_cache.hpp"
#include "cw/core/log.hpp"
#include "cw/core/quoting.hpp"
#include "cw/export/export_start.hpp"
#include "cw/project/store.hpp"
#include "cw/session/builtin_templates.hpp"
#include "mcp_media.hpp"
#include "mcp_server.hpp"
#include "stop_signals.hpp"
#include "template_project.hpp"

namespace cw::tool {

namespace {

// Whole, even when two threads write lines.
void line(std::FILE* stream, std::string_view text) {
  ::flockfile(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  ::funlockfile(stream);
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

// A whole number from `low` to `high`.
std::optional<std::uint32_t> whole_number(std::string_view text, std::uint32_t low, std::uint32_t high) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// A failure's text on one line, as the last line of the error output.
std::string one_line(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  std::ranges::replace(text, '\r', ' ');
  return text;
}

// SIGTERM, SIGINT and SIGHUP cancel the export: its hidden file is removed,
// and the tool ends by that signal (stop_signals.hpp).
int export_command(std::span<const std::string_view> args) {
  auto signals = StopSignals::take();
  if (!signals) {
    line(stderr, signals.error());
    return exit_failed;
  }
  mcp::ExportRequest request;
  bool with_progress = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size() && !args[i + 1].empty();
    if (arg == "--progress") {
      with_progress = true;
    } else if (arg == "--gif") {
      request.gif = true;
    } else if (arg == "--no-audio") {
      request.include_audio = false;
    } else if (arg == "--out") {
      if (!has_value) return usage_error("--out needs a file");
      request.output = std::filesystem::path(std::string(args[++i]));
    } else if (arg == "--height") {
      auto height = has_value ? whole_number(args[++i], 2, 4320) : std::nullopt;
      if (!height) return usage_error("--height needs a number of pixels from 2 to 4320");
      request.height = *height;
    } else if (arg == "--frame-rate") {
      double rate = 0;
      const std::string_view text = has_value ? args[++i] : std::string_view();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
      if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
          !(rate >= 1 && rate <= 120))
        return usage_error("--frame-rate needs a number of frames per second from 1 to 120");
      request.frame_rate = rate;
    } else if (arg == "--compression") {
      auto level = has_value ? whole_number(args[++i], 0, 3) : std::nullopt;
      if (!level)
        return usage_error("--compression needs 0 (Studio), 1 (Social Media), 2 (Web) or 3 (Web (Low))");
      request.compression = static_cast<std::uint8_t>(*level);
    } else if (arg.starts_with("--") || !request.project_folder.empty()) {
      return usage_error("unexpected argument " + debug_quoted(arg));
    } else {
      request.project_folder = std::filesystem::path(std::string(arg));
    }
  }
  if (request.project_folder.empty()) return usage_error("the project is missing");
  // The job opens the package's files by paths under the folder, wherever it runs.
  std::error_code ec;
  request.project_folder = std::filesystem::absolute(request.project_folder, ec).lexically_normal();
  if (ec) {
    line(stderr, "cannot use the project folder " + request.project_folder.string() + ": " + ec.message());
    return exit_failed;
  }
  // The job's own check, before the project is loaded or a frame drawn.
  if (!request.output.empty()) {
    exporter::ExportSettings planned;
    planned.project_folder = request.project_folder;
    planned.output_path = request.output;
    planned.codec = exporter::job_codec(
        request.gif ? exporter::ExportFormat::Gif : exporter::ExportFormat::Mp4, media::VideoCodec::H264);
    if (auto refused = exporter::output_path_refusal(planned)) {
      line(stderr, one_line(*refused));
      return exit_failed;
    }
  }
  log::make_ready();
  if (request.output.empty()) {
    auto folder = projects_folder_for(std::nullopt);
    if (!folder) {
      line(stderr, folder.error());
      return exit_failed;
    }
    request.projects_folder = *folder;
  }
  // The watching parent removes the hidden file should this process be killed.
  if (with_progress)
    request.temporary_claimed = [](const std::filesystem::path& file) {
      line(stdout, "temporary " + file.filename().string());
    };
  std::expected<mcp::ExportedVideo, std::string> made = std::unexpected(std::string());
  signals->run_stoppable([&](std::stop_token stop) {
    mcp::CallControl control;
    control.stop = std::move(stop);
    if (with_progress)
      control.progress = [](double done, double total, std::string_view) {
        line(stdout, "progress " + std::to_string(static_cast<std::uint64_t>(done)) + " " +
                         std::to_string(static_cast<std::uint64_t>(total)));
      };
    made = mcp::run_export(request, control);
  });
  if (!made) {
    line(stderr, one_line(made.error()));
    StopSignals::end_by(signals->received());
    return exit_failed;
  }
  line(stdout, made->path.string());
  return exit_ok;
}

// The messages get a descriptor of their own; standard output becomes the
// error output, so that nothing else (the log, a child process) can write
// between them. SIGTERM, SIGINT and SIGHUP end the server as the end of its
// input does, and then the tool by that signal (stop_signals.hpp).
int mcp_command(std::span<const std::string_view> args) {
  if (!args.empty()) return usage_error("unexpected argument " + debug_quoted(args[0]));
  // Before the server's first thread, which inherits the blocked signals.
  auto signals = StopSignals::take();
  if (!signals) {
    line(stderr, signals.error());
    return exit_failed;
  }
  const int messages = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (messages < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    line(stderr, "cannot set up standard output for the server");
    return exit_failed;
  }
  // A client that went away is seen as the end of the input.
  std::signal(SIGPIPE, SIG_IGN);
  const int code = mcp::serve(STDIN_FILENO, messages, {}, signals->fd());
  ::close(messages);
  StopSignals::end_by(signals->received());
  return code;
}

constexpr CommandRow rows[] = {
    {"template", "template <key> [--progress] [--out <folder>]", template_command},
    {"export",
     "export <project> [--out <file>] [--gif] [--height <pixels>] [--frame-rate <fps>] "
     "[--compression <0-3>] [--no-audio] [--progress]",
     export_command},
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
