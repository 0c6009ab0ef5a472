// Applying the crop edited on the preview, and the jumps between clips.
#include <mutex>

#include "cw/edits/look.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void Editor::apply_crop(EditorTime now) {
  auto edit = std::exchange(crop_dialog, std::nullopt);
  if (!edit) return;
  // The crop tools show the whole recorded picture, so closing them changes the preview even when
  // the rectangle equals the stored crop and the edit changes nothing.
  rendered_at.reset();
  apply(edits::set_crop(doc, edit->rect), now);
}

bool Editor::jump_to_clip_boundary(bool forward) {
  if (!session) return false;
  const auto segments = session->segments();
  std::optional<double> target;
  auto consider = [&](double t) {
    // The 1 ms margin keeps a jump from landing where the playhead already rests: at 5000.4, going
    // back skips a start at 5000 and takes the one before it.
    if (forward ? t > playhead_ms + 1 && (!target || t < *target)
                : t < playhead_ms - 1 && (!target || t > *target))
      target = t;
  };
  for (const auto& s : segments) consider(s.timeline_start_ms);
  if (segments.empty()) {
    consider(0);
  } else {
    consider(segments.back().timeline_end_ms);
  }
  if (!target) return false;
  stop_playback();
  playhead_ms = std::clamp(*target, 0.0, timeline_end_ms());
  if (preview_audio) {
    // The sound server's thread shares this state, so the new position and the cleared callback
    // time are set under one lock.
    std::lock_guard lock(preview_audio->shared().mutex);
    preview_audio->shared().position_ms = playhead_ms;
    preview_audio->shared().last_callback.reset();
  }
  return true;
}

}  // namespace cw::studio
