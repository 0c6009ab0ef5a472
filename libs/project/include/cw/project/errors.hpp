// The one failure type of the project store.
//
// Plain values: they own their payload and can be copied and moved between
// threads freely.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "cw/core/error_head.hpp"
#include "cw/core/json.hpp"
#include "cw/core/sys_error.hpp"

namespace cw::project {

// The cause of a failed file operation: an operating-system error (a
// SysError with its errno code), or a refusal made by the program itself,
// which has a message and an errno code that only gives its kind (none when
// it has none).
struct IoCause {
  // Only the code is kept: the path and what was being done belong to the error around it.
  SysError error;
  std::optional<std::string> message;

  // From an errno value.
  static IoCause os(int err);
  // A refusal with its message; `kind` is the errno value of its kind, or 0.
  static IoCause refusal(std::string message, int kind = 0);
  // From a failure of the file layer: the system's errno, or the file
  // layer's own refusal as a message with the errno of its kind.
  static IoCause of(const SysError& error);

  // "<the system's text> (os error N)", or the program's message.
  [[nodiscard]] std::string to_string() const;
  // `Os { code: 2, kind: NotFound, message: "No such file or directory" }`
  // or `Custom { kind: InvalidInput, error: "empty preset name" }`.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const IoCause&, const IoCause&) = default;
};

struct ProjectErrorCases {
  // A file or folder operation failed on `path`.
  struct Io {
    std::filesystem::path path;
    IoCause source;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The text of the file at `path` is not the JSON that was expected.
  struct Json {
    std::filesystem::path path;
    json::Error source;
    friend bool operator==(const Json&, const Json&) = default;
  };
  // The path is not a project package folder.
  struct NotAPackage {
    std::filesystem::path path;
    friend bool operator==(const NotAPackage&, const NotAPackage&) = default;
  };
  // The document has a format version that cannot be read.
  struct UnsupportedVersion {
    std::string version;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
  };
  // A value could not be turned into, or read from, the envelope form.
  struct SuperJson {
    std::string message;
    friend bool operator==(const SuperJson&, const SuperJson&) = default;
  };
  // A program list of a scene (`key`: "cwTracks", "cwMedia", ...) is stored
  // but does not read, so an edit of it would lose what it holds.
  struct UnreadableList {
    std::string key;
    json::Error source;
    friend bool operator==(const UnreadableList&, const UnreadableList&) = default;
  };
  // The operation was stopped by its cancel flag.
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  using Case = std::variant<Io, Json, NotAPackage, UnsupportedVersion, SuperJson, UnreadableList, Cancelled>;
};

struct ProjectError : ErrorHead<ProjectErrorCases> {
  using ErrorHead::ErrorHead;

  static ProjectError not_a_package(std::filesystem::path path) { return NotAPackage{std::move(path)}; }
  static ProjectError unsupported_version(std::string version) {
    return UnsupportedVersion{std::move(version)};
  }
  static ProjectError super_json(std::string message) { return SuperJson{std::move(message)}; }
  static ProjectError unreadable_list(std::string key, json::Error source) {
    return UnreadableList{std::move(key), std::move(source)};
  }
  static ProjectError cancelled() { return Cancelled{}; }

  // The display and diagnostic texts (see the free functions below).
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const ProjectError&, const ProjectError&) = default;
};

template <typename T>
using Result = std::expected<T, ProjectError>;
template <typename T>
using ProjectResult = Result<T>;

// `Io` for an operating-system error (an errno value).
ProjectError io_error(std::filesystem::path path, int err);
// `Io` for a std::filesystem or std::system_error failure.
ProjectError io_error(std::filesystem::path path, const std::error_code& ec);
// `Io` for a failure of the file layer, on its path (or on `path` when
// given): the system's errno, or the file layer's own refusal as a message
// ("not a regular file", "is a symbolic link") with the errno of its kind.
ProjectError io_error(const SysError& error);
ProjectError io_error(std::filesystem::path path, const SysError& error);
// `Io` for a refusal made by the program; `kind` is the errno value whose
// kind it has (EINVAL for invalid input, EEXIST for already exists), or 0.
ProjectError io_error_message(std::filesystem::path path, std::string message, int kind = 0);
ProjectError json_error(std::filesystem::path path, json::Error source);

// The display text, as shown to the user after "Save failed: " and the like:
// "I/O error at {path}: {cause}", "JSON error in {path}: {error}",
// "not a project package: {path}", "unsupported project version {version}",
// "superjson: {message}", "the scene's {key} cannot be read: {error}",
// "cancelled".
std::string to_string(const ProjectError& error);
// The diagnostic form for logs: `Io { path: "...", source: Os { ... } }`,
// `NotAPackage("...")`, `Cancelled`.
std::string debug_string(const ProjectError& error);

// A path as text, with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace cw::project
