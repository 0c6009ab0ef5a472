#include "sidebar/edit_patterns.hpp"

#include <algorithm>
#include <utility>

namespace cw::studio {

namespace {

// The slider whose gesture has recorded its undo step, until it ends.
constexpr std::string_view gesture_key = "sidebar\x1fslider-gesture";

}  // namespace

void quick_refresh(Editor& e, EditorTime now, bool sync_audio) {
  e.session->refresh();
  e.rendered_at.reset();
  e.dirty = true;
  e.last_edit_at = now;
  if (sync_audio && e.preview_audio)
    e.preview_audio->sync_with_project(PreviewProject{e.project(), *e.session, e.session->folder()});
}

bool slider_edit(Editor& e, ui::Ui& ui, const ui::Response& slider, bool reset, bool sync_audio,
                 ui::FunctionRef<void(project::Project&)> write) {
  ui::Context& ctx = ui.ctx();
  const ui::Id* gesture = ctx.memory_get<ui::Id>(gesture_key);
  const bool wrote = slider.changed || reset;
  if (wrote) {
    // A drag records its step at its first new value; a click on the
    // track, a key and "Reset" are gestures of one frame.
    if (reset || !slider.dragged || gesture == nullptr || *gesture != slider.id) e.snapshot_undo();
    if (slider.dragged && !reset) ctx.memory_put<ui::Id>(gesture_key, slider.id);
    if (!e.project().scenes.empty()) write(e.project());
    quick_refresh(e, frame_time(ui), sync_audio);
  }
  gesture = ctx.memory_get<ui::Id>(gesture_key);
  if (gesture != nullptr && *gesture == slider.id && !slider.dragged) ctx.memory_erase(gesture_key);
  return wrote;
}

}  // namespace cw::studio
