/*
 * Places, splits, finds, removes and groups clips on a project's overlay and text tracks. A clip
 * occupies the output time from its start up to, but not including, its end, and that end is
 * derived from source range and speed instead of being stored, so the functions that need it share
 * one length rule. Tracks of these two kinds are made on demand when a clip finds no room, and
 * dropped again once empty. Groups are not objects of their own: clips belong together when they
 * carry the same text in their extras.
 */
#include "cw/project/overlay_tracks.hpp"

#include <algorithm>
#include <utility>

#include "cw/core/float_order.hpp"
#include "cw/project/ids.hpp"

namespace cw::project {
namespace {

// In output time, not source time; both parts of a split must be longer than this.
constexpr double min_split_part_ms = 200;

// A speed below min_clip_speed counts as min_clip_speed, and so does NaN, because it fails the
// comparison. Length and split position both go through here, which keeps them in agreement.
double clip_speed(const Clip& clip) {
  return clip.speed >= min_clip_speed ? clip.speed : min_clip_speed;
}

double clip_end(const Clip& clip) {
  return clip.output_start_ms + track_clip_length(clip);
}

// A group name: a non-empty text under `key`.
const std::string* group_text(const Clip& clip, std::string_view key) {
  const json::Value* v = clip.extras.find(key);
  if (!v || !v->is_string() || v->as_string().empty()) return nullptr;
  return &v->as_string();
}

// The caller names both types, so one body serves const and mutable tracks. The pointer leads into
// the track's vector and is good only until clips or tracks are added, removed or moved.
template <typename Tracks, typename ClipT>
ClipT* search(Tracks& tracks, std::string_view id) {
  for (auto& track : tracks)
    for (auto& clip : track.clips)
      if (clip.id == id) return &clip;
  return nullptr;
}

}  // namespace

// A reversed or NaN source range counts as zero length. A source range of 1000 to 5000 ms at speed
// 2 lasts 2000 ms.
double track_clip_length(const Clip& clip) {
  double source = clip.source_end_ms - clip.source_start_ms;
  return (source > 0 ? source : 0) / clip_speed(clip);
}

// Kind and role are both needed: without either, is_overlay_track would not know the track, so it
// would be neither reused for later clips nor dropped when empty.
Track new_overlay_track() {
  Track track;
  track.id = new_id();
  track.kind = TrackKind::Video;
  track.role = "overlay";
  return track;
}

bool is_overlay_track(const Track& track) {
  return track.kind == TrackKind::Video && track.role == "overlay";
}

bool is_text_track(const Track& track) {
  return track.kind == TrackKind::Text;
}

// Takes the first track of the clip's kind with room for it and appends a new one if there is
// none. The returned index holds until tracks are removed or reordered.
std::size_t add_clip_to_tracks(std::vector<Track>& tracks, Clip clip) {
  double start = clip.output_start_ms;
  double end = clip_end(clip);
  bool text = clip.text.has_value();
  // Touching clips do not collide: one ending at 1000 and one starting at 1000 share a track.
  auto free = [&](const Track& track) {
    return std::all_of(track.clips.begin(), track.clips.end(),
                       [&](const Clip& c) { return c.output_start_ms >= end || start >= clip_end(c); });
  };
  std::size_t index = 0;
  while (index < tracks.size()) {
    const Track& t = tracks[index];
    if ((text ? is_text_track(t) : is_overlay_track(t)) && free(t)) break;
    ++index;
  }
  if (index == tracks.size()) {
    if (text) {
      Track track;
      track.id = new_id();
      track.kind = TrackKind::Text;
      tracks.push_back(std::move(track));
    } else {
      tracks.push_back(new_overlay_track());
    }
  }
  auto& clips = tracks[index].clips;
  clips.push_back(std::move(clip));
  // Stable, so a new clip that starts where a zero-length one does comes after it.
  std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) {
    return total_less(a.output_start_ms, b.output_start_ms);
  });
  return index;
}

// A clip from 1000 to 2000 ms can be cut strictly between 1200 and 1800. With source 0 to 2000 at
// speed 2, a cut at 1400 gives an offset of 400 and a source position of 800, so the parts last
// 400 and 600 ms.
std::optional<std::string> split_track_clip(std::vector<Track>& tracks, std::string_view id, double t) {
  for (auto& track : tracks) {
    auto it = std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == id; });
    if (it == track.clips.end()) continue;
    double start = it->output_start_ms;
    // Written as the accepted range so that a NaN time is refused.
    if (!(t > start + min_split_part_ms && t < clip_end(*it) - min_split_part_ms)) return std::nullopt;
    double offset = t - start;
    // The speed the clip plays at, so the two parts together last as long as the clip.
    double split_source = it->source_start_ms + clip_speed(*it) * offset;
    // Copied whole, so speed, source end and extras, group included, carry over; only what differs
    // is changed below. The entry animation stays with the first part and the exit animation with
    // the second.
    Clip second = *it;
    second.id = new_id();
    second.output_start_ms = t;
    second.source_start_ms = split_source;
    if (second.link) second.link->source_ms += offset;
    second.anim_in.reset();
    it->source_end_ms = split_source;
    it->anim_out.reset();
    // Taken before `second` is moved from; the insertion may also move the clips in memory, so
    // `it` is not used after it.
    std::string second_id = second.id;
    track.clips.insert(it + 1, std::move(second));
    return second_id;
  }
  return std::nullopt;
}

bool remove_track_clip(std::vector<Track>& tracks, std::string_view id) {
  bool removed = false;
  for (auto& track : tracks)
    removed |= std::erase_if(track.clips, [&](const Clip& c) { return c.id == id; }) > 0;
  // Runs even when no clip matched, so tracks of these kinds that were already empty go too.
  // Tracks of other kinds stay, empty or not.
  std::erase_if(tracks,
                [](const Track& t) { return t.clips.empty() && (is_text_track(t) || is_overlay_track(t)); });
  return removed;
}

const Clip* find_track_clip(const std::vector<Track>& tracks, std::string_view id) {
  return search<const std::vector<Track>, const Clip>(tracks, id);
}

Clip* find_track_clip(std::vector<Track>& tracks, std::string_view id) {
  return search<std::vector<Track>, Clip>(tracks, id);
}

// An unknown id or a clip without a group gives just the id itself, so the result is never empty.
std::vector<std::string> clips_in_group(const std::vector<Track>& tracks, std::string_view id) {
  const Clip* clip = find_track_clip(tracks, id);
  const std::string* group = clip ? group_text(*clip, "cwGroup") : nullptr;
  if (!group) return {std::string(id)};
  std::vector<std::string> out;
  for (const auto& track : tracks)
    for (const auto& c : track.clips)
      if (const std::string* g = group_text(c, "cwGroup"); g && *g == *group) out.push_back(c.id);
  return out;
}

// Matches on "cwWasGroup", while ungroup_clips matches on "cwGroup".
bool regroup_clips(std::vector<Track>& tracks, std::string_view name) {
  if (name.empty()) return false;
  bool changed = false;
  for (auto& track : tracks)
    for (auto& clip : track.clips)
      if (const std::string* g = group_text(clip, "cwWasGroup"); g && *g == name) {
        clip.set_group(name);
        changed = true;
      }
  return changed;
}

bool ungroup_clips(std::vector<Track>& tracks, std::string_view name) {
  if (name.empty()) return false;
  bool changed = false;
  for (auto& track : tracks)
    for (auto& clip : track.clips)
      if (const std::string* g = group_text(clip, "cwGroup"); g && *g == name) {
        clip.set_group(std::nullopt);
        changed = true;
      }
  return changed;
}

}  // namespace cw::project
