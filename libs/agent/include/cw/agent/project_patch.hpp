// patch_project: JSON Patch ("replace", "add", "remove") on the project's
// JSON form. The whole list lands, and only when the result reads back as a
// project whose first scene has clips, that has no problem the project did
// not have before (project::new_edit_problem) and whose project.json would
// open again (project::saved_file_problem); otherwise nothing changes. A
// patched form sure to pass the open's size (project::estimated_file_problem)
// is refused before it is read back.
#pragma once

#include <span>
#include <string_view>

#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"

namespace cw::agent {

ToolResult apply_project_patch(ToolContext& context, std::span<const json::Value> operations);

// A JSON pointer into `doc`: object keys matched exactly, list indexes plain
// decimal below the length; null when it names nothing.
const json::Value* find_pointer(const json::Value& doc, std::string_view pointer);
json::Value* find_pointer(json::Value& doc, std::string_view pointer);

}  // namespace cw::agent
