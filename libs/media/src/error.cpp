/*
 * Puts a MediaError into words, once as a message for people and once field by field for logs, by
 * visiting the alternative its variant holds. Both visits list the same four alternatives with no
 * catch-all, so a new one does not compile until each visit handles it.
 */
#include "cw/media/error.hpp"

#include <fmt/format.h>

#include "cw/core/overloaded.hpp"
#include "cw/core/quoting.hpp"

namespace cw::media {

std::string MediaError::to_string() const {
  return std::visit(
      Overloaded{
          [](const FfmpegNotFound&) -> std::string {
            // The return type is spelled out because a literal alone would give const char*, and
            // std::visit needs one return type from all the lambdas.
            return "ffmpeg not found. Install it (brew install ffmpeg) or set CW_FFMPEG=/path/to/ffmpeg";
          },
          [](const FfmpegFailed& e) {
            return fmt::format("ffmpeg failed ({}): {}", e.status, e.stderr_text);
          },
          [](const Io& e) { return "I/O: " + e.error.to_string(); },
          [](const Probe& e) { return "probe: " + e.text; },
      },
      value);
}

std::string MediaError::debug_string() const {
  return std::visit(Overloaded{
                        [](const FfmpegNotFound&) -> std::string { return "FfmpegNotFound"; },
                        [](const FfmpegFailed& e) {
                          return fmt::format("FfmpegFailed {{ status: {}, stderr: {} }}",
                                             debug_quoted(e.status), debug_quoted(e.stderr_text));
                        },
                        [](const Io& e) {
                          return fmt::format("Io({{ context: {}, code: {}, message: {} }})",
                                             debug_quoted(e.error.context), e.error.code.value(),
                                             debug_quoted(e.error.code.message()));
                        },
                        [](const Probe& e) { return fmt::format("Probe({})", debug_quoted(e.text)); },
                    },
                    value);
}

// The pointer leads into this error's own value: it lasts no longer than the error, and is null
// for the other three alternatives.
const IoError* MediaError::cause() const {
  const auto* io = std::get_if<Io>(&value);
  return io ? &io->error : nullptr;
}

}  // namespace cw::media
