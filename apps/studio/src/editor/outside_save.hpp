// A project.json another program saved (the companion tool's server, an
// agent) taken into the open editor. A clean editor reloads it as one undo
// step. An editor with unsaved edits loses neither side: the outside save
// is taken in and the editor's unsaved edits are laid on top of it, merged
// three ways from the project as the editor last read or wrote it. Where
// both changed the same value the editor's is kept ("clashes kept yours");
// two undo steps lead back, first to the outside save as it was, then to
// the editor's own version. The merge stays unsaved, so the autosave
// writes it.
//
// Threads: the UI thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "cw/core/json.hpp"
#include "cw/project/project.hpp"

namespace cw::studio {

struct Editor;
using EditorTime = double;

// The three-way merge of JSON values: a value only one side changed takes
// that side's change; objects are merged key by key, arrays of objects with
// distinct "id"s item by item (the outside order, with our new items after
// their neighbour); where both sides changed a value differently ours is
// kept and counted.
struct JsonMerge {
  json::Value value;
  std::size_t conflicts = 0;
};
JsonMerge merge_json(const json::Value& base, const json::Value& ours, const json::Value& theirs);

// merge_json over the projects' JSON forms; the save times are theirs (the
// file's), the update time the later one. Fails when a project does not
// serialise or the merge does not read as a project.
struct ProjectMerge {
  project::Project project;
  std::size_t conflicts = 0;
};
std::expected<ProjectMerge, std::string> merge_projects(const project::Project& base,
                                                        const project::Project& ours,
                                                        const project::Project& theirs);

// Takes `theirs`, read from the editor's project.json, into the editor:
// reloaded, or merged under the unsaved edits. Sets the status.
void take_outside_save(Editor& e, project::Project theirs, EditorTime now);

}  // namespace cw::studio
