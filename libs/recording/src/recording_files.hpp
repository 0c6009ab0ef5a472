// What the writers of the recording folder share.
#pragma once

#include <cmath>
#include <filesystem>

#include "cw/core/json.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording::detail {

// `Io` at `path` (the file the caller was writing, whatever step failed) with
// the cause of a file-layer failure.
RecordingError io_error_at(std::filesystem::path path, const SysError& error);

// The folder files' number rule for one float: whole and below 9e15 in
// magnitude gives an integer; a value that is not finite gives null.
inline json::Value folder_number(double value) {
  if (!std::isfinite(value)) return json::Value(nullptr);
  if (std::trunc(value) == value && std::fabs(value) < 9e15) {
    if (value >= 0) return json::Value(static_cast<std::uint64_t>(value));  // -0.0 too
    return json::Value(static_cast<long long>(value));
  }
  return json::Value(value);
}

}  // namespace cw::recording::detail
