/*
 * Arranges audio clips on numbered layers: measures them on the timeline, finds free room, moves,
 * splits and detaches them. Placement builds on one per-layer list sorted by start, which the
 * free-room test and the gap search both walk. Moving a clip between layers places it first and
 * then renumbers the layers without holes. The functions share no state; those taking a mutable
 * list change it in place and leave it as it was when they refuse.
 */
#include "cw/project/audio_lanes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/core/float_order.hpp"
#include "cw/project/ids.hpp"

namespace cw::project {
namespace {

// Lets a gap that rounding made a hair too short, such as 999.9999999 ms for a 1000 ms clip, still
// count as wide enough.
constexpr double gap_tolerance_ms = 1e-6;
constexpr double min_split_part_ms = 50;
constexpr std::uint64_t max_layer = std::numeric_limits<std::uint32_t>::max();

// The comparison is false for NaN, so NaN also becomes the minimum and the division in
// audio_clip_length gets a usable speed.
double effective_speed(double speed) {
  return speed >= min_audio_speed ? speed : min_audio_speed;
}

double positive_or_zero(double v) {
  return v > 0 ? v : 0;
}

// Ranges are half-open: a clip ending at 1000 does not collide with one starting at 1000.
bool collides(const AudioClip& clip, double start, double end) {
  return start < audio_clip_end(clip) && clip.output_start_ms < end;
}

AudioClip* find_clip(std::vector<AudioClip>& clips, std::string_view id) {
  auto it = std::find_if(clips.begin(), clips.end(), [&](const AudioClip& c) { return c.id == id; });
  return it == clips.end() ? nullptr : &*it;
}

}  // namespace

// Timeline length: source 1000 to 4000 at speed 2 lasts 1500 ms. A reversed source range counts as
// 0.
double audio_clip_length(const AudioClip& clip) {
  return positive_or_zero(clip.source_end_ms - clip.source_start_ms) / effective_speed(clip.speed);
}

double audio_clip_end(const AudioClip& clip) {
  return clip.output_start_ms + audio_clip_length(clip);
}

// The pointers refer into `clips` and hold only until that storage changes.
std::vector<const AudioClip*> audio_clips_on_layer(std::span<const AudioClip> clips, std::uint32_t layer,
                                                   std::string_view skip_id) {
  std::vector<const AudioClip*> out;
  for (const auto& c : clips)
    if (c.layer == layer && c.id != skip_id) out.push_back(&c);
  // A total order keeps the sort valid even with a NaN start, where plain `<` would not; equal
  // starts keep their list order.
  std::stable_sort(out.begin(), out.end(), [](const AudioClip* a, const AudioClip* b) {
    return total_less(a->output_start_ms, b->output_start_ms);
  });
  return out;
}

bool audio_layer_is_free(std::span<const AudioClip> clips, std::uint32_t layer, double start, double end,
                         std::string_view skip_id) {
  for (const AudioClip* c : audio_clips_on_layer(clips, layer, skip_id))
    if (collides(*c, start, end)) return false;
  return true;
}

// Sweeps the layer from left to right and keeps the candidate closest to the wanted start, the
// earlier one on a tie. With clips at 0-1000 and 3000-4000, length 1500 and wanted 900, the gap
// offers 1000 and the room after the last clip 4000, so 1000 wins. None when no gap fits and a
// clip ends at infinity.
std::optional<double> nearest_free_audio_start(std::span<const AudioClip> clips, std::uint32_t layer,
                                               double length, double wanted_start, std::string_view skip_id) {
  double wanted = wanted_start >= 0 ? wanted_start : 0;  // NaN too
  std::optional<double> best;
  auto consider = [&](double candidate) {
    if (!best || std::abs(candidate - wanted) < std::abs(*best - wanted)) best = candidate;
  };
  double taken_until = 0;  // nothing is placed before 0
  for (const AudioClip* c : audio_clips_on_layer(clips, layer, skip_id)) {
    double start = c->output_start_ms;
    // The tolerance can admit a gap slightly shorter than `length`; the inner max then keeps the
    // upper bound from falling below the lower one, which std::clamp requires.
    if (start - taken_until + gap_tolerance_ms >= length)
      consider(std::clamp(wanted, taken_until, std::max(taken_until, start - length)));
    double end = audio_clip_end(*c);
    // The maximum matters when a short clip lies inside a longer one: its earlier end must not
    // reopen time that is already taken.
    if (!std::isnan(end)) taken_until = std::max(taken_until, end);
  }
  if (std::isfinite(taken_until)) consider(std::max(taken_until, wanted));
  return best;
}

// The clip's own id is skipped in both searches, so its old position never blocks it. On false,
// layer and start are unchanged.
bool place_audio_clip(std::vector<AudioClip>& clips, std::string_view id, std::uint32_t layer,
                      double wanted_start) {
  AudioClip* clip = find_clip(clips, id);
  if (!clip) return false;
  double wanted = wanted_start >= 0 ? wanted_start : 0;
  double length = audio_clip_length(*clip);
  std::optional<double> start;
  if (audio_layer_is_free(clips, layer, wanted, wanted + length, id))
    start = wanted;
  else
    start = nearest_free_audio_start(clips, layer, length, wanted, id);
  if (!start) return false;
  clip->layer = layer;
  clip->output_start_ms = *start;
  return true;
}

std::optional<std::uint32_t> move_audio_clip_layer(std::vector<AudioClip>& clips, std::string_view id,
                                                   std::int64_t lanes) {
  const AudioClip* clip = find_clip(clips, id);
  if (!clip) return std::nullopt;
  // One layer above the highest in use is allowed, so a clip can open a new lane. With clips on
  // layers 0 and 1, moving the first by 5 targets layer 2; renumbering then turns 1 and 2 into 0
  // and 1, and the result is 1.
  std::uint64_t top = 0;
  for (const auto& c : clips) top = std::max<std::uint64_t>(top, std::uint64_t{c.layer} + 1);
  top = std::min(top, max_layer);
  // Lanes are at most 2^32, so the clamp of `lanes` keeps the sum in range.
  auto limit = static_cast<std::int64_t>(top);
  std::int64_t target = static_cast<std::int64_t>(clip->layer) + std::clamp(lanes, -limit - 1, limit + 1);
  target = std::clamp<std::int64_t>(target, 0, limit);
  std::size_t index = static_cast<std::size_t>(clip - clips.data());
  if (!place_audio_clip(clips, id, static_cast<std::uint32_t>(target), clip->output_start_ms))
    return std::nullopt;
  compact_audio_layers(clips);
  return clips[index].layer;
}

// Layers 0, 3 and 7 become 0, 1 and 2. Clips that shared a layer still do, and the order of layers
// is kept, so no new overlap arises.
void compact_audio_layers(std::vector<AudioClip>& clips) {
  std::vector<std::uint32_t> used;
  used.reserve(clips.size());
  for (const auto& c : clips) used.push_back(c.layer);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (auto& c : clips)
    c.layer = static_cast<std::uint32_t>(std::lower_bound(used.begin(), used.end(), c.layer) - used.begin());
}

// Takes the latest end among clips starting earlier and the earliest start among clips ending
// later. A longer clip that spans this one therefore sets both values.
AudioNeighbours audio_clip_neighbours(std::span<const AudioClip> clips, std::string_view id) {
  auto it = std::find_if(clips.begin(), clips.end(), [&](const AudioClip& c) { return c.id == id; });
  if (it == clips.end()) return {};
  const AudioClip& clip = *it;
  double start = clip.output_start_ms;
  double end = audio_clip_end(clip);
  AudioNeighbours out;
  for (const AudioClip* c : audio_clips_on_layer(clips, clip.layer, id)) {
    double c_end = audio_clip_end(*c);
    if (c->output_start_ms < start && (!out.previous_end || c_end > *out.previous_end))
      out.previous_end = c_end;
    if (c_end > end && (!out.next_start || c->output_start_ms < *out.next_start))
      out.next_start = c->output_start_ms;
  }
  return out;
}

std::optional<AudioClip> split_audio_clip(AudioClip& clip, double t) {
  double start = clip.output_start_ms;
  double end = audio_clip_end(clip);
  // Written as the accepted range so that a NaN time is refused.
  if (!(t > start + min_split_part_ms && t < end - min_split_part_ms)) return std::nullopt;
  // For a clip at 1000 with source 0-4000 and speed 2, t = 1500 gives source time 1000: the parts
  // last 500 and 1500 ms and the end stays at 3000.
  double split_source = clip.source_start_ms + (t - start) * effective_speed(clip.speed);
  // Copied before the first part is shortened, so the second keeps the old source end.
  AudioClip second = clip;
  second.id = new_id();
  second.output_start_ms = t;
  second.source_start_ms = split_source;
  clip.source_end_ms = split_source;
  return second;
}

std::optional<std::string> split_audio_clip_by_id(std::vector<AudioClip>& clips, std::string_view id,
                                                  double t, bool move_up) {
  AudioClip* clip = find_clip(clips, id);
  if (!clip) return std::nullopt;
  // Splitting a copy leaves the list untouched if the time is refused.
  AudioClip first = *clip;
  auto second = split_audio_clip(first, t);
  if (!second) return std::nullopt;
  if (move_up) {
    double start = second->output_start_ms;
    double end = audio_clip_end(*second);
    std::uint64_t lane = std::uint64_t{clip->layer} + 1;
    while (lane < max_layer &&
           !audio_layer_is_free(clips, static_cast<std::uint32_t>(lane), start, end, second->id))
      ++lane;
    second->layer = static_cast<std::uint32_t>(std::min(lane, max_layer));
  }
  *clip = std::move(first);
  std::string new_id = second->id;
  // The offset is taken before inserting; afterwards `clip` may dangle.
  clips.insert(clips.begin() + (clip - clips.data()) + 1, std::move(*second));
  return new_id;
}

// Walks the slices with a running timeline position. A time scale of 0.5 gives speed 2, so 4000 ms
// of source yields clips of 2000 ms and moves the position by 2000.
std::vector<AudioClip> detach_audio_clips(std::span<const Slice> slices,
                                          std::span<const AudioClipTrack> tracks) {
  std::vector<AudioClip> out;
  double position = 0;
  for (const auto& slice : slices) {
    // A card has no recorded sound but still takes timeline time, so later clips must shift by its
    // length.
    if (slice.cw_card) {
      position += positive_or_zero(slice.cw_card->duration_ms);
      continue;
    }
    // A zero, negative or NaN scale is treated as 1, for the speed here and for the advance below.
    bool scaled = slice.time_scale > 0;
    double speed = scaled ? std::max(1 / slice.time_scale, min_audio_speed) : 1;
    for (AudioClipTrack track : tracks) {
      AudioClip clip;
      clip.id = new_id();
      clip.track = track;
      clip.output_start_ms = position;
      clip.source_start_ms = slice.source_start_ms;
      clip.source_end_ms = slice.source_end_ms;
      clip.speed = speed;
      clip.volume = track == AudioClipTrack::Microphone ? slice.volume : slice.system_audio_volume;
      clip.muted = false;
      clip.layer = 0;
      clip.cw_boost_db = std::nullopt;
      out.push_back(std::move(clip));
    }
    position +=
        (scaled ? slice.time_scale : 1) * positive_or_zero(slice.source_end_ms - slice.source_start_ms);
  }
  return out;
}

std::vector<AudioClip> detach_audio_clips(const Scene& scene, std::span<const AudioClipTrack> tracks) {
  return detach_audio_clips(std::span<const Slice>(scene.slices), tracks);
}

}  // namespace cw::project
