// The ffmpeg runs of the imports and joins: their inputs, arguments and
// progress.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

// ------------------------------------------------------------ shared pieces

Result<std::string> tool_input(const std::filesystem::path& path) {
  auto text = media::input_path(path);
  if (!text) return std::unexpected(RecordingError::invalid_config(text.error().to_string()));
  return unicode::to_valid_utf8(*text);
}

void add_input_args(std::vector<std::string>& args, std::string text) {
  args.insert(args.end(),
              {"-protocol_whitelist", "file", "-format_whitelist", input_formats, "-i", std::move(text)});
}

Result<void> add_file_input(std::vector<std::string>& args, const std::filesystem::path& path) {
  auto text = tool_input(path);
  if (!text) return std::unexpected(text.error());
  add_input_args(args, std::move(*text));
  return {};
}

std::string trimmed_text(std::string_view bytes) {
  auto valid = unicode::to_valid_utf8(bytes);
  return std::string(unicode::trim_white_space(valid));
}

std::string ffmpeg_reason(std::string_view stderr_bytes) {
  const std::string text = unicode::to_valid_utf8(stderr_bytes);
  std::string_view rest = text;
  std::string_view reason;
  while (!rest.empty()) {
    const std::size_t nl = rest.find_first_of("\r\n");
    std::string_view line = unicode::trim_white_space(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // "[hls @ 0x55d0c8a0e100] Error when loading …": the tag names ffmpeg's parts.
    while (line.starts_with('[')) {
      const std::size_t close = line.find("] ");
      if (close == std::string_view::npos || line.substr(0, close).find(" @ ") == std::string_view::npos)
        break;
      line = unicode::trim_white_space(line.substr(close + 2));
    }
    if (line.empty() || line == "Conversion failed!" || is_progress_line(line)) continue;
    reason = line;
  }
  return std::string(reason);
}

std::uint64_t join_bit_rate(std::uint32_t width, std::uint32_t height) {
  double rate = static_cast<double>(width) * static_cast<double>(height) * 16943358.0 / 4320000.0;
  rate = std::clamp(rate, 1500000.0, 80000000.0);
  return static_cast<std::uint64_t>(rate);
}

std::uint32_t round_up_even(std::uint32_t n) {
  return n % 2 == 1 ? n + 1 : n;
}

long clamped_fps(double fps) {
  double r = std::round(fps);
  if (!(r >= 1)) return 1;  // NaN too
  return r > 120 ? 120 : static_cast<long>(r);
}

json::Value float_value(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
}

namespace {

// Milliseconds as a count: 0 below 1 (and NaN), saturated above.
std::uint64_t whole_ms(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace

std::optional<std::uint64_t> progress_of_line(std::string_view line, double cap_ms) {
  if (line.size() < 12) return std::nullopt;
  if (!line.starts_with("out_time_us=") && !line.starts_with("out_time_ms=")) return std::nullopt;
  auto rest = unicode::trim_white_space(line.substr(12));
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  double ms = value / 1000;
  if (!std::isnan(cap_ms)) ms = std::min(ms, cap_ms);
  return whole_ms(ms);
}

Result<void> run_ffmpeg_job(std::vector<std::string> args, const std::filesystem::path& working_dir,
                            std::string_view action, double cap_ms, const Progress& progress) {
  const auto& ffmpeg = media::ffmpeg_path();
  if (!ffmpeg) return std::unexpected(RecordingError::ffmpeg_not_found());
  Command command(*ffmpeg, std::move(args));
  command.working_dir = working_dir;
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto started = Process::start(command);
  if (!started) return std::unexpected(RecordingError::io(working_dir, started.error().errno_value()));
  Process process = std::move(*started);
  UniqueFd out(process.take_stdout());

  const std::uint64_t total = whole_ms(cap_ms);
  std::string pending;
  char buffer[8192];
  auto handle_line = [&](std::string_view line) -> bool {
    if (progress.cancelled()) return false;
    if (auto v = progress_of_line(line, cap_ms)) progress.report(*v, total);
    return true;
  };
  bool cancelled = false;
  while (!cancelled) {
    ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
      auto nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      std::string_view line(pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!handle_line(line)) {
        cancelled = true;
        break;
      }
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  if (!cancelled && !pending.empty()) cancelled = !handle_line(pending);
  if (cancelled) {
    process.kill();
    (void)process.wait();
    return std::unexpected(RecordingError::capture("cancelled"));
  }
  out.close();
  auto status = process.wait();
  if (!status) return std::unexpected(RecordingError::io(working_dir, status.error().errno_value()));
  if (!status->success()) {
    return std::unexpected(RecordingError::capture(
        fmt::format("ffmpeg could not {}: {}", action, ffmpeg_reason(process.stderr_bytes()))));
  }
  return {};
}

std::string trimmed_stderr(const Output& output) {
  return trimmed_text(output.stderr_bytes);
}

}  // namespace cw::recording
