// The editor's side of the undo history: what every edit, undo and redo
// brings up to date (the document's own rules are cw::edits').
#include <algorithm>
#include <cmath>

#include "cw/engine/lanes.hpp"
#include "cw/project/store.hpp"
#include "editor/editor.hpp"
#include "spdlog/spdlog.h"

namespace cw::studio {

void Editor::set_status(std::string text, EditorTime now) {
  status = StatusLine{std::move(text), now};
}

void Editor::record_undo(project::Project before, EditorTime now) {
  if (before == project()) return;
  doc.push_step(std::move(before));
  after_edit(now);
}

void Editor::end_control_gesture() {
  // Its live frames brought the editor up to date: the step alone is left.
  (void)control_gesture.gesture.release(doc);
}

void Editor::undo(EditorTime now) {
  end_control_gesture();
  if (doc.undo()) after_edit(now);
}

void Editor::redo(EditorTime now) {
  end_control_gesture();
  if (doc.redo()) after_edit(now);
}

bool Editor::apply(const edits::Result& result, EditorTime now) {
  switch (result.refresh) {
    case edits::Refresh::none:
      break;
    case edits::Refresh::edit:
      after_edit(now);
      break;
    case edits::Refresh::sound:
      after_edit(now);
      if (preview_audio) preview_audio->reload(PreviewProject{project(), *session, session->folder()});
      break;
  }
  if (!result.status.empty()) set_status(result.status, now);
  return result.changed();
}

void Editor::after_edit(EditorTime now) {
  session->refresh();
  project::Project& p = project();
  if (!p.scenes.empty()) {
    if (auto packed = engine::pack_audio_lanes(p.scenes.front(), p.config.audio, session->timeline); !packed)
      spdlog::warn("audio lanes not packed: {}", project::to_string(packed.error()));
  }
  const auto& canvas = session->canvas.geometry.canvas;
  preview_size = {preview_width_for(canvas.width, canvas.height, 1080), 1080};
  dirty = true;
  last_edit_at = now;
  rendered_at.reset();
  const double end = timeline_end_ms();
  if (!std::isnan(end)) playhead_ms = std::min(playhead_ms, end);
  if (preview_audio) preview_audio->sync_with_project(PreviewProject{p, *session, session->folder()});
}

}  // namespace cw::studio
