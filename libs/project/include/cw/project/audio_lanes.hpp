// The lane rules of a scene's detached audio clips: which clips collide,
// where a clip may go, how lanes are packed, how a clip is split and how
// clips are made from a scene's slices.
//
// A clip plays max(sourceEndMs - sourceStartMs, 0) recording milliseconds at
// its speed; a speed below min_audio_speed (zero, negative, NaN) counts as
// min_audio_speed, so every clip has a finite, non-negative length. Spans are
// half-open: clips that only touch do not collide, and clips of different
// lanes never do. The clips of a lane are taken in ascending order of
// `outputStartMs` under the total order of floats, list order for equal starts.
//
// Every function works on a list in memory that the caller owns (read with
// Scene::audio_clips, stored back with Scene::set_audio_clips), on the
// caller's thread, without locks. A refused change leaves the list exactly
// as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/project/audio_clips.hpp"
#include "cw/project/scene.hpp"
#include "cw/project/slices.hpp"

namespace cw::project {

inline constexpr double min_audio_speed = 0.01;

// Timeline length and end of a clip.
double audio_clip_length(const AudioClip& clip);
double audio_clip_end(const AudioClip& clip);

// The clips of `layer` except those with id `skip_id`, sorted by start.
std::vector<const AudioClip*> audio_clips_on_layer(std::span<const AudioClip> clips, std::uint32_t layer,
                                                   std::string_view skip_id);

// True when no clip of the lane (but `skip_id`) collides with [start, end).
bool audio_layer_is_free(std::span<const AudioClip> clips, std::uint32_t layer, double start, double end,
                         std::string_view skip_id);

// The start closest to `wanted_start` (0 when negative or NaN) at which a
// clip of `length` fits on the lane; a gap 1e-6 ms short still fits. On a tie
// the earlier gap wins. None when no gap fits.
std::optional<double> nearest_free_audio_start(std::span<const AudioClip> clips, std::uint32_t layer,
                                               double length, double wanted_start, std::string_view skip_id);

// Puts clip `id` on `layer` at `wanted_start`, or at the nearest free start
// there. False, with nothing changed, for an unknown id or when nothing fits.
bool place_audio_clip(std::vector<AudioClip>& clips, std::string_view id, std::uint32_t layer,
                      double wanted_start);

// Moves clip `id` by `lanes` lanes (negative: towards lane 0), at most to one
// lane above the highest in use, then packs the lanes. The clip's lane after
// packing, or none when refused.
std::optional<std::uint32_t> move_audio_clip_layer(std::vector<AudioClip>& clips, std::string_view id,
                                                   std::int64_t lanes);

// Renumbers the lanes in use 0, 1, 2 ... keeping their order.
void compact_audio_layers(std::vector<AudioClip>& clips);

struct AudioNeighbours {
  std::optional<double> previous_end;  // latest end of the lane's clips that start before the clip
  std::optional<double> next_start;    // earliest start of the lane's clips that end after it
  friend bool operator==(const AudioNeighbours&, const AudioNeighbours&) = default;
};
// The limits of a drag of clip `id`; both none for an unknown id.
AudioNeighbours audio_clip_neighbours(std::span<const AudioClip> clips, std::string_view id);

// Splits `clip` at timeline time `t`, both parts longer than 50 ms; `clip`
// becomes the first part and the second is returned with a new id. None, with
// the clip unchanged, when refused.
std::optional<AudioClip> split_audio_clip(AudioClip& clip, double t);

// Splits the first clip with `id` at `t` and inserts the second part right
// after it, on the clip's lane or, with `move_up`, on the first lane above
// where it collides with nothing. The second part's id, or none.
std::optional<std::string> split_audio_clip_by_id(std::vector<AudioClip>& clips, std::string_view id,
                                                  double t, bool move_up);

// One clip per recording slice and track, in slice order, placed where the
// slice plays on the timeline (title cards take their time and make none).
std::vector<AudioClip> detach_audio_clips(std::span<const Slice> slices,
                                          std::span<const AudioClipTrack> tracks);
std::vector<AudioClip> detach_audio_clips(const Scene& scene, std::span<const AudioClipTrack> tracks);

}  // namespace cw::project
