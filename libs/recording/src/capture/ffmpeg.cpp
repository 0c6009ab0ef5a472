#include "cw/recording/capture/ffmpeg.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <thread>

#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"

namespace cw::recording {

std::string_view listing_option(FfmpegListing listing) {
  switch (listing) {
    case FfmpegListing::Filters:
      return "-filters";
    case FfmpegListing::Encoders:
      return "-encoders";
    case FfmpegListing::Devices:
      return "-devices";
  }
  return "-filters";
}

bool listing_names(std::string_view listing, std::string_view name) {
  while (!listing.empty()) {
    auto end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view{} : listing.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The second word, words separated by runs of white space.
    auto skip_space = [](std::string_view& text) {
      while (!text.empty()) {
        std::string_view rest = text;
        char32_t c = unicode::pop_front(rest);
        if (!unicode::is_white_space(c)) return;
        text = rest;
      }
    };
    auto take_word = [](std::string_view& text) {
      std::string_view start = text;
      std::size_t length = 0;
      while (!text.empty()) {
        std::string_view rest = text;
        char32_t c = unicode::pop_front(rest);
        if (unicode::is_white_space(c)) break;
        length += text.size() - rest.size();
        text = rest;
      }
      return start.substr(0, length);
    };
    skip_space(line);
    if (take_word(line).empty()) continue;
    skip_space(line);
    std::string_view second = take_word(line);
    if (!second.empty() && second == name) return true;
  }
  return false;
}

namespace {

std::string fetch_listing(FfmpegListing listing) {
  auto command = media::ffmpeg_command(media::FfmpegKind::Capture);
  if (!command) return {};
  command->arg(listing_option(listing));
  auto out = run_capture(*command);
  if (!out) return {};
  return unicode::to_valid_utf8(out->stdout_bytes);
}

}  // namespace

bool ffmpeg_lists(FfmpegListing listing, std::string_view name) {
  static std::once_flag once[3];
  static std::string texts[3];
  auto index = static_cast<std::size_t>(listing);
  std::call_once(once[index], [&] { texts[index] = fetch_listing(listing); });
  return listing_names(texts[index], name);
}

std::string channel_audio_file_name(std::uint64_t index, std::string_view kind, std::uint64_t session) {
  return fmt::format("channel-{}-{}-{}.m4a", index, kind, session);
}

std::function<void(std::string_view)> ffmpeg_stderr_thread(std::string component, RecorderLog log) {
  return [component = std::move(component), log = std::move(log)](std::string_view line) {
    log.warning(component, "ffmpeg: " + unicode::to_valid_utf8(line));
  };
}

namespace {

RecordingError ffmpeg_io(const ProcessError& error) {
  return RecordingError::io("ffmpeg", error.code);
}

Result<void> exit_result(const std::string& component, const ExitStatus& status) {
  if (status.success()) return {};
  return std::unexpected(
      RecordingError::capture(fmt::format("{}: ffmpeg exited with {}", component, status.to_string())));
}

}  // namespace

Result<void> FfmpegProcess::write_input(std::span<const std::byte> bytes) {
  auto written = process_.write_stdin(bytes);
  if (!written) return std::unexpected(RecordingError::io("ffmpeg stdin", written.error().code));
  return {};
}

Result<std::optional<ExitStatus>> FfmpegProcess::try_wait() {
  auto status = process_.try_wait();
  if (!status) return std::unexpected(ffmpeg_io(status.error()));
  return *status;
}

bool is_progress_line(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(equals),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

Result<FfmpegProcess> spawn_ffmpeg(std::vector<std::string> args, const std::filesystem::path& working_dir,
                                   const RecorderLog& log, std::string component, FfmpegStdout output,
                                   FfmpegStdin input, std::function<void(std::string_view)> on_progress) {
  auto command = media::ffmpeg_command(input == FfmpegStdin::Keys ? media::FfmpegKind::KeyCapture
                                                                  : media::FfmpegKind::Capture);
  if (!command) return std::unexpected(RecordingError::ffmpeg_not_found());
  log.debug(component, fmt::format("Spawning ffmpeg {}", fmt::join(args, " ")));
  for (auto& a : args) command->args.push_back(std::move(a));
  command->working_dir = working_dir;
  command->stdin_mode = Stdio::Pipe;
  command->stdout_mode = output == FfmpegStdout::Read ? Stdio::Pipe : Stdio::Null;
  command->stderr_mode = Stdio::Pipe;
  command->stderr_lines = ffmpeg_stderr_thread(component, log);
  if (on_progress) {
    command->stderr_lines = [to_log = std::move(command->stderr_lines),
                             progress = std::move(on_progress)](std::string_view line) {
      if (is_progress_line(line)) {
        progress(line);
      } else {
        to_log(line);
      }
    };
  }
  auto process = Process::start(*command);
  if (!process) return std::unexpected(ffmpeg_io(process.error()));
  return FfmpegProcess(std::move(*process), std::move(component));
}

FfmpegOutput& FfmpegOutput::operator=(FfmpegOutput&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FfmpegOutput::~FfmpegOutput() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FfmpegOutput::read(std::span<std::byte> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(RecordingError::io("ffmpeg stdout", errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

struct FfmpegEndings {
  static Process& process(FfmpegProcess& p) { return p.process_; }
};

Result<FfmpegReader> spawn_ffmpeg_reader(std::vector<std::string> args,
                                         const std::filesystem::path& working_dir, const RecorderLog& log,
                                         std::string component) {
  auto process =
      spawn_ffmpeg(std::move(args), working_dir, log, component, FfmpegStdout::Read, FfmpegStdin::Data);
  if (!process) return std::unexpected(process.error());
  int fd = FfmpegEndings::process(*process).take_stdout();
  if (fd < 0) {
    kill_ffmpeg(std::move(*process));
    return std::unexpected(RecordingError::capture(component + ": no ffmpeg stdout"));
  }
  return FfmpegReader{std::move(*process), FfmpegOutput(fd)};
}

Result<void> finish_ffmpeg(FfmpegProcess process, std::chrono::milliseconds grace) {
  Process& child = FfmpegEndings::process(process);
  if (child.stdin_open()) {
    static constexpr std::array<std::byte, 2> quit{std::byte{'q'}, std::byte{'\n'}};
    (void)child.write_stdin(quit);  // ffmpeg may be gone already; its exit decides
  }
  auto deadline = std::chrono::steady_clock::now() + grace;
  std::optional<ExitStatus> status;
  for (;;) {
    auto ended = child.try_wait();
    if (!ended) return std::unexpected(ffmpeg_io(ended.error()));
    if (*ended) {
      status = **ended;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      child.kill();
      auto killed = child.wait();
      if (!killed) return std::unexpected(ffmpeg_io(killed.error()));
      status = *killed;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child.close_stdin();
  return exit_result(process.component(), *status);
}

Result<void> close_ffmpeg(FfmpegProcess process) {
  Process& child = FfmpegEndings::process(process);
  child.close_stdin();
  auto status = child.wait();
  if (!status) return std::unexpected(ffmpeg_io(status.error()));
  return exit_result(process.component(), *status);
}

void kill_ffmpeg(FfmpegProcess process) {
  Process& child = FfmpegEndings::process(process);
  child.close_stdin();
  child.kill();
  (void)child.wait();
}

}  // namespace cw::recording
