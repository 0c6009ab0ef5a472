// Delete and Split: the selected item goes, or the item (else the
// recording clip) under the playhead is cut in two. Refusals say why and
// leave no undo step, except the audio split, which takes it first.
#include <algorithm>
#include <string>

#include "cw/edits/clips.hpp"
#include "cw/edits/effects.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/slices.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/voice_overs.hpp"
#include "editor/editor.hpp"
#include "spdlog/spdlog.h"

namespace cw::studio {

namespace {

// Takes the front scene without a test, so the project must hold at least one scene.
project::Scene& first_scene(Editor& e) {
  return e.project().scenes.front();
}

// A stored list that does not read is kept as it was; the edit says so.
bool stored(Editor& e, const project::ProjectResult<void>& result, EditorTime now) {
  // On failure the reason becomes the status line, and callers return before after_edit and before
  // their own success text could overwrite it.
  if (result) return true;
  e.set_status("Could not change the project: " + project::to_string(result.error()), now);
  return false;
}

}  // namespace

// Tests the selection in a fixed order and acts on the first kind that is set; each branch
// returns, so one call deletes at most one item. With both a zoom and a clip selected, the zoom
// goes and the clip stays.
void Editor::delete_selection(EditorTime now) {
  if (selection.chapter) {
    remove_chapter(std::string(*selection.chapter), now);
    set_status("Removed chapter", now);
    return;
  }
  // The exchange reads the id and clears the selection in one step, so the selection no longer
  // names the clip once it is gone. The voice-over, audio clip, zoom, mask and clip branches do
  // the same.
  if (auto id = std::exchange(selection.music_clip, std::nullopt)) {
    const project::Project& p = project();
    // A local list: the project keeps its music until set_music_clips stores the shortened one.
    // The empty case is therefore settled before any undo step is taken here.
    auto clips = engine::music_clips(p.scenes.front(), p.config.audio, session->timeline);
    std::erase_if(clips, [&](const project::MusicClip& c) { return c.id == *id; });
    if (clips.empty()) {
      // The last music clip is never stored as an empty list: the music goes.
      remove_background_audio(now);
      set_status("Removed background music", now);
      return;
    }
    snapshot_undo();
    if (!stored(*this, first_scene(*this).set_music_clips(std::move(clips)), now)) return;
    after_edit(now);
    set_status("Removed music clip", now);
    return;
  }
  if (auto id = std::exchange(selection.voice_over, std::nullopt)) {
    snapshot_undo();
    std::erase_if(first_scene(*this).voice_overs, [&](const project::VoiceOver& v) { return v.id == *id; });
    after_edit(now);
    set_status("Removed voice-over", now);
    return;
  }
  if (auto id = std::exchange(selection.audio_clip, std::nullopt)) {
    snapshot_undo();
    project::Scene& scene = first_scene(*this);
    if (auto clips = scene.audio_clips()) {
      std::erase_if(*clips, [&](const project::AudioClip& c) { return c.id == *id; });
      // Runs after the erase and before the store, so it works on the list without the removed
      // clip.
      project::compact_audio_layers(*clips);
      if (!stored(*this, scene.set_audio_clips(std::move(clips)), now)) return;
    }
    after_edit(now);
    set_status("Removed audio clip", now);
    return;
  }
  if (auto id = std::exchange(selection.zoom, std::nullopt)) {
    // Zooms, masks and recording clips are edited through doc and apply, so this branch calls
    // neither snapshot_undo nor after_edit itself.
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
    // The copy is needed: delete_layer takes a view and resets selection.layer_item before it
    // reads the id.
    delete_layer(std::string(*selection.layer_item), now);
    return;
  }
  auto index = std::exchange(selection.clip, std::nullopt);
  if (!index) return;
  const auto& slices = first_scene(*this).slices;
  // Title cards are handled before the count below, so a card can be deleted even when only one
  // recording clip is left.
  if (*index < slices.size() && slices[*index].cw_card) {
    delete_title_card(*index, now);
    return;
  }
  // Cards do not count: for card, clip, card the count is 1 and the clip stays, though it is no
  // longer selected.
  const auto recordings = std::ranges::count_if(slices, [](const project::Slice& s) { return !s.cw_card; });
  if (recordings < 2) return;  // the last recording clip stays
  apply(edits::delete_clip(doc, *index), now);
  set_status("Deleted clip", now);
}

// A selected voice-over, music clip or audio clip is split only when the playhead lies inside it;
// otherwise control falls through to the recording clip under the playhead.
void Editor::split_at_playhead(EditorTime now) {
  const double t = playhead_ms;
  const project::Project& p = project();
  const project::Scene& scene = p.scenes.front();
  if (selection.voice_over) {
    for (const auto& take : engine::placed_voice_overs(scene, session->timeline))
      if (take.id == *selection.voice_over && take.timeline_start_ms <= t && t < take.timeline_end_ms)
        return split_voice_over_take_at(take.id, t, now);
  }
  if (selection.music_clip) {
    // The start belongs to the clip and the end does not: a clip at 1000 ms lasting 500 ms is
    // split for t = 1000 but not for t = 1500.
    for (const auto& clip : engine::music_clips(scene, p.config.audio, session->timeline))
      if (clip.id == *selection.music_clip && clip.output_start_ms <= t &&
          t < clip.output_start_ms + clip.duration_ms)
        return split_music_clip_at(clip.id, t, now);
  }
  if (selection.audio_clip) {
    // An unreadable list counts as empty here, so the recording clip is tried next.
    for (const auto& clip : scene.audio_clips().value_or(std::vector<project::AudioClip>{}))
      if (clip.id == *selection.audio_clip && clip.output_start_ms <= t &&
          t < clip.output_start_ms + engine::lane_span_ms(clip))
        return split_audio_clip_at(clip.id, t, false, now);
  }
  // The split is made on a separate list, and its size tells whether anything was cut: 3 slices
  // become 4, while an unchanged 3 means refusal.
  auto split = engine::split_slice_at(scene.slices, t);
  if (split.size() == scene.slices.size()) {
    // On a cut or a title card nothing is cut: no step, and say so.
    set_status("Move the playhead inside a clip to split it", now);
    return;
  }
  snapshot_undo();
  first_scene(*this).slices = std::move(split);
  after_edit(now);
  set_status("Split", now);
}

// Tries the split on a copy of the scene, so a refusal leaves the project untouched; only a
// successful copy replaces the scene, after the undo step.
void Editor::split_voice_over_take_at(std::string id, double t, EditorTime now) {
  project::Scene copy = project().scenes.front();
  auto second = engine::split_voice_over_at(copy, session->timeline, id, t);
  if (!second) {
    set_status("Move the playhead inside the voice-over to split it", now);
    return;
  }
  snapshot_undo();
  first_scene(*this) = std::move(copy);
  after_edit(now);
  select_voice_over(std::move(*second));
  set_status("Split voice-over", now);
}

// Derives the music clips afresh and works on that list; an id that is not in it ends the call
// silently.
void Editor::split_music_clip_at(std::string id, double t, EditorTime now) {
  const project::Project& p = project();
  auto clips = engine::music_clips(p.scenes.front(), p.config.audio, session->timeline);
  const auto it = std::ranges::find(clips, id, &project::MusicClip::id);
  if (it == clips.end()) return;
  auto right = project::split_music_clip(*it, t);
  if (!right) {
    set_status("Move the playhead inside the music clip to split it", now);
    return;
  }
  // The id is kept for the selection below, because the next line moves the right part away.
  std::string right_id = right->id;
  // The right part goes directly behind the left one, which keeps the list order. The insert may
  // invalidate the iterator, which is not used again.
  clips.insert(it + 1, std::move(*right));
  snapshot_undo();
  if (!stored(*this, first_scene(*this).set_music_clips(std::move(clips)), now)) return;
  after_edit(now);
  select_music_clip(std::move(right_id));
  set_status("Split music", now);
}

void Editor::split_audio_clip_at(std::string id, double t, bool move_right_part_down, EditorTime now) {
  snapshot_undo();
  std::optional<std::string> second;
  project::Scene& scene = first_scene(*this);
  if (auto clips = scene.audio_clips()) {
    second = project::split_audio_clip_by_id(*clips, id, t, move_right_part_down);
    if (!stored(*this, scene.set_audio_clips(std::move(clips)), now)) return;
  }
  after_edit(now);
  // An empty second means no cut was made; the list has been stored and after_edit has run either
  // way, so only the status text differs.
  if (!second)
    set_status("Too close to the clip edge to split", now);
  else
    set_status(move_right_part_down ? "Split audio — right part moved to the layer below" : "Split audio",
               now);
}

}  // namespace cw::studio
