// The user's templates: saved copies of project packages that new projects
// start from, kept as "<name>.clipwrighttemplate" folders in "Clipwright
// Templates" beside the style presets folder.
//
// Copies never follow a symbolic link and never take a "project.json.bak".
// Both saving a template and making a project from one copy into a hidden
// folder first and rename it into place only when it is complete, so a
// listing never shows half a template and a failure leaves nothing behind.
// The copies report to, and stop at, the Progress given, so callers may
// run them on a job thread; the functions keep no state.
//
// Errors are plain texts, shown as they are.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/project/packages.hpp"
#include "cw/session/errors.hpp"

namespace cw::session {

inline constexpr std::string_view template_extension = "clipwrighttemplate";
inline constexpr std::string_view templates_folder_name = "Clipwright Templates";

struct TemplateEntry {
  std::string name{};  // the folder's stem, invalid UTF-8 replaced
  std::filesystem::path path{};

  friend bool operator==(const TemplateEntry&, const TemplateEntry&) = default;
};

// "Clipwright Templates" beside presets_dir(); none without it.
std::optional<std::filesystem::path> templates_dir();

// The templates in the folder (none when it cannot be read): folders with the
// extension "clipwrighttemplate" (case counts) holding a project.json file,
// sorted by their lower-case names, ties in listing order.
std::vector<TemplateEntry> list_templates(const std::filesystem::path& folder);

// <template>/QuickLook/Preview.png; it may be missing.
std::filesystem::path template_preview_path(const TemplateEntry& entry);

// Saves the project folder's files as a new template named after `name`;
// gives its path.
Result<std::filesystem::path> save_as_template(
    const std::filesystem::path& project_folder, std::string_view name,
    const std::filesystem::path& templates_folder, const Progress& progress);
Result<std::filesystem::path> save_as_template(
    const std::filesystem::path& project_folder, std::string_view name,
    const std::filesystem::path& templates_folder);

// Makes a new package in the projects folder from a template, with a new
// project id and the package's name as the project's name; gives its path.
Result<std::filesystem::path> create_project_from_template(
    const std::filesystem::path& template_folder, const std::filesystem::path& projects_folder,
    const Progress& progress);
Result<std::filesystem::path> create_project_from_template(
    const std::filesystem::path& template_folder, const std::filesystem::path& projects_folder);

// The stem of a template's folder: letters, digits, " -_." kept, anything
// else a blank, blanks collapsed and trimmed, "Template video" when empty,
// at most 60 characters and project::max_name_bytes bytes.
std::string template_file_name(std::string_view name);

// The first of <name>.<extension>, "<name> 2.<extension>", ... that does not
// exist in `folder`; the name is cut on a whole character to fit 255 bytes.
std::filesystem::path unique_named_path(const std::filesystem::path& folder, std::string_view name,
                                        std::string_view extension);

}  // namespace cw::session
