// How the sidebar's controls change the project: a discrete change is one
// edits::commit applied to the editor; a slider writes live with a quick
// refresh and records one undo step per gesture, holding the project as it
// was before the gesture. UI thread only.
#pragma once

#include <cstdint>

#include "cw/edits/document.hpp"
#include "cw/project/project.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The frame's time, as the editor's commands take it.
inline EditorTime frame_time(const ui::Ui& ui) {
  return ui.ctx().input_time();
}

// The refresh of a live write: the session, the cached preview frame, the
// unsaved mark and, with `sync_audio`, the preview's sound.
void quick_refresh(Editor& e, EditorTime now, bool sync_audio);

// The slider edit pattern for one frame of a slider: when it changed (or
// `reset` was clicked), records the undo step of a new gesture, then writes
// and refreshes. True when it wrote.
bool slider_edit(Editor& e, ui::Ui& ui, const ui::Response& slider, bool reset, bool sync_audio,
                 ui::FunctionRef<void(project::Project&)> write);

}  // namespace cw::studio
