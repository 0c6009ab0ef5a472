// A logger of a part of the program's own, so its lines can be told apart
// and SPDLOG_LEVEL can set its level by name. Any thread.
#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace cw::log {

// The logger registered under `name`, else a copy of the default logger's
// sinks made and registered on first use (its level from the registry). The
// program may register its own beforehand.
std::shared_ptr<spdlog::logger> named_logger(std::string_view name);

}  // namespace cw::log
