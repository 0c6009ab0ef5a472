// The one error of recording, capture and recording import. Its display text
// is what the recording screens show and what the recorder writes into the
// recording's log and keeps as its failed state.
//
// Plain values: each owns its payload; copy and move them between threads freely.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "cw/core/error_head.hpp"
#include "cw/core/json.hpp"
#include "cw/project/errors.hpp"

namespace cw::recording {

struct RecordingErrorCases {
  // "recording is not supported on this platform"
  struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // "missing permission: {permission}"
  struct PermissionDenied {
    std::string permission;
    friend bool operator==(const PermissionDenied&, const PermissionDenied&) = default;
  };
  // "ffmpeg not found. Install it (…) or set CW_FFMPEG=/path/to/ffmpeg"
  struct FfmpegNotFound {
    friend bool operator==(const FfmpegNotFound&, const FfmpegNotFound&) = default;
  };
  // "invalid configuration: {text}"
  struct InvalidConfig {
    std::string text;
    friend bool operator==(const InvalidConfig&, const InvalidConfig&) = default;
  };
  // "output directory already exists and is not empty: {path}"
  struct OutputExists {
    std::filesystem::path path;
    friend bool operator==(const OutputExists&, const OutputExists&) = default;
  };
  // "capture: {text}"
  struct Capture {
    std::string text;
    friend bool operator==(const Capture&, const Capture&) = default;
  };
  // "audio: {text}"
  struct Audio {
    std::string text;
    friend bool operator==(const Audio&, const Audio&) = default;
  };
  // "I/O error at {path}: {source}". `path` is the file or folder concerned,
  // or a word for what was being done ("thread", "ffmpeg", "ffmpeg stdin").
  struct Io {
    std::filesystem::path path;
    project::IoCause source;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // "JSON: {source}"
  struct Json {
    json::Error source;
    friend bool operator==(const Json&, const Json&) = default;
  };
  // The project store's error, displayed unchanged.
  struct Project {
    project::ProjectError error;
    friend bool operator==(const Project&, const Project&) = default;
  };

  using Case = std::variant<Unsupported, PermissionDenied, FfmpegNotFound, InvalidConfig, OutputExists,
                            Capture, Audio, Io, Json, Project>;
};

struct RecordingError : ErrorHead<RecordingErrorCases> {
  using ErrorHead::ErrorHead;

  static RecordingError unsupported() { return Unsupported{}; }
  static RecordingError permission_denied(std::string permission) {
    return PermissionDenied{std::move(permission)};
  }
  static RecordingError ffmpeg_not_found() { return FfmpegNotFound{}; }
  static RecordingError invalid_config(std::string text) { return InvalidConfig{std::move(text)}; }
  static RecordingError output_exists(std::filesystem::path path) { return OutputExists{std::move(path)}; }
  static RecordingError capture(std::string text) { return Capture{std::move(text)}; }
  static RecordingError audio(std::string text) { return Audio{std::move(text)}; }
  // `Io` from an errno value.
  static RecordingError io(std::filesystem::path path, int err) {
    return Io{std::move(path), project::IoCause::os(err)};
  }
  // `Io` from a failure of the file layer or of a thread's start.
  static RecordingError io(std::filesystem::path path, const SysError& error) {
    return Io{std::move(path), project::IoCause::of(error)};
  }
  // `Io` from a std::filesystem or std::system_error failure (its errno value).
  static RecordingError io(std::filesystem::path path, const std::error_code& ec) {
    return io(std::move(path), ec.value());
  }
  // `Io` at "thread" for a thread that could not start.
  static RecordingError thread_start(const SysError& error) { return io("thread", error); }
  static RecordingError json(json::Error source) { return Json{std::move(source)}; }
  static RecordingError project(project::ProjectError error) { return Project{std::move(error)}; }

  // The display text of the case (see each case above).
  [[nodiscard]] std::string to_string() const;
  // Unsupported, FfmpegNotFound; Capture("…"), OutputExists("…"), …;
  // Io { path: "…", source: Os { … } }.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const RecordingError&, const RecordingError&) = default;
};

template <typename T>
using Result = std::expected<T, RecordingError>;

}  // namespace cw::recording
