// remove: every item of one kind, or items by id, in one call.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "cw/project/audio_lanes.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {
namespace {

// The names accepted under `all`. The variable `all` later holds a view into this array, not into
// the input, and each name is compared again below by its text, so a name added here also needs
// its own branch there.
constexpr std::array<std::string_view, 8> kinds = {"zooms", "masks",       "layouts", "voice_overs",
                                                   "music", "audio_clips", "titles",  "overlays"};

bool is_overlay_track(const project::Track& t) {
  return t.kind == project::TrackKind::Video && t.role == "overlay";
}

template <typename T>
std::size_t erase_ids(std::vector<T>& items, const std::vector<std::string>& ids) {
  // Each item is tested once against the whole id list, so an id given twice counts its item once,
  // and items sharing an id go together.
  return std::erase_if(items, [&](const T& item) { return std::ranges::find(ids, item.id) != ids.end(); });
}

template <typename Pred>
std::size_t erase_tracks(std::vector<project::Track>& tracks, Pred pred) {
  // The result counts clips, not tracks: a matching track with three clips adds 3, and a matching
  // empty track is erased but adds 0. Counting inside the predicate works because std::erase_if
  // calls it exactly once per element.
  std::size_t clips = 0;
  std::erase_if(tracks, [&](const project::Track& t) {
    if (!pred(t)) return false;
    clips += t.clips.size();
    return true;
  });
  return clips;
}

}  // namespace

// Nothing is stored unless something goes, and a list is stored only when
// it lost an item: stored music parts of a project without a music file, or
// the implicit part, stay as they are.
ToolResult remove_items(ToolContext& context, const json::Value& input) {
  auto& project = context.project;
  auto& scene = project.scenes.front();
  std::optional<std::string_view> all;
  if (const auto* v = input.get("all"); v && v->is_string()) {
    const auto found = std::ranges::find(kinds, std::string_view(v->as_string()));
    if (found == kinds.end()) return std::unexpected("unknown kind " + v->as_string());
    all = *found;
  }
  std::vector<std::string> ids;
  if (const auto* v = input.get("ids"); v && v->is_array()) {
    for (const auto& e : v->as_array()) {
      if (e.is_string()) ids.push_back(e.as_string());
    }
  }
  // Just the lists the call can touch are read. An id may belong to any kind, so one id asks for
  // both lists, while `all` = "zooms" without ids leaves `which` at 0.
  const bool by_kind_tracks = all == "titles" || all == "overlays";
  unsigned which = 0;
  if (by_kind_tracks || !ids.empty()) which |= project::SceneLists::tracks_list;
  if (all == "music" || !ids.empty()) which |= project::SceneLists::music_clips_list;
  auto lists = read_scene_lists(scene, which);
  if (!lists) return std::unexpected(std::move(lists.error()));
  // An unreadable audio list counts as following the video: nothing to remove.
  auto audio = scene.audio_clips();
  // Empty when the music list was not asked for; neither branch that removes music can run in that
  // case.
  auto music = (which & project::SceneLists::music_clips_list) ? playing_music(project, *lists)
                                                               : std::vector<project::MusicClip>();

  // Zooms, masks, layouts and takes are counted on copies of the lists too,
  // so a call that matches nothing leaves the scene untouched.
  auto zooms = scene.zooms;
  auto masks = scene.masks;
  auto layouts = scene.layouts;
  auto takes = scene.voice_overs;
  auto& tracks = lists->tracks;
  std::size_t count = 0, music_removed = 0, audio_removed = 0, track_clips_removed = 0;
  // std::exchange empties the copy and hands back the old list for counting: three zooms leave an
  // empty list and add 3.
  if (all == "zooms") count += std::exchange(zooms, {}).size();
  if (all == "masks") count += std::exchange(masks, {}).size();
  if (all == "layouts") count += std::exchange(layouts, {}).size();
  if (all == "voice_overs") count += std::exchange(takes, {}).size();
  if (all == "music") music_removed += std::exchange(music, {}).size();
  if (all == "audio_clips" && audio) audio_removed += std::exchange(*audio, {}).size();
  if (all == "titles") {
    track_clips_removed +=
        erase_tracks(tracks, [](const auto& t) { return t.kind == project::TrackKind::Text; });
  }
  if (all == "overlays") track_clips_removed += erase_tracks(tracks, is_overlay_track);
  // Ids are looked up in what the kind left over, so a zoom matched by both `all` and its id is
  // counted once.
  if (!ids.empty()) {
    count += erase_ids(zooms, ids) + erase_ids(masks, ids) + erase_ids(layouts, ids) + erase_ids(takes, ids);
    music_removed += erase_ids(music, ids);
    if (audio) audio_removed += erase_ids(*audio, ids);
    for (const auto& id : ids) {
      if (project::remove_track_clip(tracks, id)) ++track_clips_removed;
    }
  }
  // Music, audio and track clips are summed apart until here because their own totals also decide
  // whether those lists are written back.
  count += music_removed + audio_removed + track_clips_removed;
  // The assignments to the scene come after this check, so returning here drops the edited copies
  // and keeps the scene's own lists as they were.
  if (count == 0) return std::unexpected(std::string("nothing matched: check the ids with get_project"));

  scene.zooms = std::move(zooms);
  scene.masks = std::move(masks);
  scene.layouts = std::move(layouts);
  scene.voice_overs = std::move(takes);
  if (track_clips_removed > 0) (void)scene.set_tracks(std::move(tracks), project::UnreadableList::Replace);
  if (music_removed > 0) store_music(project, std::move(music));
  if (audio && (audio_removed > 0 || !ids.empty())) {
    project::compact_audio_layers(*audio);
    (void)scene.set_audio_clips(std::move(audio));
  }
  json::Object result{{"removed", json::Value(static_cast<std::uint64_t>(count))}};
  return ToolOutcome::changed(result,
                              count == 1 ? "Removed 1 item" : "Removed " + std::to_string(count) + " items");
}

}  // namespace cw::agent::items
