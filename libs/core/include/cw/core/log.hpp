// The program's log, written through spdlog's default logger (its level from
// SPDLOG_LEVEL). The message is formatted here, with fmt; the logger itself
// is reached through one function, so a source that logs does not compile
// the logger's templates. May be called from any thread.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace cw::log {

enum class Level { Debug, Info, Warn, Error };

// Whether the log is written with colour, given the value of NO_COLOR (null
// when it is not set): colour unless it holds a non-empty text. A value that
// is not UTF-8 is no text and keeps colour on, as an unset one does.
bool colour_wanted(const char* no_color);

// Makes the logger now. An object that lives until exit and logs from its
// own threads calls this before it starts them: objects are destroyed at
// exit in the reverse order of their making, so the logger then outlasts it.
void make_ready();

// Whether messages of this level are written at all.
bool enabled(Level level);
void write(Level level, std::string_view message);

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, fmt::vformat(format, fmt::make_format_args(args...)));
}

}  // namespace cw::log
