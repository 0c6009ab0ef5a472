// How the sidebar's controls change the project: a discrete change is one
// edits::commit applied to the editor; a slider writes live with a quick
// refresh and its gesture is one edits::Gesture. UI thread only.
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

// A control's gesture as one undo step (Editor::control_gesture): called
// before the control writes, it begins the gesture of `control` (one of
// another control still under way ends first) ...
void control_gesture_write(Editor& e, ui::Id control);
// ... and once a frame after the control's writes, it ends the gesture
// unless the control is `still` pressed.
void control_gesture_frame(Editor& e, ui::Id control, bool still);

// The slider edit pattern for one frame of a slider: when it changed (or
// `reset` was clicked), writes live and refreshes; a drag is one undo step,
// a click on the track, a key or "Reset" one each. True when it wrote.
bool slider_edit(Editor& e, ui::Ui& ui, const ui::Response& slider, bool reset, bool sync_audio,
                 ui::FunctionRef<void(project::Project&)> write);

}  // namespace cw::studio
