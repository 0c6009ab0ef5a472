// The import job's work: a source that is not a fresh recording becomes a
// new project package. A Loom link is downloaded and imported as a video; a
// video file becomes a recording folder of our own kind (one ffmpeg run)
// and then a project, as a screen recording does; a built-in template is
// made by the companion tool; a template package and anything else go to
// the package services.
//
// Runs on the loader job's thread and blocks it for seconds to minutes; it
// reports done/total to, and stops at, the job's Progress. Every folder it
// makes it claims with an exclusive mkdir first, and on failure it deletes
// only those; the user's source is never changed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "cw/core/progress.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/import/loom.hpp"
#include "shell/jobs.hpp"

namespace cw::studio {

inline constexpr std::string_view import_recorder_version = "clipwright-import-0.1.70";

// What the job reaches outside itself; the defaults are the real ones.
struct ImportServices {
  recording::LoomSettings loom = recording::default_loom_settings();
  // The companion tool; none: the `cw` beside the program.
  std::optional<std::filesystem::path> cli_tool{};
  // Empty: session::projects_dir().
  std::filesystem::path projects_dir{};
  // Empty: platform::recordings_folder().
  std::filesystem::path recordings_dir{};
};

// The new package's folder, or why not. `total`/`done`: Loom 1000 (the
// download 500 of them), a video its length in ms (at least 1), a built-in
// template 100; the other routes as the package services report.
std::expected<std::filesystem::path, JobError> import_into_project(const std::filesystem::path& source,
                                                                   const Progress& progress,
                                                                   const ImportServices& services = {});

// The source's text (invalid UTF-8 replaced) trimmed, when it is a Loom link.
std::optional<std::string> as_loom_link(
    const std::filesystem::path& source,
    const recording::LoomSettings& settings = recording::default_loom_settings());

recording::RecordingError recording_io_error(const std::filesystem::path& path, const std::error_code& error);

// "Import <stem> <stamp>", the stem cut at a character boundary so that the
// name fits in a file system's 255 bytes.
std::string import_folder_name(std::string_view stem, std::string_view stamp);

}  // namespace cw::studio
