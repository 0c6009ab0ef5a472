/*
 * Sends messages through spdlog's default logger and clones named loggers from it.
 */
#include "cw/core/log.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

#include "cw/core/named_logger.hpp"

#include "cw/core/unicode.hpp"

namespace cw::log {
namespace {

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

}  // namespace

bool colour_wanted(const char* no_color) {
  // Unset and empty both leave colour on, and so does a value that is not valid UTF-8.
  if (no_color == nullptr || *no_color == '\0') return true;
  return !unicode::is_valid_utf8(no_color);
}

void make_ready() { (void)spdlog::default_logger_raw(); }

bool enabled(Level level) {
  return spdlog::default_logger_raw()->should_log(spdlog_level(level));
}

// The message is passed as plain text, not as a format, so braces in it stay as they are.
void write(Level level, std::string_view message) {
  spdlog::default_logger_raw()->log(spdlog_level(level), message);
}

std::shared_ptr<spdlog::logger> named_logger(std::string_view name) {
  const std::string key(name);
  if (auto existing = spdlog::get(key)) return existing;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Another thread may have registered the name between the first look and the lock, and spdlog
  // throws when a name is registered twice.
  if (auto existing = spdlog::get(key)) return existing;
  auto made = spdlog::default_logger()->clone(key);
  spdlog::initialize_logger(made);
  return made;
}

}  // namespace cw::log
