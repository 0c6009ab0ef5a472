// The one error type of the media tools. Its display texts reach users
// inside the messages of the callers.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "cw/core/error_head.hpp"
#include "cw/core/sys_error.hpp"

namespace cw::media {

// A failed system call or file operation: what was being done, the path
// when there is one, and the error. "{context} {path}: {system message}".
using IoError = SysError;

struct MediaErrorCases {
  // The tool's executable was not found (ffmpeg or ffprobe alike).
  struct FfmpegNotFound {
    friend bool operator==(const FfmpegNotFound&, const FfmpegNotFound&) = default;
  };
  // The tool ran and ended badly: its exit-status text and its error output.
  struct FfmpegFailed {
    std::string status;
    std::string stderr_text;
    friend bool operator==(const FfmpegFailed&, const FfmpegFailed&) = default;
  };
  // Starting the tool, moving data through its pipes, waiting for it, or a
  // file operation failed.
  struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The tool's output made no sense, or the media is unusable.
  struct Probe {
    std::string text;
    friend bool operator==(const Probe&, const Probe&) = default;
  };

  using Case = std::variant<FfmpegNotFound, FfmpegFailed, Io, Probe>;
};

struct MediaError : ErrorHead<MediaErrorCases> {
  using ErrorHead::ErrorHead;

  static MediaError not_found() { return FfmpegNotFound{}; }
  static MediaError failed(std::string status, std::string stderr_text) {
    return FfmpegFailed{std::move(status), std::move(stderr_text)};
  }
  static MediaError io(IoError e) { return Io{std::move(e)}; }
  static MediaError io(std::string context, std::error_code code) { return Io{{std::move(context), code}}; }
  static MediaError probe(std::string text) { return Probe{std::move(text)}; }

  // "ffmpeg not found. …", "ffmpeg failed ({status}): {stderr}", "I/O: …", "probe: {text}".
  [[nodiscard]] std::string to_string() const;
  // The case name alone, FfmpegFailed { status: "…", stderr: "…" }, Io(…), Probe("…").
  [[nodiscard]] std::string debug_string() const;
  // The I/O error behind an Io case; nothing for the others.
  [[nodiscard]] const IoError* cause() const;

  friend bool operator==(const MediaError&, const MediaError&) = default;
};

template <typename T>
using Result = std::expected<T, MediaError>;

}  // namespace cw::media
