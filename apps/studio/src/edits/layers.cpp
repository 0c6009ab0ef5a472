// The commands on the overlay layers of the first scene: starting a lane
// gesture, inserting and deleting items, taking groups apart and putting
// them together again.
#include "edits/layers.hpp"

#include <algorithm>
#include <utility>

#include "spdlog/spdlog.h"

namespace cw::studio {

double effective_start_ms(const project::Clip& clip, std::span<const engine::ClipSegment> segments) {
  if (!clip.link) return clip.output_start_ms;
  // When the pinned moment has no place on the timeline, the stored start is used instead.
  return engine::source_to_timeline(segments, clip.link->source_ms).value_or(clip.output_start_ms);
}

std::vector<project::Clip> layer_group_members(const std::vector<project::Scene>& scenes,
                                               std::string_view id) {
  if (scenes.empty()) return {};
  // The tracks are a local list that the found clip points into, so the members are returned as
  // copies.
  const std::vector<project::Track> tracks = scenes.front().tracks();
  const project::Clip* clip = project::find_track_clip(tracks, id);
  if (!clip) return {};
  const std::optional<std::string> group = clip->group();
  // An empty group name counts as no group; otherwise all clips with an empty name would move
  // together.
  if (!group || group->empty()) return {};
  std::vector<project::Clip> members;
  for (const project::Track& track : tracks)
    for (const project::Clip& c : track.clips)
      if (c.id != id && c.group() == group) members.push_back(c);
  return members;
}

LayerDrag begin_layer_drag(const std::vector<project::Scene>& scenes,
                           const std::vector<project::MediaItem>& media, const project::Clip& clip,
                           LayerDragKind kind, double grab_offset_ms,
                           std::span<const engine::ClipSegment> segments) {
  LayerDrag drag;
  if (clip.media) {
    auto item = std::find_if(media.begin(), media.end(),
                             [&](const project::MediaItem& m) { return m.id == *clip.media; });
    // Only a video passes its length on; for other media, or an id missing from the list,
    // media_duration_ms keeps its default.
    if (item != media.end() && item->kind == project::MediaKind::Video)
      drag.media_duration_ms = item->duration_ms;
  }
  drag.clip = clip;
  // Only the drag's copy gets the effective start. For a pinned clip stored at 2000 ms but shown
  // at 3500 ms, the drag begins at 3500 and the caller's clip keeps 2000.
  drag.clip.output_start_ms = effective_start_ms(clip, segments);
  if (kind == LayerDragKind::Move) {
    // Other kinds of drag leave the members empty, so they carry the pressed item alone.
    drag.members = layer_group_members(scenes, clip.id);
    for (project::Clip& m : drag.members) m.output_start_ms = effective_start_ms(m, segments);
  }
  drag.clip_id = clip.id;
  drag.grab_offset_ms = kind == LayerDragKind::Move ? grab_offset_ms : 0;
  drag.kind = kind;
  return drag;
}

std::optional<project::SceneLists> readable_layer_lists(Editor& e, EditorTime now) {
  if (e.project().scenes.empty()) return std::nullopt;
  // Both lists are read together, so an unreadable media list also blocks edits that would touch
  // the tracks alone.
  auto lists = e.project().scenes.front().read_lists(project::SceneLists::tracks_list |
                                                     project::SceneLists::media_list);
  if (!lists) {
    e.set_status(lists.error().to_string(), now);
    return std::nullopt;
  }
  return std::move(*lists);
}

namespace {

// Every caller read the tracks through readable_layer_lists (a preview drag
// at its start), so the stored value is only replaced by what was read from
// it, and the store need not parse it again to check: a drag stores every
// frame.
void store_tracks(Editor& e, std::vector<project::Track> tracks) {
  if (auto stored =
          e.project().scenes.front().set_tracks(std::move(tracks), project::UnreadableList::Replace);
      !stored)
    spdlog::warn("overlay tracks not stored: {}", stored.error().to_string());
}

}  // namespace

// The order matters: the lists are read before the undo step, so a refusal leaves none, and the
// step is taken before the store, so it holds the old tracks. The change works on a separate list
// that reaches the project only through store_tracks.
bool edit_layer_tracks(Editor& e, EditorTime now,
                       const std::function<void(std::vector<project::Track>&)>& change) {
  std::optional<project::SceneLists> lists = readable_layer_lists(e, now);
  if (!lists) return false;
  e.snapshot_undo();
  change(lists->tracks);
  store_tracks(e, std::move(lists->tracks));
  e.after_edit(now);
  return true;
}

namespace {

// After a live store of the tracks, which touched no other list: the
// session takes the overlay tracks (a copy of those alone) instead of
// deriving everything again from the document.
void after_live_store(Editor& e, const std::vector<project::Track>& tracks, EditorTime now) {
  // Much lighter than after_edit: audio lanes are not packed, the playhead is not limited to the
  // timeline end, and the preview size and preview audio are left alone. An edit that affects
  // those needs after_edit.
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
  // Passed as a copy, not moved, because after_live_store still reads the tracks on the next line.
  store_tracks(e, tracks);
  after_live_store(e, tracks, now);
}

void store_layer_clips_live(Editor& e, const std::vector<project::Track>& tracks,
                            std::span<const std::pair<std::size_t, std::size_t>> changed, EditorTime now) {
  e.project().scenes.front().set_track_clips_at(tracks, changed);
  after_live_store(e, tracks, now);
}

bool edit_layer_clip(Editor& e, EditorTime now, std::string_view id,
                     const std::function<void(project::Clip&)>& change) {
  return edit_layer_tracks(e, now, [&](std::vector<project::Track>& tracks) {
    // The pointer leads into the list being edited and is null when the id is not found, in which
    // case the change is not called.
    if (project::Clip* c = project::find_track_clip(tracks, id)) change(*c);
  });
}

bool live_edit_layer_clip(Editor& e, EditorTime now, std::string_view id,
                          const std::function<void(project::Clip&)>& change) {
  std::optional<project::SceneLists> lists = readable_layer_lists(e, now);
  if (!lists) return false;
  // With an unknown id the tracks are stored back as read, and the project still counts as edited.
  if (project::Clip* c = project::find_track_clip(lists->tracks, id)) change(*c);
  store_layer_tracks_live(e, std::move(lists->tracks), now);
  return true;
}

void Editor::edit_title_style(std::string_view id, const std::function<void(project::TextStyle&)>& change,
                              EditorTime now) {
  edit_layer_clip(*this, now, id, [&](project::Clip& c) {
    // A clip without text stays as it is, though edit_layer_clip has already taken the undo step.
    if (c.text) change(*c.text);
  });
}

// Compares the tracks as parsed values, not as stored text, and puts the old text back before
// release. That order counts: release works on the document as it stands then, so a difference in
// number form alone would otherwise look like an edit.
void record_layer_gesture(Editor& e, edits::Gesture& gesture, EditorTime now) {
  const project::Project* snapshot = gesture.before();
  if (snapshot != nullptr && !e.project().scenes.empty() && !snapshot->scenes.empty()) {
    project::Scene& scene = e.project().scenes.front();
    const project::Scene& before = snapshot->scenes.front();
    auto now_lists = scene.read_lists(project::SceneLists::tracks_list);
    auto then_lists = before.read_lists(project::SceneLists::tracks_list);
    // Null when the scene had no stored tracks at the press; there is then no text to put back.
    const json::Value* stored = before.extras.find("cwTracks");
    // Written back from the same values, the text may differ in form only
    // (a whole number read as such, written as a float).
    if (now_lists && then_lists && now_lists->tracks == then_lists->tracks && stored)
      scene.extras.insert("cwTracks", *stored);
  }
  e.apply(gesture.release(e.doc), now);
}

// Starts any kind of drag, not just a move. No undo step is taken here; the gesture is pressed on
// the current document, and record_layer_gesture makes the step when the drag ends.
void Editor::move_layer_item(const project::Clip& clip, LayerDragKind kind, double grab_offset_ms,
                             EditorTime now) {
  std::optional<project::SceneLists> lists = readable_layer_lists(*this, now);
  if (!lists) return;
  LayerDrag drag =
      begin_layer_drag(project().scenes, lists->media, clip, kind, grab_offset_ms, session->segments());
  drag.gesture.press(doc);
  layer_drag = std::move(drag);
}

void Editor::insert_layer_item(project::Clip clip, std::optional<project::MediaItem> media, EditorTime now) {
  std::optional<project::SceneLists> lists = readable_layer_lists(*this, now);
  if (!lists) return;
  // Copied first, since the clip is moved into the tracks before the selection needs its id.
  std::string id = clip.id;
  snapshot_undo();
  project::Scene& scene = project().scenes.front();
  // The media item is added only when its id is new, so inserting the same media twice gives two
  // clips but one entry in the list.
  if (media && std::none_of(lists->media.begin(), lists->media.end(),
                            [&](const project::MediaItem& m) { return m.id == media->id; })) {
    lists->media.push_back(std::move(*media));
    if (auto stored = scene.set_media(std::move(lists->media)); !stored)
      spdlog::warn("media list not stored: {}", stored.error().to_string());
  }
  project::add_clip_to_tracks(lists->tracks, std::move(clip));
  store_tracks(*this, std::move(lists->tracks));
  after_edit(now);
  // Selected last, once the clip is in the stored tracks and after_edit has brought the session up
  // to date.
  select_layer(std::move(id));
}

void Editor::delete_layer(std::string_view id, EditorTime now) {
  // The id is a view that is read after this reset, so callers must pass a string of their own and
  // not the one held in the selection. The selection is cleared even when the edit is then
  // refused.
  selection.layer_item.reset();
  if (edit_layer_tracks(*this, now,
                        [&](std::vector<project::Track>& tracks) { project::remove_track_clip(tracks, id); }))
    set_status("Removed", now);
}

void Editor::set_layer_group(std::string_view name, bool regroup, EditorTime now) {
  // On refusal the return keeps the reason that readable_layer_lists put in the status line; the
  // text below would overwrite it.
  if (!edit_layer_tracks(*this, now, [&](std::vector<project::Track>& tracks) {
        if (regroup) {
          project::regroup_clips(tracks, name);
        } else {
          project::ungroup_clips(tracks, name);
        }
      }))
    return;
  set_status(regroup ? "Grouped: the parts move together" : "Ungrouped: each part moves on its own", now);
}

}  // namespace cw::studio
