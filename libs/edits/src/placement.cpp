/*
 * Puts new titles, media clips and cut transitions on the timeline, guided by the playhead. The
 * two functions that add clips build one, let place_new_clip settle its times and its link to the
 * recording, and pass it to insert_layer_item. Transitions work on a slice index instead, which
 * nearest_cut can supply from the playhead.
 */
#include "cw/edits/placement.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cw/edits/clips.hpp"
#include "cw/edits/layers.hpp"
#include "cw/project/ids.hpp"

namespace cw::edits {

namespace {

// A new clip never lasts less than this.
constexpr double min_clip_ms = 200;
constexpr double title_ms = 3000;
// The length for media that carries no duration of its own.
constexpr double still_ms = 4000;

}  // namespace

std::optional<std::size_t> segment_under(std::span<const engine::ClipSegment> segments, double t) {
  if (segments.empty()) return std::nullopt;
  const double at = std::max(t, 0.0);
  // Finds the first segment that ends after the time, so a cut belongs to the segment on its
  // right: with ends at 1000 and 2500, time 1000 gives index 1. A time past the end gives the last
  // segment. The search needs the segments in order of their end times.
  const auto it = std::ranges::upper_bound(segments, at, {}, &engine::ClipSegment::timeline_end_ms);
  return it == segments.end() ? segments.size() - 1 : static_cast<std::size_t>(it - segments.begin());
}

void place_new_clip(project::Clip& clip, std::span<const engine::ClipSegment> segments, double playhead_ms,
                    double wanted_ms) {
  const double end = segments.empty() ? 0 : segments.back().timeline_end_ms;
  // Its whole length wherever it is added: near the end it starts earlier
  // and ends with the timeline, as a moved clip stops there.
  // (A wanted length that is NaN gives the timeline's.)
  const double length = std::max(std::min(end, wanted_ms), min_clip_ms);
  // On a 10000 ms timeline with the playhead at 9000 and 3000 wanted, the clip starts at 7000. If
  // the timeline is shorter than the clip, the inner max keeps the upper bound at 0, as clamp
  // needs it no lower than the lower one.
  const double start = std::clamp(playhead_ms, 0.0, std::max(end - length, 0.0));
  clip.output_start_ms = start;
  // Source time passes at the clip's speed: 3000 ms on the timeline at speed 2 take 6000 ms of
  // source. The floor of 0.01 keeps the range from being empty or reversed at a speed of zero or
  // less.
  clip.source_end_ms = clip.source_start_ms + std::max(clip.speed, 0.01) * length;
  const auto under = segment_under(segments, start);
  // A clip that starts over a still gets no link, even if a source time could be worked out there.
  if (under && segments[*under].is_still) {
    clip.link.reset();
  } else if (auto source = engine::timeline_to_source(segments, start)) {
    clip.link = project::Link{*source};
  } else {
    clip.link.reset();
  }
}

Result add_title(Document& doc, std::span<const engine::ClipSegment> segments, double playhead_ms) {
  project::Clip clip = project::new_title_clip(0, title_ms, "Your *title* here");
  place_new_clip(clip, segments, playhead_ms, title_ms);
  Result r = insert_layer_item(doc, std::move(clip), std::nullopt);
  if (r.stepped) r.status = "Added a title: write it in the sidebar, drag it on the preview";
  return r;
}

Result add_media_clip(Document& doc, std::span<const engine::ClipSegment> segments, double playhead_ms,
                      project::MediaItem media) {
  const double wanted = media.duration_ms.value_or(still_ms);
  project::Clip clip = project::new_overlay_clip(media, 0, wanted);
  place_new_clip(clip, segments, playhead_ms, wanted);
  Result r = insert_layer_item(doc, std::move(clip), std::move(media));
  if (r.stepped) r.status = "Added over the recording: place it in the sidebar or drag it on the preview";
  return r;
}

std::optional<std::size_t> nearest_cut(std::span<const engine::ClipSegment> segments, double playhead_ms) {
  if (segments.empty()) return std::nullopt;
  std::size_t best = 0;
  // The strict comparison gives a tie to the earlier segment: halfway between starts at 1000 and
  // 2000, the one at 1000 wins.
  for (std::size_t i = 1; i < segments.size(); ++i)
    if (std::abs(segments[i].timeline_start_ms - playhead_ms) <
        std::abs(segments[best].timeline_start_ms - playhead_ms))
      best = i;
  // Returns the slice's own index, not the position in the span, because add_cut_transition looks
  // the cut up in the scene's slices.
  return static_cast<std::size_t>(segments[best].slice_index);
}

Result add_cut_transition(Document& doc, std::size_t index) {
  if (doc.project().scenes.empty()) return {};
  const auto& slices = doc.project().scenes.front().slices;
  if (index < slices.size() && slices[index].cw_transition)
    return refused("This cut has a transition: change it in the sidebar");
  // Index 0 is the start of the video, with no slice before it to blend from, so it fades in from
  // black.
  Result r = set_cut_transition(doc, index != 0 ? "crossfade" : "fade-black", index);
  if (r.stepped) r.status = index != 0 ? "Added a crossfade at the cut" : "The video now fades in from black";
  return r;
}

}  // namespace cw::edits
