/*
 * Runs the companion tool as a child process and turns its output into progress and a project
 * folder. import_builtin_template finds the tool and hands the key to run_template_tool, which
 * passes each output line to template_progress: lines it recognises move the bar, and the last of
 * the others is taken as the folder.
 */
#include "shell/template_tool.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/errors.hpp"
#include "shell/child_lines.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view missing_tool = "The cw tool that makes template projects is not next to the app.";
constexpr std::string_view failed_tool = "The template could not be made into a project. ";

// An unsigned decimal integer, a leading "+" allowed, nothing else.
std::optional<std::uint64_t> unsigned_word(std::string_view word) {
  // from_chars takes no "+", so one is removed here; the digit test after it rejects "++5" and
  // "-5".
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Rejects a number too large for 64 bits and one with text behind it, such as "12x".
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // Stops after three words, so anything after the two numbers of a progress line is ignored.
  while (i < line.size() && out.size() < 3) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The last line of the error output, without its line ending.
std::string last_error_line(std::string_view text) {
  // Removes one line ending, "\n" or "\r\n": "a\r\nb\r\n" gives "b".
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::size_t cut = text.find_last_of('\n');
  return unicode::to_valid_utf8(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

JobError cancelled() {
  return JobError::project(project::ProjectError::Cancelled{});
}

}  // namespace

std::optional<std::uint64_t> template_progress(std::string_view line) {
  auto w = words(line);
  if (w.size() < 3 || w[0] != "progress") return std::nullopt;
  auto a = unsigned_word(w[1]);
  auto b = unsigned_word(w[2]);
  if (!a || !b || *b == 0) return std::nullopt;
  // 100 is kept for run_template_tool, which reports it once the tool has exited.
  if (*a >= *b) return 99;
  // a < b: a × 100 / b, added up a hundred times so that nothing overflows.
  std::uint64_t part = 0, rest = 0;
  // rest stays below b: a is added only while rest < b - a, so the sum cannot overflow. With a = 1
  // and b = 4, rest goes 0, 1, 2, 3 and the fourth step takes 3 off and counts one part; a hundred
  // steps give 25.
  for (int i = 0; i < 100; ++i) {
    if (rest >= *b - *a) {
      rest -= *b - *a;
      ++part;
    } else {
      rest += *a;
    }
  }
  return std::min<std::uint64_t>(part, 99);
}

std::expected<fs::path, JobError> run_template_tool(const fs::path& tool, std::string_view key,
                                                    const Progress& progress) {
  progress.report(0, 100);
  Command command{tool, {"template", std::string(key), "--progress"}};
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;  // drained on its own thread while the tool runs
  auto child = Process::start(command);
  if (!child) return std::unexpected(JobError::failed(child.error().to_string()));

  std::optional<std::string> last_line;
  auto handle = [&](std::string_view line) {
    if (auto done = template_progress(line)) {
      progress.report(*done, 100);
    } else {
      // Each line that is not progress replaces the one before, so the folder must be the last
      // such line.
      last_line = std::string(unicode::trim_white_space(line));
    }
  };
  // The output is read to its end before the wait; waiting first could hang on a tool blocked by a
  // full pipe.
  if (read_child_lines(*child, progress, handle) == LinesEnd::Cancelled) return std::unexpected(cancelled());
  auto status = child->wait();
  if (!status) return std::unexpected(JobError::failed(status.error().to_string()));
  progress.report(100, 100);
  std::error_code ec;
  // Success needs a clean exit and an existing folder. The error_code overload makes an unreadable
  // path count as no folder instead of throwing.
  if (last_line && status->success() && !last_line->empty() && fs::is_directory(*last_line, ec))
    return fs::path(*last_line);
  return std::unexpected(JobError::failed(std::string(failed_tool) + last_error_line(child->stderr_bytes())));
}

const session::BuiltinTemplate* builtin_template_source(const fs::path& source) {
  constexpr std::string_view prefix = "template:";
  // The import source arrives as a path even when it names a template, so its raw text is
  // compared, in the form source_text writes.
  const std::string& text = source.native();
  if (!unicode::is_valid_utf8(text) || !text.starts_with(prefix)) return nullptr;
  return session::builtin_template(std::string_view(text).substr(prefix.size()));
}

std::expected<fs::path, JobError> import_builtin_template(const session::BuiltinTemplate& record,
                                                          const Progress& progress) {
  auto tool = find_cli_tool();
  if (!tool) return std::unexpected(JobError::failed(std::string(missing_tool)));
  // The record's key, not the user's text: the same template, and nothing
  // but a known key ever reaches the tool's command line.
  return run_template_tool(*tool, record.key, progress);
}

}  // namespace cw::studio
