// The editor's side of the overlay layers: it applies the document's
// commands (cw::edits), selects what they made, and stores the live frames
// of its gestures.
#include "editor/layers.hpp"

#include <algorithm>
#include <utility>

namespace cw::studio {

// Works on copies and changes neither the document nor the editor; move_layer_item presses the
// gesture and installs the drag afterwards.
LayerDrag begin_layer_drag(const std::vector<project::Scene>& scenes,
                           const std::vector<project::MediaItem>& media, const project::Clip& clip,
                           DragMode kind, double grab_offset_ms,
                           std::span<const engine::ClipSegment> segments) {
  LayerDrag drag;
  if (clip.media) {
    auto item = std::find_if(media.begin(), media.end(),
                             [&](const project::MediaItem& m) { return m.id == *clip.media; });
    // An image, or a media id that is not in the list, leaves the duration at its default.
    if (item != media.end() && item->kind == project::MediaKind::Video)
      drag.media_duration_ms = item->duration_ms;
  }
  drag.clip = clip;
  // Only the drag's copy gets the effective start; the clip passed in keeps its stored one.
  drag.clip.output_start_ms = effective_start_ms(clip, segments);
  if (kind == DragMode::Move) {
    drag.members = layer_group_members(scenes, clip.id);
    for (project::Clip& m : drag.members) m.output_start_ms = effective_start_ms(m, segments);
  }
  drag.clip_id = clip.id;
  // A grab 300 ms after the start is kept as 300 for a move, and as 0 for every other kind.
  drag.grab_offset_ms = kind == DragMode::Move ? grab_offset_ms : 0;
  drag.kind = kind;
  return drag;
}

std::optional<project::SceneLists> readable_layer_lists(Editor& e, EditorTime now) {
  // A project without scenes gives none silently, while lists that do not read also set the
  // status.
  if (e.project().scenes.empty()) return std::nullopt;
  auto lists = edits::layer_lists(e.project());
  if (!lists) {
    e.set_status(lists.error().to_string(), now);
    return std::nullopt;
  }
  return std::move(*lists);
}

bool edit_layer_tracks(Editor& e, EditorTime now,
                       const std::function<void(std::vector<project::Track>&)>& change) {
  return e.apply(edits::edit_layer_tracks(e.doc, change), now);
}

namespace {

// After a live store of the tracks, which touched no other list: the
// session takes the overlay tracks (a copy of those alone) instead of
// deriving everything again from the document.
void after_live_store(Editor& e, const std::vector<project::Track>& tracks, EditorTime now) {
  // Other tracks are left out here, though the caller has already stored the full list.
  std::vector<project::Track> overlays;
  for (const project::Track& t : tracks)
    if (project::is_text_track(t) || project::is_overlay_track(t)) overlays.push_back(t);
  e.session->refresh_tracks(std::move(overlays));
  e.rendered_at.reset();
  e.dirty = true;
  e.last_edit_at = now;
}

}  // namespace

void store_layer_tracks_live(Editor& e, std::vector<project::Track> tracks, EditorTime now) {
  // Written straight into the project rather than through apply, which is why no undo step arises.
  // The tracks are not moved, because after_live_store still reads them.
  edits::store_layer_tracks(e.project(), tracks);
  after_live_store(e, tracks, now);
}

void store_layer_clips_live(Editor& e, const std::vector<project::Track>& tracks,
                            std::span<const std::pair<std::size_t, std::size_t>> changed, EditorTime now) {
  // Needs at least one scene, as front() is not checked here. The pair (2, 0) names the first clip
  // of the third track. The tracks must still be the complete list, since the session's overlays
  // are rebuilt from it.
  e.project().scenes.front().set_track_clips_at(tracks, changed);
  after_live_store(e, tracks, now);
}

bool edit_layer_clip(Editor& e, EditorTime now, std::string_view id,
                     const std::function<void(project::Clip&)>& change) {
  return e.apply(edits::edit_layer_clip(e.doc, id, change), now);
}

bool live_edit_layer_clip(Editor& e, EditorTime now, std::string_view id,
                          const std::function<void(project::Clip&)>& change) {
  std::optional<project::SceneLists> lists = readable_layer_lists(e, now);
  if (!lists) return false;
  // For an unknown id the change is not called, yet the tracks are stored again and the result is
  // true: it tells that the lists were read, not that a clip was found.
  if (project::Clip* c = project::find_track_clip(lists->tracks, id)) change(*c);
  store_layer_tracks_live(e, std::move(lists->tracks), now);
  return true;
}

void Editor::edit_title_style(std::string_view id, const std::function<void(project::TextStyle&)>& change,
                              EditorTime now) {
  apply(edits::edit_title_style(doc, id, change), now);
}

void record_layer_gesture(Editor& e, edits::Gesture& gesture, EditorTime now) {
  e.apply(edits::release_layer_gesture(e.doc, gesture), now);
}

void Editor::move_layer_item(const project::Clip& clip, DragMode kind, double grab_offset_ms,
                             EditorTime now) {
  // Read for the media list alone; when it does not read, no drag begins and the present
  // layer_drag stays as it was.
  std::optional<project::SceneLists> lists = readable_layer_lists(*this, now);
  if (!lists) return;
  LayerDrag drag =
      begin_layer_drag(project().scenes, lists->media, clip, kind, grab_offset_ms, session->segments());
  // Pressed before the drag reaches the editor, so the gesture begins ahead of this drag's first
  // live frame.
  drag.gesture.press(doc);
  layer_drag = std::move(drag);
}

void Editor::insert_layer_item(project::Clip clip, std::optional<project::MediaItem> media, EditorTime now) {
  select_added_layer(edits::insert_layer_item(doc, std::move(clip), std::move(media)), now);
}

// Applies first, so that select_layer runs on the edited project; a result without an id, or with
// an empty one, leaves the selection alone.
void Editor::select_added_layer(const edits::Result& result, EditorTime now) {
  apply(result, now);
  if (result.added && !result.added->empty()) select_layer(*result.added);
}

void Editor::delete_layer(std::string_view id, EditorTime now) {
  // Dropped before the edit so the selection cannot outlive the layer it names. This happens
  // whichever layer was selected and whether or not the deletion succeeds.
  selection.layer_item.reset();
  apply(edits::delete_layer(doc, id), now);
}

void Editor::set_layer_group(std::string_view name, bool regroup, EditorTime now) {
  apply(edits::set_layer_group(doc, name, regroup), now);
}

}  // namespace cw::studio
