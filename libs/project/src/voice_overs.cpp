/*
 * Splits a music clip in two, and works out how loud a clip is at a given time. music_clip_fades
 * settles the fade lengths that count from a clip's neighbours and its length, and music_fade_gain
 * turns such lengths into a gain between 0 and 1.
 */
#include "cw/project/voice_overs.hpp"

#include <algorithm>
#include <cmath>

#include "cw/project/ids.hpp"

namespace cw::project {
namespace {

constexpr double min_music_part_ms = 200;
constexpr double cut_fade_ms = 1000;
constexpr double join_tolerance_ms = 5;

// NaN also gives 0, as it is not greater than 0.
double positive_or_zero(double v) {
  return v > 0 ? v : 0;
}

}  // namespace

// A clip at 1000 lasting 5000 can be cut from 1200 to 5800. Cut at 3000, it keeps 2000 and the
// second part gets 3000, starting 2000 further into the file.
std::optional<MusicClip> split_music_clip(MusicClip& clip, double t) {
  double start = clip.output_start_ms;
  double duration = clip.duration_ms;
  // Written as the accepted range so that a NaN time is refused.
  if (!(t >= start + min_music_part_ms && t <= start + duration - min_music_part_ms)) return std::nullopt;
  double offset = t - start;
  MusicClip second;
  second.id = new_id();
  second.output_start_ms = t;
  second.duration_ms = duration - offset;
  second.file_offset_ms = clip.file_offset_ms + offset;
  second.layer = clip.layer;
  second.fade_in_ms = cut_fade_ms;
  // Must be read before the first part's fade-out is overwritten below.
  second.fade_out_ms = clip.fade_out_ms;
  second.file_name = clip.file_name;
  second.volume = clip.volume;
  second.muted = clip.muted;
  clip.duration_ms = offset;
  clip.fade_out_ms = cut_fade_ms;
  return second;
}

// An edge that meets another clip within less than 5 ms gets no fade, so the halves of a fresh
// split play on without a dip and their cut fades count only once they are moved apart.
std::vector<MusicFades> music_clip_fades(std::span<const MusicClip> clips) {
  std::vector<MusicFades> out;
  out.reserve(clips.size());
  for (const auto& clip : clips) {
    double start = clip.output_start_ms;
    double end = start + clip.duration_ms;
    bool joined_start = false;
    bool joined_end = false;
    for (const auto& other : clips) {
      if (other.id == clip.id) continue;
      if (std::abs(other.output_start_ms + other.duration_ms - start) < join_tolerance_ms)
        joined_start = true;
      if (std::abs(other.output_start_ms - end) < join_tolerance_ms) joined_end = true;
    }
    MusicFades fades{joined_start ? 0 : positive_or_zero(clip.fade_in_ms),
                     joined_end ? 0 : positive_or_zero(clip.fade_out_ms)};
    double sum = fades.fade_in_ms + fades.fade_out_ms;
    double room = positive_or_zero(clip.duration_ms);
    // Fades longer than the clip shrink in proportion: 3000 and 1000 in a clip of 2000 become 1500
    // and 500.
    if (sum > 0 && room < sum) {
      fades.fade_in_ms *= room / sum;
      fades.fade_out_ms *= room / sum;
    }
    out.push_back(fades);
  }
  return out;
}

double music_fade_gain(const MusicClip& clip, double fade_in_ms, double fade_out_ms, double t) {
  if (std::isnan(t)) return 0;
  double start = clip.output_start_ms;
  double end = start + clip.duration_ms;
  // A fade of no length gives 1 at any time, even outside the clip.
  double in = fade_in_ms > 0 ? std::clamp((t - start) / fade_in_ms, 0.0, 1.0) : 1;
  double out = fade_out_ms > 0 ? std::clamp((end - t) / fade_out_ms, 0.0, 1.0) : 1;
  double gain = std::min(in, out);
  return std::isnan(gain) ? 0 : gain;
}

}  // namespace cw::project
