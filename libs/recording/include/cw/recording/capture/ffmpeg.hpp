// The ffmpeg processes of capture: locating ffmpeg and asking what it
// offers, starting a capture process with its error output drained into the
// recording's log, and the three ways of ending one.
//
// Command line of every capture process: ffmpeg with the head of a capture
// (media::FfmpegKind::Capture, or KeyCapture when ffmpeg reads keys on its
// input), then the caller's arguments. Arguments are a vector (never a shell) and every pipe
// is close-on-exec.
//
// Threads: each process has one error-output thread ("cw-stderr", the core
// runner's) that logs each line as a warning "ffmpeg: <line>" under the
// owner's component while the child runs. The endings join it after the
// child has ended, so every line is in the log when an ending returns.
// A `FfmpegProcess` is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"

namespace cw::recording {

// The listings ffmpeg prints about itself.
enum class FfmpegListing { Filters, Encoders, Devices };
// "-filters", "-encoders", "-devices".
std::string_view listing_option(FfmpegListing listing);
// Whether ffmpeg's listing names `name` as the second word of a line (exact,
// case-sensitive). Each listing is fetched once per process; without ffmpeg
// it is empty. Any thread; callers meanwhile wait for the first fetch.
bool ffmpeg_lists(FfmpegListing listing, std::string_view name);
// The same question on a given listing text.
bool listing_names(std::string_view listing, std::string_view name);

// What a failed ffmpeg or ffprobe said, for a person: the last line of its
// error output that says why (not ffmpeg's closing "Conversion failed!"),
// without the "[hls @ 0x55…] " context tags, as valid UTF-8; empty when
// it said nothing.
std::string ffmpeg_reason(std::string_view stderr_bytes);

// "channel-<index>-<kind>-<session>.m4a" (channel-2-microphone-0.m4a).
std::string channel_audio_file_name(std::uint64_t index, std::string_view kind, std::uint64_t session);

// The handler of one line of a capture process's error output, run on the
// process's error-output thread: logs a warning "ffmpeg: <line>" under the
// component, the line decoded as UTF-8 with invalid bytes replaced.
std::function<void(std::string_view)> ffmpeg_stderr_thread(std::string component, RecorderLog log);

// Whether a line of error output is one of ffmpeg's "-progress pipe:2"
// reports ("frame=12", "out_time_us=400000"): a key of lower-case letters,
// digits and '_' followed by '='. ffmpeg's own messages never look so.
bool is_progress_line(std::string_view line);

// What a capture process's standard output is for.
enum class FfmpegStdout { Discarded, Read };
// What a capture process's standard input carries: data (raw frames, sound),
// or keys that ffmpeg reads as commands ("q").
enum class FfmpegStdin { Data, Keys };

// A running capture process. Move-only; ending it is explicit (finish_ffmpeg,
// close_ffmpeg, kill_ffmpeg); a record dropped without an ending kills and
// reaps the child.
class FfmpegProcess {
 public:
  FfmpegProcess(FfmpegProcess&&) noexcept = default;
  FfmpegProcess& operator=(FfmpegProcess&&) noexcept = default;

  [[nodiscard]] pid_t pid() const { return process_.pid(); }
  [[nodiscard]] const std::string& component() const { return component_; }
  [[nodiscard]] bool input_open() const { return process_.stdin_open(); }
  // Writes data to ffmpeg's input; a failure is Io at "ffmpeg stdin".
  Result<void> write_input(std::span<const std::byte> bytes);
  void close_input() { process_.close_stdin(); }
  // Whether the process has ended, without waiting (it is reaped when it has).
  Result<std::optional<ExitStatus>> try_wait();

 private:
  friend Result<FfmpegProcess> spawn_ffmpeg(std::vector<std::string>, const std::filesystem::path&,
                                            const RecorderLog&, std::string, FfmpegStdout, FfmpegStdin,
                                            std::function<void(std::string_view)>);
  friend struct FfmpegEndings;
  FfmpegProcess(Process process, std::string component)
      : process_(std::move(process)), component_(std::move(component)) {}
  Process process_;
  std::string component_;
};

// Starts ffmpeg with `args` in `working_dir` (relative file names among the
// arguments resolve there). Input: always a pipe, of data or of keys (the
// display capture, which "q" ends; only then is "-nostdin" left out).
// Output: a pipe when read, else discarded. Logs "Spawning ffmpeg <args>" at debug.
// Fails with FfmpegNotFound, or Io at "ffmpeg" when it cannot start (a
// missing working folder); nothing is left running. With `on_progress`,
// progress lines of the error output go to it (on the error-output thread)
// instead of the log.
Result<FfmpegProcess> spawn_ffmpeg(std::vector<std::string> args, const std::filesystem::path& working_dir,
                                   const RecorderLog& log, std::string component, FfmpegStdout output,
                                   FfmpegStdin input, std::function<void(std::string_view)> on_progress = {});

// ffmpeg's output, owned by the reader: the descriptor is closed when it goes.
class FfmpegOutput {
 public:
  explicit FfmpegOutput(int fd) : fd_(fd) {}
  FfmpegOutput(FfmpegOutput&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FfmpegOutput& operator=(FfmpegOutput&& other) noexcept;
  FfmpegOutput(const FfmpegOutput&) = delete;
  FfmpegOutput& operator=(const FfmpegOutput&) = delete;
  ~FfmpegOutput();
  [[nodiscard]] int fd() const { return fd_; }
  // Reads until `buffer` is full or the output ends; the count read.
  Result<std::size_t> read(std::span<std::byte> buffer);

 private:
  int fd_ = -1;
};

struct FfmpegReader {
  FfmpegProcess process;
  FfmpegOutput output;
};

// spawn_ffmpeg with the output captured and a data-only input; the output
// goes to the caller (the camera reader reads it on its own thread).
Result<FfmpegReader> spawn_ffmpeg_reader(std::vector<std::string> args,
                                         const std::filesystem::path& working_dir, const RecorderLog& log,
                                         std::string component);

// How long finish_ffmpeg waits for ffmpeg to end after "q".
inline constexpr std::chrono::milliseconds finish_grace{8000};

// Ends a capture that ffmpeg stops itself on "q": writes "q\n" to its input
// (when open; a failure is ignored), polls every 20 ms until it ends or the
// grace has passed, then kills it (SIGKILL) and waits. Success on exit code
// 0; otherwise Capture "<component>: ffmpeg exited with <status>" with the
// runner's status text ("exit code: 1", "signal: 9").
Result<void> finish_ffmpeg(FfmpegProcess process, std::chrono::milliseconds grace = finish_grace);
// Ends a process fed through its input: closes the input, waits without a
// limit. Results as finish_ffmpeg.
Result<void> close_ffmpeg(FfmpegProcess process);
// Ends a process at once: closes the input, kills, waits; nothing reported.
void kill_ffmpeg(FfmpegProcess process);

}  // namespace cw::recording
