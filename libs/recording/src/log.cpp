/*
 * Sends every recording log message to two places: the structured spdlog logger and, if one was
 * opened, an append-only text file. The level methods call emit for the first and write for the
 * second, which builds the text with log_line and passes it to write_all. Copies of a log share
 * one descriptor and one mutex, so they can be used from several threads. Failures to write the
 * file are not reported to the caller.
 */
#include "cw/recording/log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include "cw/core/named_logger.hpp"
#include "cw/core/sys_error.hpp"

namespace cw::recording {

// Owns the descriptor and closes it when the last log sharing it is gone. Copying is deleted so
// that no second destructor closes the same descriptor. An fd of -1 means there is no file.
struct RecorderLog::Shared {
  std::mutex mutex;
  int fd = -1;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

constexpr const char* logger_name = "cw_recording::log";

// The structured log's logger for recording lines.
std::shared_ptr<spdlog::logger> structured_logger() {
  return log::named_logger(logger_name);
}

void emit(spdlog::level::level_enum level, std::string_view component, std::string_view message) {
  auto logger = structured_logger();
  // The message is passed as an argument, not as the format string, so braces in it are printed as
  // they are. The level check affects only this logger, not the file.
  if (logger->should_log(level)) logger->log(level, "[{}] {}", component, message);
}

double unix_now_ms() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(now).count();
}

void write_all(int fd, std::string_view bytes) {
  // write may accept only part of the bytes, so the loop goes on with the rest.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a failed line is dropped
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// In a UTC zone, 1500 ms at level "notice" gives "1970-01-01T00:00:01.500+0000 notice
// [component] message"; the level is padded to eight characters.
std::string log_line(double unix_ms, std::string_view level, std::string_view component,
                     std::string_view message) {
  // Rounding down rather than towards zero keeps the milliseconds from going negative before 1970:
  // -250 gives second -1 and 750 ms.
  double seconds = std::floor(unix_ms / 1000);
  auto millis = static_cast<int>(unix_ms - seconds * 1000);
  if (millis > 999) millis = 999;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[64];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[16];
  std::size_t z = std::strftime(zone, sizeof zone, "%z", &local);
  return fmt::format("{}.{:03}{} {:<8} [{}] {}", std::string_view(stamp, n), millis,
                     std::string_view(zone, z), level, component, message);
}

std::expected<RecorderLog, std::error_code> RecorderLog::open(const std::filesystem::path& folder) {
  auto path = folder / file_name;
  // Opened without waiting and then held to a regular file: a named pipe
  // planted under the log's name would block the open (no reader) or every
  // line after it (a reader that stops reading).
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    // ENXIO: a named pipe without a reader.
    if (errno == ENXIO) return std::unexpected(make_error_code(FileErrc::not_regular_file));
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  auto shared = std::make_shared<Shared>();
  shared->fd = fd;
  struct stat st {};
  // The descriptor already belongs to `shared`, so both error returns below close it. The errno is
  // read into the result before that close can change it.
  if (::fstat(fd, &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileErrc::not_regular_file));
  return RecorderLog(std::move(shared));
}

RecorderLog RecorderLog::without_file() {
  // The descriptor stays -1, so write returns at once and messages reach only the structured
  // logger.
  return RecorderLog(std::make_shared<Shared>());
}

bool RecorderLog::has_file() const {
  return shared_ && shared_->fd >= 0;
}

void RecorderLog::write(std::string_view level, std::string_view component, std::string_view message) const {
  if (!has_file()) return;
  // The time is read before the lock is taken.
  std::string line = log_line(unix_now_ms(), level, component, message);
  // The newline joins the text before the lock, so a line and its end are written under one hold
  // of the mutex and other threads cannot split them.
  line += '\n';
  std::lock_guard lock(shared_->mutex);
  write_all(shared_->fd, line);
}

void RecorderLog::debug(std::string_view component, std::string_view message) const {
  emit(spdlog::level::debug, component, message);
  write("debug", component, message);
}
void RecorderLog::notice(std::string_view component, std::string_view message) const {
  emit(spdlog::level::info, component, message);
  write("notice", component, message);
}
void RecorderLog::warning(std::string_view component, std::string_view message) const {
  emit(spdlog::level::warn, component, message);
  write("warning", component, message);
}
void RecorderLog::error(std::string_view component, std::string_view message) const {
  emit(spdlog::level::err, component, message);
  write("error", component, message);
}

// The callback holds its own copy of the log, which keeps the file open for as long as the
// callback exists.
std::function<void(std::string)> RecorderLog::on_escape(std::string component) const {
  return [log = *this, component = std::move(component)](const std::string& what) {
    log.error(component, "Thread ended by an exception: " + what);
  };
}

}  // namespace cw::recording
