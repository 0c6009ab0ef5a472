#include "sidebar/edit_patterns.hpp"

#include <algorithm>
#include <utility>

namespace cw::studio {

namespace {

// The slider whose gesture has recorded its undo step, until it ends.
constexpr std::string_view gesture_key = "sidebar\x1fslider-gesture";

template <class Item>
Item* find_in(std::vector<Item>& items, std::string_view id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

bool setting_edit(Editor& e, EditorTime now, ProjectWrite write) {
  project::Project next = e.project();
  if (next.scenes.empty()) return false;
  if (project::ProjectResult<void> done = write(next); !done) {
    e.set_status(done.error().to_string(), now);
    return false;
  }
  e.push_undo(std::exchange(e.project(), std::move(next)));
  e.after_edit(now);
  return true;
}

void quick_refresh(Editor& e, EditorTime now, bool sync_audio) {
  e.session->refresh();
  e.rendered_at.reset();
  e.dirty = true;
  e.last_edit_at = now;
  if (sync_audio && e.preview_audio)
    e.preview_audio->sync_with_project(PreviewProject{e.project(), *e.session, e.session->folder()});
}

bool slider_edit(Editor& e, ui::Ui& ui, const ui::Response& slider, bool reset, bool sync_audio,
                 ui::FunctionRef<void(project::Project&)> write, GestureStep step) {
  ui::Context& ctx = ui.ctx();
  const ui::Id* gesture = ctx.memory_get<ui::Id>(gesture_key);
  const bool wrote = slider.changed || reset;
  if (wrote) {
    // A drag records its step at its first new value; a click on the
    // track, a key and "Reset" are gestures of one frame.
    if (reset || !slider.dragged || gesture == nullptr || *gesture != slider.id) {
      if (step == GestureStep::unbounded) {
        e.push_undo_snapshot();
      } else {
        e.snapshot_undo();
      }
    }
    if (slider.dragged && !reset) ctx.memory_put<ui::Id>(gesture_key, slider.id);
    if (!e.project().scenes.empty()) write(e.project());
    quick_refresh(e, frame_time(ui), sync_audio);
  }
  gesture = ctx.memory_get<ui::Id>(gesture_key);
  if (gesture != nullptr && *gesture == slider.id && !slider.dragged) ctx.memory_erase(gesture_key);
  return wrote;
}

project::Zoom* find_zoom(project::Project& p, std::string_view id) {
  return p.scenes.empty() ? nullptr : find_in(p.scenes.front().zooms, id);
}

project::Mask* find_mask(project::Project& p, std::string_view id) {
  return p.scenes.empty() ? nullptr : find_in(p.scenes.front().masks, id);
}

}  // namespace cw::studio
