// Built-in templates are made into projects by the companion tool `cw`,
// which lies beside the program: the import job runs it with "template",
// the template's key and "--progress", follows its progress lines and opens
// the folder it prints last.
//
// Runs on the import job's thread; the tool is the job's one child, killed
// and reaped when the user stops the job.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cw/session/builtin_templates.hpp"
#include "pieces/os_helpers.hpp"
#include "shell/jobs.hpp"

namespace cw::studio {

// Whether a line of the tool's output is a progress line, and its part done
// as `done` of 100 while the tool runs (at most 99).
std::optional<std::uint64_t> template_progress(std::string_view line);

// Has `tool` make the built-in template `key` into a project: `total` 100,
// `done` rising with the tool's progress lines and 100 once it has exited.
// Gives the folder the tool printed last when it exited with success and
// that folder exists.
std::expected<std::filesystem::path, JobError> run_template_tool(const std::filesystem::path& tool,
                                                                 std::string_view key,
                                                                 const Progress& progress);

// The built-in template an import source names: "template:" followed by a
// key that builtin_template knows, in valid UTF-8; none for anything else.
const session::BuiltinTemplate* builtin_template_source(const std::filesystem::path& source);

// run_template_tool with the tool beside the program, given the record's
// own key; fails when the tool is not there.
std::expected<std::filesystem::path, JobError> import_builtin_template(const session::BuiltinTemplate& record,
                                                                       const Progress& progress);

}  // namespace cw::studio
