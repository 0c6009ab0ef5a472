#include "cw/session/errors.hpp"

namespace cw::session {

std::string to_string(const SessionError& error) {
  std::string cause = project::to_string(error.cause);
  if (error.context.empty()) return cause;
  return error.context + ": " + cause;
}

}  // namespace cw::session
