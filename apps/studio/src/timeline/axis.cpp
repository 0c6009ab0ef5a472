// The lane axis: segments laid end to end by their lane lengths, the two
// mappings between timeline time and screen x (both bisect the summed
// offsets), and the snapping of dragged edges to marks and the playhead.
#include <algorithm>
#include <cmath>

#include "timeline/axis.hpp"

namespace cw::studio {

double lane_length_ms(const engine::ClipSegment& s) {
  return s.is_still ? s.timeline_end_ms - s.timeline_start_ms : s.source_end_ms - s.source_start_ms;
}

void LaneAxis::assign(std::span<const engine::ClipSegment> segments) {
  segments_.assign(segments.begin(), segments.end());
  offsets_.clear();
  // Both lists are then empty, which length_ms and the two mappings test for before they read an
  // element.
  if (segments_.empty()) return;
  offsets_.reserve(segments_.size() + 1);
  double sum = 0;
  for (const auto& s : segments_) {
    offsets_.push_back(sum);
    sum += lane_length_ms(s);
  }
  // The closing total makes one offset more than there are segments: lengths 4000 and 1000 give 0,
  // 4000, 5000. lane_end_ms and to_timeline_ms rely on it for the last segment's end.
  offsets_.push_back(sum);
}

double LaneAxis::to_lane_ms(double t) const {
  if (segments_.empty()) return t;
  // The first segment whose timeline end lies after t.
  const auto it = std::partition_point(segments_.begin(), segments_.end(), [t](const engine::ClipSegment& s) {
    // A time equal to a segment's end belongs to the next segment.
    return !(s.timeline_end_ms > t);
  });
  if (it == segments_.end()) return length_ms() + (t - segments_.back().timeline_end_ms);
  const auto i = static_cast<std::size_t>(it - segments_.begin());
  const double offset = t - it->timeline_start_ms;
  // A 2× clip with 4000 ms of source over 0 to 2000 has a time_scale of 0.5, so t = 500 lies 500 /
  // 0.5 = 1000 into the lane. A time before the segment's start is not scaled.
  return offsets_[i] + (t > it->timeline_start_ms ? offset / it->time_scale : offset);
}

double LaneAxis::to_timeline_ms(double a) const {
  if (segments_.empty()) return a;
  // The first segment whose lane end lies after a.
  const auto ends = std::span<const double>(offsets_).subspan(1);
  // Dropping the leading 0 leaves the lane ends, so index i here is segment i.
  const auto it = std::partition_point(ends.begin(), ends.end(), [a](double end) { return !(end > a); });
  if (it == ends.end()) return segments_.back().timeline_end_ms + (a - length_ms());
  const auto i = static_cast<std::size_t>(it - ends.begin());
  const engine::ClipSegment& s = segments_[i];
  const double offset = a - offsets_[i];
  // The inverse of to_lane_ms: in the same 2× clip, lane time 1000 gives 1000 * 0.5 = 500.
  return s.timeline_start_ms + (offset > 0 ? offset * s.time_scale : offset);
}

std::size_t LaneAxis::first_start_from(std::size_t i, double lane_ms) const {
  const std::size_t n = segments_.size();
  std::size_t lo = i + 1;
  // Covers the near cases without a search: no segment after i, or the very next one already
  // starts late enough.
  if (lo >= n || !(offsets_[lo] < lane_ms)) return std::min(lo, n);
  // Doubling steps find a segment past it, then a bisection between.
  std::size_t step = 1;
  // With starts 0, 1000 and so on to 9000, i = 0 and lane_ms = 5500, lo goes 1, 2, 4 and stops
  // because start 8 is past it. The bisection of 4 to 7 then gives 6.
  while (lo + step < n && offsets_[lo + step] < lane_ms) {
    lo += step;
    step *= 2;
  }
  const auto begin = offsets_.begin() + static_cast<std::ptrdiff_t>(lo);
  // Capped at the segment count so that the closing total is never taken for a start.
  const auto end = offsets_.begin() + static_cast<std::ptrdiff_t>(std::min(lo + step, n));
  return static_cast<std::size_t>(
      std::partition_point(begin, end, [lane_ms](double start) { return start < lane_ms; }) -
      offsets_.begin());
}

float lane_ms_to_x(const LaneGeometry& g, double lane_ms) {
  return static_cast<float>(lane_ms / 1000.0) * g.px_per_second + (g.origin_x + kAxisMargin) - g.scroll_x;
}

float timeline_ms_to_lane_x(const LaneGeometry& g, const LaneAxis& axis, double timeline_ms) {
  return lane_ms_to_x(g, axis.to_lane_ms(timeline_ms));
}

double lane_x_to_lane_ms(const LaneGeometry& g, float x) {
  // Undoes lane_ms_to_x: at 40 points per second, unscrolled from origin 0, x = 52 is 1000 ms. An
  // x left of the margin gives a negative time.
  const float a = (x - g.origin_x - kAxisMargin + g.scroll_x) / g.px_per_second * 1000.0f;
  return static_cast<double>(a);
}

double lane_x_to_timeline_ms(const LaneGeometry& g, const LaneAxis& axis, float x) {
  return axis.to_timeline_ms(lane_x_to_lane_ms(g, x));
}

Snap snap_edge_to_marks(std::span<const double> marks, double playhead_ms, double t, const LaneGeometry& g,
                        const LaneAxis& axis) {
  // Distances are taken on screen, so the reach in time shrinks with the zoom: 6 points are 150 ms
  // of lane time at 40 points per second and 15 ms at 400.
  const float xt = timeline_ms_to_lane_x(g, axis, t);
  auto distance = [&](double c) { return std::fabs(timeline_ms_to_lane_x(g, axis, c) - xt); };
  std::optional<Snap> best;
  for (double m : marks) {
    const float d = distance(m);
    if (d <= kSnapDistance && (!best || d < best->distance)) best = Snap{true, m, d};
  }
  const float dp = distance(playhead_ms);
  if (dp <= kSnapDistance && (!best || dp < best->distance)) best = Snap{true, playhead_ms, dp};
  // Without a snap the result still holds the playhead's time and distance, so a caller must test
  // `snapped` before using the time.
  return best.value_or(Snap{false, playhead_ms, dp});
}

Snap snap_time_to_marks(std::span<const double> marks, double playhead_ms, double t, const LaneGeometry& g,
                        const LaneAxis& axis) {
  return snap_edge_to_marks(marks, playhead_ms, t, g, axis);
}

double clamp_moving_edge(double value, double lo, double hi, double at_press) {
  // Written as a negation so that a NaN bound also keeps the edge at its press position;
  // std::clamp must not be called with lo above hi.
  if (!(lo <= hi) || !std::isfinite(value)) return at_press;
  return std::clamp(value, lo, hi);
}

}  // namespace cw::studio
