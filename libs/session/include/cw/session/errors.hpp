// The one error of the session library: opening a package, making one from
// a recording, writing its picture, drawing a frame, templates. Its display
// text is what the screens show after their own context ("Could not open …").
//
// Plain values: each owns its payload; copy and move them between threads freely.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/error_head.hpp"
#include "cw/media/error.hpp"
#include "cw/project/errors.hpp"
#include "cw/render/error.hpp"

namespace cw::session {

struct ErrorCases {
  // The project store failed while `context` was being done ("moving the
  // recording into the package"): "{context}: {cause}", or the cause alone
  // when there is no context.
  struct Project {
    std::string context;
    project::ProjectError cause;
    friend bool operator==(const Project&, const Project&) = default;
  };
  // A package could not be opened or its picture written: "{message}", then
  // ": {cause}" for each cause below it (outermost first).
  struct Package {
    std::string message;
    std::vector<std::string> causes{};
    friend bool operator==(const Package&, const Package&) = default;
  };
  // "{path} is not a Clipwright project"
  struct NotAProject {
    std::filesystem::path path;
    friend bool operator==(const NotAProject&, const NotAProject&) = default;
  };
  // "{path} is not a Clipwright template"
  struct NotATemplate {
    std::filesystem::path path;
    friend bool operator==(const NotATemplate&, const NotATemplate&) = default;
  };
  // The media tools failed (probing the screen video, decoding a frame): their own text.
  struct Media {
    media::MediaError cause;
    friend bool operator==(const Media&, const Media&) = default;
  };
  // The GPU failed (drawing a frame): its own text.
  struct Render {
    render::RenderError cause;
    friend bool operator==(const Render&, const Render&) = default;
  };

  using Case = std::variant<Project, Package, NotAProject, NotATemplate, Media, Render>;
};

struct Error : ErrorHead<ErrorCases> {
  using ErrorHead::ErrorHead;

  static Error project(std::string context, project::ProjectError cause) {
    return Project{std::move(context), std::move(cause)};
  }
  static Error project(project::ProjectError cause) { return Project{{}, std::move(cause)}; }
  static Error package(std::string message) { return Package{std::move(message)}; }
  static Error not_a_project(std::filesystem::path path) { return NotAProject{std::move(path)}; }
  static Error not_a_template(std::filesystem::path path) { return NotATemplate{std::move(path)}; }
  static Error media(media::MediaError cause) { return Media{std::move(cause)}; }
  static Error render(render::RenderError cause) { return Render{std::move(cause)}; }

  // The same error under a line of context: a Package case of `context`
  // with this error's text (its message and causes) below it.
  [[nodiscard]] Error within(std::string context) const;
  // The project store's error behind a Project case; nothing for the others.
  [[nodiscard]] const project::ProjectError* project_cause() const;

  // The display text of the case (see each case above).
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace cw::session
