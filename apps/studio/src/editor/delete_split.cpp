// Delete and Split: the selected item goes, or the item (else the
// recording clip) under the playhead is cut in two. The rules are the
// document's (cw::edits); the editor applies them and selects what was made.
#include <algorithm>
#include <string>

#include "cw/edits/audio.hpp"
#include "cw/edits/clips.hpp"
#include "cw/edits/effects.hpp"
#include "cw/engine/lanes.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// At most one item goes per call. The chapter is tested first because it can stay selected beside
// another kind: with a chapter and a mask selected, the first call removes the chapter and the
// next one the mask.
void Editor::delete_selection(EditorTime now) {
  if (selection.chapter) {
    // The id is copied because remove_chapter takes a view and resets selection.chapter before it
    // uses the id.
    remove_chapter(std::string(*selection.chapter), now);
    set_status("Removed chapter", now);
    return;
  }
  if (auto id = std::exchange(selection.music_clip, std::nullopt)) {
    apply(edits::remove_music_clip(doc, session->timeline, *id), now);
    return;
  }
  if (auto id = std::exchange(selection.voice_over, std::nullopt)) {
    apply(edits::remove_voice_over(doc, *id), now);
    return;
  }
  if (auto id = std::exchange(selection.audio_clip, std::nullopt)) {
    apply(edits::remove_audio_clip(doc, *id), now);
    return;
  }
  if (auto id = std::exchange(selection.zoom, std::nullopt)) {
    apply(edits::remove_zoom(doc, *id), now);
    set_status("Removed zoom", now);
    return;
  }
  if (auto id = std::exchange(selection.mask, std::nullopt)) {
    apply(edits::remove_mask(doc, *id), now);
    set_status("Removed mask", now);
    return;
  }
  if (selection.layer_item) {
    delete_layer(std::string(*selection.layer_item), now);
    return;
  }
  // A clip is selected by its index in the slices, not by an id. The selection is cleared even
  // when the clip then stays.
  auto index = std::exchange(selection.clip, std::nullopt);
  if (!index) return;
  const auto& slices = project().scenes.front().slices;
  // Title cards leave here, before the count below, so a card can be deleted even beside a single
  // recording clip.
  if (*index < slices.size() && slices[*index].cw_card) {
    delete_title_card(*index, now);
    return;
  }
  // Cards do not count: with two cards and one recording clip the result is 1, and the clip stays.
  const auto recordings = std::ranges::count_if(slices, [](const project::Slice& s) { return !s.cw_card; });
  if (recordings < 2) return;  // the last recording clip stays
  apply(edits::delete_clip(doc, *index), now);
  set_status("Deleted clip", now);
}

// Needs an open session with a scene. A selected item that does not hold the playhead does not
// block the split, which then falls through to the recording clip.
void Editor::split_at_playhead(EditorTime now) {
  const double t = playhead_ms;
  const project::Project& p = project();
  const project::Scene& scene = p.scenes.front();
  if (selection.voice_over) {
    // Spans include their start but not their end: a take from 1000 to 3000 is cut at 2999, while
    // at 3000 the recording clip is split instead.
    for (const auto& take : engine::placed_voice_overs(scene, session->timeline))
      if (take.id == *selection.voice_over && take.timeline_start_ms <= t && t < take.timeline_end_ms)
        return split_voice_over_take_at(take.id, t, now);
  }
  if (selection.music_clip) {
    for (const auto& clip : engine::music_clips(scene, p.config.audio, session->timeline))
      if (clip.id == *selection.music_clip && clip.output_start_ms <= t &&
          t < clip.output_start_ms + clip.duration_ms)
        return split_music_clip_at(clip.id, t, now);
  }
  if (selection.audio_clip) {
    // When audio_clips() yields no value, the empty list leads on to the recording clip.
    for (const auto& clip : scene.audio_clips().value_or(std::vector<project::AudioClip>{}))
      if (clip.id == *selection.audio_clip && clip.output_start_ms <= t &&
          t < clip.output_start_ms + engine::lane_span_ms(clip))
        return split_audio_clip_at(clip.id, t, false, now);
  }
  apply(edits::split_clip_at(doc, t), now);
}

void Editor::split_voice_over_take_at(std::string id, double t, EditorTime now) {
  const edits::Result r = edits::split_voice_over_at(doc, session->timeline, id, t);
  apply(r, now);
  // Without an added part the selection stays as it was.
  if (r.added) select_voice_over(*r.added);
}

void Editor::split_music_clip_at(std::string id, double t, EditorTime now) {
  const edits::Result r = edits::split_music_clip_at(doc, session->timeline, id, t);
  apply(r, now);
  if (r.added) select_music_clip(*r.added);
}

// Unlike the two splits above, this one leaves the selection alone, so the id selected before
// stays selected.
void Editor::split_audio_clip_at(std::string id, double t, bool move_right_part_down, EditorTime now) {
  apply(edits::split_audio_clip_at(doc, id, t, move_right_part_down), now);
}

}  // namespace cw::studio
