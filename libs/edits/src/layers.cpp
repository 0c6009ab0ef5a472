/*
 * Edits the layer clips, their groups and the title cards of the first scene. Most commands go
 * through edit_layer_tracks, which reads the lists, changes the tracks and stores them in one
 * commit; the title and clip edits are narrower forms of it. Inserting a clip and handling title
 * cards run commits of their own, since they touch the media list or the slices too. A drag that
 * changes the project live ends in release_layer_gesture, which turns it into one step or none.
 */
#include "cw/edits/layers.hpp"

#include <algorithm>
#include <utility>

#include "cw/engine/cards.hpp"
#include "spdlog/spdlog.h"

namespace cw::edits {

namespace {

constexpr std::string_view new_card_title = "Your *title* here";
constexpr double new_card_ms = 3000;
// Well inside the 3000 ms of a new card, not at its edge.
constexpr double playhead_into_new_card_ms = 1200;

// The media list is read even where only tracks change, so a command refuses when either list does
// not read.
constexpr unsigned layer_list_kinds = project::SceneLists::tracks_list | project::SceneLists::media_list;

}  // namespace

// A linked clip follows its recording time through cuts and moves. Where that time is no longer on
// the timeline, and for a clip without a link, the stored output start counts.
double effective_start_ms(const project::Clip& clip, std::span<const engine::ClipSegment> segments) {
  if (!clip.link) return clip.output_start_ms;
  return engine::source_to_timeline(segments, clip.link->source_ms).value_or(clip.output_start_ms);
}

// Returns copies of the other clips in the group, across all tracks; changing them does not change
// the project. Empty when the clip is gone or stands alone.
std::vector<project::Clip> layer_group_members(const std::vector<project::Scene>& scenes,
                                               std::string_view id) {
  if (scenes.empty()) return {};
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

// The project must have a scene, as front() is called without a check.
project::ProjectResult<project::SceneLists> layer_lists(const project::Project& p) {
  return p.scenes.front().read_lists(layer_list_kinds);
}

// Overwrites the stored list even if it does not read, so callers read it through layer_lists
// first and refuse there. A failure to store is logged and does not stop the commit.
void store_layer_tracks(project::Project& p, std::vector<project::Track> tracks) {
  if (auto stored = p.scenes.front().set_tracks(std::move(tracks), project::UnreadableList::Replace); !stored)
    spdlog::warn("overlay tracks not stored: {}", stored.error().to_string());
}

// `change` runs after both lists have been read; when one does not read, it is not called and the
// error becomes the status.
Result edit_layer_tracks(Document& doc, const std::function<void(std::vector<project::Track>&)>& change) {
  return commit(doc, [&](project::Project& p) -> project::ProjectResult<void> {
    auto lists = layer_lists(p);
    if (!lists) return std::unexpected(std::move(lists.error()));
    change(lists->tracks);
    store_layer_tracks(p, std::move(lists->tracks));
    return {};
  });
}

Result edit_layer_clip(Document& doc, std::string_view id,
                       const std::function<void(project::Clip&)>& change) {
  return edit_layer_tracks(doc, [&](std::vector<project::Track>& tracks) {
    // An unknown id leaves the tracks as they were, and they are still stored back.
    if (project::Clip* c = project::find_track_clip(tracks, id)) change(*c);
  });
}

Result edit_title_style(Document& doc, std::string_view id,
                        const std::function<void(project::TextStyle&)>& change) {
  return edit_layer_clip(doc, id, [&](project::Clip& c) {
    // Clips without a text, such as images, are passed over.
    if (c.text) change(*c.text);
  });
}

Result insert_layer_item(Document& doc, project::Clip clip, std::optional<project::MediaItem> media) {
  // Kept aside because the clip is moved into the tracks inside the commit.
  std::string id = clip.id;
  Result r = commit(doc, [&](project::Project& p) -> project::ProjectResult<void> {
    auto lists = layer_lists(p);
    if (!lists) return std::unexpected(std::move(lists.error()));
    // A media item whose id is already listed is not added twice, so several clips can share one.
    // The media is stored before the clip that refers to it.
    if (media && std::none_of(lists->media.begin(), lists->media.end(),
                              [&](const project::MediaItem& m) { return m.id == media->id; })) {
      lists->media.push_back(std::move(*media));
      if (auto stored = p.scenes.front().set_media(std::move(lists->media)); !stored)
        spdlog::warn("media list not stored: {}", stored.error().to_string());
    }
    project::add_clip_to_tracks(lists->tracks, std::move(clip));
    store_layer_tracks(p, std::move(lists->tracks));
    return {};
  });
  if (r.stepped) r.added = std::move(id);
  return r;
}

Result delete_layer(Document& doc, std::string_view id) {
  Result r = edit_layer_tracks(
      doc, [&](std::vector<project::Track>& tracks) { project::remove_track_clip(tracks, id); });
  if (r.stepped) r.status = "Removed";
  return r;
}

Result set_layer_group(Document& doc, std::string_view name, bool regroup) {
  Result r = edit_layer_tracks(doc, [&](std::vector<project::Track>& tracks) {
    if (regroup) {
      project::regroup_clips(tracks, name);
    } else {
      project::ungroup_clips(tracks, name);
    }
  });
  if (r.stepped)
    r.status = regroup ? "Grouped: the parts move together" : "Ungrouped: each part moves on its own";
  return r;
}

Result add_title_card(Document& doc, std::size_t index) {
  std::string title;
  Result r = commit(doc, [&](project::Project& p) -> project::ProjectResult<void> {
    // The engine refuses over overlay or audio lists that do not read; the
    // media list is checked here so every layer command says the same.
    if (auto lists = layer_lists(p); !lists) return std::unexpected(std::move(lists.error()));
    // The engine returns the id of the title on the card, which becomes `added` so that the caller
    // can select it.
    auto made = engine::insert_title_card(p.scenes.front(), index, new_card_title, new_card_ms);
    if (!made) return std::unexpected(std::move(made.error()));
    title = std::move(*made);
    return {};
  });
  if (!r.stepped) return r;
  r.added = std::move(title);
  r.status = "Added a title card: write its words in the sidebar";
  return r;
}

// Expects segments that already contain the card at `index`. A card starting at 10,000 ms puts the
// playhead at 11,200; the clamp keeps it within the video.
std::optional<double> new_title_card_playhead(std::span<const engine::ClipSegment> segments,
                                              std::size_t index) {
  if (index >= segments.size()) return std::nullopt;
  return std::clamp(segments[index].timeline_start_ms + playhead_into_new_card_ms, 0.0,
                    segments.back().timeline_end_ms);
}

Result delete_title_card(Document& doc, std::span<const engine::ClipSegment> segments, std::size_t index) {
  // Only a still segment is a card; the check keeps a recorded clip from being deleted through
  // this command.
  if (doc.project().scenes.empty() || index >= segments.size() || !segments[index].is_still) return {};
  // Both times are read before the commit, from the timeline that still has the card.
  const double from = segments[index].timeline_start_ms;
  const double to = segments[index].timeline_end_ms;
  Result r = commit(doc, [&](project::Project& p) -> project::ProjectResult<void> {
    auto lists = layer_lists(p);
    if (!lists) return std::unexpected(std::move(lists.error()));
    project::Scene& scene = p.scenes.front();
    // The titles go first, while the times after the card are still those
    // of the timeline with it.
    std::vector<std::string> on_card;
    // The ids are gathered before anything is removed, since removing clips changes the tracks
    // being searched.
    for (std::string id : visible_clips(lists->tracks, from, to)) on_card.push_back(std::move(id));
    for (const std::string& id : on_card) project::remove_track_clip(lists->tracks, id);
    // Here a failed store refuses the whole command, unlike in store_layer_tracks: going on would
    // remove the card and leave its titles behind.
    if (auto stored = scene.set_tracks(std::move(lists->tracks)); !stored)
      return std::unexpected(std::move(stored.error()));
    // If this fails, the tracks stored above are discarded with the rest of the uncommitted
    // project.
    if (auto removed = engine::remove_title_card(scene, index); !removed)
      return std::unexpected(std::move(removed.error()));
    return {};
  });
  if (r.stepped) r.status = "Removed the title card";
  return r;
}

Result release_layer_gesture(Document& doc, Gesture& gesture) {
  // Has to be read before release, which empties the gesture.
  const project::Project* snapshot = gesture.before();
  if (snapshot != nullptr && !doc.project().scenes.empty() && !snapshot->scenes.empty()) {
    project::Scene& scene = doc.project().scenes.front();
    const project::Scene& before = snapshot->scenes.front();
    // Compares the tracks as read, not their JSON. If a drag ends where it began, a start stored
    // as 5 may have become 5.0; the old JSON is put back so that the comparison in release finds
    // no change and no empty undo step appears.
    auto now_lists = scene.read_lists(project::SceneLists::tracks_list);
    auto then_lists = before.read_lists(project::SceneLists::tracks_list);
    // Points into the snapshot, which stays in place until release; it is copied into the scene
    // before that.
    const json::Value* stored = before.extras.find("cwTracks");
    // Written back from the same values, the text may differ in form only
    // (a whole number read as such, written as a float).
    if (now_lists && then_lists && now_lists->tracks == then_lists->tracks && stored)
      scene.extras.insert("cwTracks", *stored);
  }
  return gesture.release(doc);
}

}  // namespace cw::edits
