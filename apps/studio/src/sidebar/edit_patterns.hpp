// How the sidebar's controls change the project: a setting edit is one
// undo step, the write and the editor's after-edit work; a slider writes
// live with a quick refresh and records one undo step per gesture, holding
// the project as it was before the gesture. Nothing else in the sidebar
// writes the project. UI thread only.
#pragma once

#include <cstdint>

#include "cw/project/project.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

using ProjectWrite = ui::FunctionRef<project::ProjectResult<void>(project::Project&)>;

// The frame's time, as the editor's commands take it.
inline EditorTime frame_time(const ui::Ui& ui) {
  return ui.ctx().input_time();
}

// Writes on a copy of the project; when the write holds, the copy becomes the
// project with one undo step and after_edit. A failed write changes nothing,
// leaves no step and puts its display text on the status line (false).
bool setting_edit(Editor& e, EditorTime now, ProjectWrite write);

// The refresh of a live write: the session, the cached preview frame, the
// unsaved mark and, with `sync_audio`, the preview's sound.
void quick_refresh(Editor& e, EditorTime now, bool sync_audio);

// How a gesture's undo step is pushed: as the sidebar's edits (the oldest
// dropped past 100), or unbounded, as the look panels keep theirs.
enum class GestureStep : std::uint8_t { bounded, unbounded };

// The slider edit pattern for one frame of a slider: when it changed (or
// `reset` was clicked), records the undo step of a new gesture, then writes
// and refreshes. True when it wrote.
bool slider_edit(Editor& e, ui::Ui& ui, const ui::Response& slider, bool reset, bool sync_audio,
                 ui::FunctionRef<void(project::Project&)> write, GestureStep step = GestureStep::bounded);

// The first scene's item with `id`, or null.
project::Zoom* find_zoom(project::Project& p, std::string_view id);
project::Mask* find_mask(project::Project& p, std::string_view id);

}  // namespace cw::studio
