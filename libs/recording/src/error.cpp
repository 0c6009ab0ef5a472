/*
 * Turns a RecordingError into text in two forms: a readable message, and a compact form that names
 * the alternative held and shows its fields. Both visit the same variant, and neither set of
 * lambdas has a catch-all, so a new alternative does not compile until both have a case for it.
 * Paths go through project::display_path in both forms.
 */
#include "cw/recording/error.hpp"

#include <fmt/format.h>

#include "cw/core/overloaded.hpp"
#include "cw/core/quoting.hpp"

namespace cw::recording {

std::string RecordingError::to_string() const {
  // std::visit needs one return type from all the lambdas, hence the explicit std::string on those
  // that return a bare literal: they would otherwise deduce const char*.
  return std::visit(
      Overloaded{
          [](const Unsupported&) -> std::string { return "recording is not supported on this platform"; },
          [](const PermissionDenied& e) { return "missing permission: " + e.permission; },
          [](const FfmpegNotFound&) -> std::string {
            return "ffmpeg not found. Install it (brew install ffmpeg / winget install ffmpeg) or set "
                   "CW_FFMPEG=/path/to/ffmpeg";
          },
          [](const InvalidConfig& e) { return "invalid configuration: " + e.text; },
          [](const OutputExists& e) {
            return "output directory already exists and is not empty: " + project::display_path(e.path);
          },
          [](const Capture& e) { return "capture: " + e.text; },
          [](const Audio& e) { return "audio: " + e.text; },
          [](const Io& e) {
            return fmt::format("I/O error at {}: {}", project::display_path(e.path), e.source.to_string());
          },
          [](const Json& e) { return "JSON: " + e.source.to_string(); },
          [](const Project& e) { return project::to_string(e.error); },
      },
      value);
}

std::string RecordingError::debug_string() const {
  // The shape shared by alternatives with a single text: the name, then the text passed through
  // debug_quoted, in parentheses.
  auto quoted = [](std::string_view name, std::string_view text) {
    return fmt::format("{}({})", name, debug_quoted(text));
  };
  return std::visit(
      Overloaded{
          [](const Unsupported&) -> std::string { return "Unsupported"; },
          [&](const PermissionDenied& e) { return quoted("PermissionDenied", e.permission); },
          [](const FfmpegNotFound&) -> std::string { return "FfmpegNotFound"; },
          [&](const InvalidConfig& e) { return quoted("InvalidConfig", e.text); },
          [&](const OutputExists& e) { return quoted("OutputExists", project::display_path(e.path)); },
          [&](const Capture& e) { return quoted("Capture", e.text); },
          [&](const Audio& e) { return quoted("Audio", e.text); },
          [](const Io& e) {
            // Doubled braces are fmt's escape for literal ones, so the result reads Io { path:
            // ..., source: ... }.
            return fmt::format("Io {{ path: {}, source: {} }}", debug_quoted(project::display_path(e.path)),
                               e.source.debug_string());
          },
          [](const Json& e) {
            // Takes the error's fields one by one, so that line and column stay apart from the
            // quoted message.
            return fmt::format("Json(Error({}, line: {}, column: {}))", debug_quoted(e.source.message),
                               e.source.line, e.source.column);
          },
          [](const Project& e) { return "Project(" + project::debug_string(e.error) + ")"; },
      },
      value);
}

}  // namespace cw::recording
