// The recording's own log, `omnirecorder.log` in the recording folder.
//
// A `RecorderLog` is a shared handle: copies share one open file and one
// lock, and the file is closed when the last copy goes. Every component of a
// recording (the recorder, the capture processes' error readers, camera,
// audio, input and cursor threads) writes through its copy under its own
// component name. Any thread may log; each line is formatted, then written
// and handed to the operating system in one step under the lock, so lines of
// different threads never interleave. The time is read before the lock is
// taken, so two lines made at nearly the same moment may appear in the
// opposite order of their times.
//
// Line: "<local time %Y-%m-%dT%H:%M:%S.mmm±hhmm> <level padded to 8> [<component>] <message>\n".
// Each line also goes to the structured log (logger "cw_recording::log") as
// "[<component>] <message>" at the matching level, when that level is on.
// A failed write is dropped: the line is lost, later lines are tried as usual.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace cw::recording {

class RecorderLog {
 public:
  // The name of the log file in the recording folder.
  static constexpr std::string_view file_name = "omnirecorder.log";

  // Opens "<folder>/omnirecorder.log" for appending, creating it when it does
  // not exist. The caller turns a failure into RecordingError::Io with the
  // log file's path.
  static std::expected<RecorderLog, std::error_code> open(const std::filesystem::path& folder);
  // A log with no file: its lines go only to the structured log (used before
  // a recording folder exists, as when a camera is opened for its preview).
  static RecorderLog without_file();

  // The structured-log event, then the file line with the level word
  // "debug", "notice", "warning" or "error".
  void debug(std::string_view component, std::string_view message) const;
  void notice(std::string_view component, std::string_view message) const;
  void warning(std::string_view component, std::string_view message) const;
  void error(std::string_view component, std::string_view message) const;

  // What a thread of `component` does with an exception that escaped its
  // body: logs it at error level, where its owner reads its failures.
  [[nodiscard]] std::function<void(std::string what)> on_escape(std::string component) const;

  // Only the file line, with the given level word (no structured-log event).
  void write(std::string_view level, std::string_view component, std::string_view message) const;

  // Whether this log writes a file.
  [[nodiscard]] bool has_file() const;

 private:
  struct Shared;
  explicit RecorderLog(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The file line for a message made at `unix_ms` (wall-clock milliseconds),
// without its line feed, in the local time zone (TZ). Pure apart from the
// time zone; exposed for tests.
std::string log_line(double unix_ms, std::string_view level, std::string_view component,
                     std::string_view message);

}  // namespace cw::recording
