// The failure of the package operations: what was being done (a context
// line such as "moving the recording into the package", or none) and the
// project store's error that caused it.
#pragma once

#include <expected>
#include <string>

#include "cw/project/errors.hpp"

namespace cw::session {

struct SessionError {
  std::string context{};  // empty: the cause is shown alone
  project::ProjectError cause;

  friend bool operator==(const SessionError&, const SessionError&) = default;
};

template <typename T>
using SessionResult = std::expected<T, SessionError>;

// "<context>: <cause>", or the cause's text alone without a context.
std::string to_string(const SessionError& error);

}  // namespace cw::session
