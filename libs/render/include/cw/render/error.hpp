// The one error type of rendering: what failed, in the words shown to users,
// and the cause below it when there is one.
#pragma once

#include <expected>
#include <string>

namespace cw::render {

struct RenderError {
  enum class Kind {
    Gpu,              // the GPU interface refused or failed (its own message)
    Limit,            // a size beyond the device's limits, or not a finite number
    InvalidData,      // pixel or table data of the wrong length
    NothingRendered,  // read-back before any frame was drawn
    Timeout,          // the GPU did not finish within the allowed time
    Io,               // reading a file
    Decode,           // an image or table that could not be read
  };
  Kind kind = Kind::Gpu;
  std::string message;
  std::string cause;  // empty when the message says everything

  // "{message}" or "{message}: {cause}".
  [[nodiscard]] std::string to_string() const { return cause.empty() ? message : message + ": " + cause; }
  friend bool operator==(const RenderError&, const RenderError&) = default;
};

template <typename T>
using Result = std::expected<T, RenderError>;

inline std::unexpected<RenderError> render_error(RenderError::Kind kind, std::string message,
                                                 std::string cause = {}) {
  return std::unexpected(RenderError{kind, std::move(message), std::move(cause)});
}

}  // namespace cw::render
