/*
 * Carries live control writes into the project and groups them into undo steps. The order within a
 * frame matters: the gesture begins, the value is written, the session and preview are refreshed,
 * and then the gesture ends unless the control is still held.
 */
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

void quick_refresh(Editor& e, EditorTime now, bool sync_audio) {
  e.session->refresh();
  e.rendered_at.reset();
  e.dirty = true;
  e.last_edit_at = now;
  if (sync_audio && e.preview_audio)
    e.preview_audio->sync_with_project(PreviewProject{e.project(), *e.session, e.session->folder()});
}

void control_gesture_write(Editor& e, ui::Id control) {
  ControlGesture& g = e.control_gesture;
  if (g.gesture.active() && g.control != control) e.end_control_gesture();
  if (!g.gesture.active()) {
    // The press must see the document before the control's first write, so that the gesture starts
    // from the old value.
    g.gesture.press(e.doc);
    g.control = control;
  }
}

void control_gesture_frame(Editor& e, ui::Id control, bool still) {
  const ControlGesture& g = e.control_gesture;
  if (g.gesture.active() && g.control == control && !still) e.end_control_gesture();
}

bool slider_edit(Editor& e, ui::Ui& ui, const ui::Response& slider, bool reset, bool sync_audio,
                 ui::FunctionRef<void(project::Project&)> write) {
  const bool wrote = slider.changed || reset;
  if (wrote) {
    control_gesture_write(e, slider.id);
    // The callback is skipped for a project with no scenes.
    if (!e.project().scenes.empty()) write(e.project());
    quick_refresh(e, frame_time(ui), sync_audio);
  }
  // A drag is one gesture; a click on the track, a key and "Reset" are
  // gestures of one frame.
  control_gesture_frame(e, slider.id, slider.dragged && !reset);
  return wrote;
}

}  // namespace cw::studio
