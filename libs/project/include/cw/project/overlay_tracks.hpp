// Operations on a scene's overlay track list (`cwTracks`): placing a clip on
// the first track of its sort where it overlaps nothing, splitting, removing
// and finding clips, and the groups of clips that move together.
//
// A clip plays max(sourceEndMs - sourceStartMs, 0) / max(speed, 0.01) ms on
// the timeline (a NaN speed counts as 0.01 too), so its length is never
// infinite or negative. Spans are half-open. A clip is searched by id through
// the tracks in list order, the first exact match.
//
// The caller reads the list with Scene::tracks, changes it here and stores it
// back with Scene::set_tracks. Nothing touches the disk or keeps state; any
// thread, one caller at a time per list.
#pragma once

#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/tracks.hpp"

namespace cw::project {

inline constexpr double min_clip_speed = 0.01;

// Timeline length of a clip.
double track_clip_length(const Clip& clip);

// A new empty track of image and video overlays: kind video, role "overlay".
Track new_overlay_track();

// Whether the track receives overlays (video with role "overlay") or titles (text).
bool is_overlay_track(const Track& track);
bool is_text_track(const Track& track);

// Puts the clip on the first track of its sort (text tracks for a title,
// overlay tracks for a picture or video) that it does not overlap, or on a
// new track appended to the list, and keeps that track's clips sorted by
// start (a new clip goes after clips with the same start). Returns the
// index of the receiving track.
std::size_t add_clip_to_tracks(std::vector<Track>& tracks, Clip clip);

// Splits clip `id` at timeline time `t`, more than 200 ms inside both ends.
// The first part loses its exit animation, the second (inserted right after
// it, with a new id) its entrance animation; both keep their group. None,
// with nothing changed, when refused.
std::optional<std::string> split_track_clip(std::vector<Track>& tracks, std::string_view id, double t);

// Removes every clip with `id` from every track, then drops empty text and
// overlay tracks. True when a clip was removed.
bool remove_track_clip(std::vector<Track>& tracks, std::string_view id);

// The ids of the clips that lie wholly within from_ms .. to_ms (half a
// millisecond of tolerance at both ends) and are not pinned, in track and
// clip order, one per step. The range reads `tracks`, which must outlive it.
inline auto visible_clips(const std::vector<Track>& tracks, double from_ms, double to_ms) {
  return tracks | std::views::transform([](const Track& t) -> const auto& { return t.clips; }) |
         std::views::join | std::views::filter([from_ms, to_ms](const Clip& c) {
           return !c.link && c.output_start_ms >= from_ms - 0.5 &&
                  c.output_start_ms + track_clip_length(c) <= to_ms + 0.5;
         }) |
         std::views::transform([](const Clip& c) { return c.id; });
}

const Clip* find_track_clip(const std::vector<Track>& tracks, std::string_view id);
Clip* find_track_clip(std::vector<Track>& tracks, std::string_view id);

// The ids of the clips in the group of clip `id` (itself included), or `id`
// alone when it has no group or no clip has it.
std::vector<std::string> clips_in_group(const std::vector<Track>& tracks, std::string_view id);

// Puts back into group `name` every clip that left it; true when one did.
bool regroup_clips(std::vector<Track>& tracks, std::string_view name);
// Takes every clip of group `name` out of it (remembering the name); true when one was.
bool ungroup_clips(std::vector<Track>& tracks, std::string_view name);

}  // namespace cw::project
