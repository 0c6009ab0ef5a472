/*
 * Lays slices end to end on a timeline and converts times between that timeline and the recording.
 * The free functions search the segments directly, while Timeline builds lookup tables once and
 * answers the same questions from them. Both sides must agree on the edge rules: a boundary
 * belongs to the later segment, times past the end fall to the last one, and source footage used
 * twice maps to its first use.
 */
#include "cw/engine/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace cw::engine {
namespace {

// A length that is not a number or not finite counts as 0, so one broken
// slice cannot push every later one off the timeline; none reaches past the
// longest timeline.
double sane_length(double length, double position) {
  return std::isfinite(length) && length > 0 ? std::min(length, max_timeline_ms - position) : 0;
}

ClipSegment lay_out(const project::Slice& slice, std::uint64_t index, double position) {
  ClipSegment s;
  s.slice_index = index;
  s.timeline_start_ms = position;
  s.source_start_ms = slice.source_start_ms;
  // A card shows one frozen source moment, so its source range is empty and no source time maps
  // back to it.
  if (slice.cw_card) {
    s.source_end_ms = slice.source_start_ms;
    s.time_scale = 1;
    s.is_still = true;
    s.timeline_end_ms = position + sane_length(slice.cw_card->duration_ms, position);
  } else {
    s.source_end_ms = slice.source_end_ms;
    // The fallback to 1 also keeps source_in from dividing by 0. Source 0 to 4000 at 0.5 fills
    // 2000 ms.
    s.time_scale = slice.time_scale > 0 && std::isfinite(slice.time_scale) ? slice.time_scale : 1;
    s.timeline_end_ms =
        position + sane_length(s.time_scale * (slice.source_end_ms - slice.source_start_ms), position);
  }
  return s;
}

// The source time shown at timeline time t by the segment chosen for it.
double source_in(const ClipSegment& s, double timeline_ms) {
  if (s.is_still) return s.source_start_ms;
  double t = std::isnan(timeline_ms) ? 0 : timeline_ms;
  // Times outside the segment hold its first or last source time, which matters when the last
  // segment was chosen for a time past the end.
  double clamped = std::clamp(t, s.timeline_start_ms, s.timeline_end_ms);
  return s.source_start_ms + (clamped - s.timeline_start_ms) / s.time_scale;
}

}  // namespace

std::vector<ClipSegment> build_timeline_segments(std::span<const project::Slice> slices) {
  std::vector<ClipSegment> out;
  out.reserve(slices.size());
  double position = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    out.push_back(lay_out(slices[i], i, position));
    // Starting each segment exactly where the last one ended leaves no gaps and keeps the ends in
    // order, which the binary search in segment_index_at needs.
    position = out.back().timeline_end_ms;
  }
  return out;
}

double timeline_length_ms(std::span<const ClipSegment> segments) {
  return segments.empty() ? 0 : segments.back().timeline_end_ms;
}

std::optional<std::size_t> segment_index_at(std::span<const ClipSegment> segments, double timeline_ms) {
  if (segments.empty()) return std::nullopt;
  double search = std::isnan(timeline_ms) ? 0 : std::max(timeline_ms, 0.0);
  // Finds the first segment that ends after the time. Zero-length segments are passed over, unless
  // the search falls back to the last one.
  auto it = std::upper_bound(segments.begin(), segments.end(), search,
                             [](double t, const ClipSegment& s) { return t < s.timeline_end_ms; });
  if (it == segments.end()) --it;
  return static_cast<std::size_t>(it - segments.begin());
}

std::optional<double> timeline_to_source(std::span<const ClipSegment> segments, double timeline_ms) {
  auto i = segment_index_at(segments, timeline_ms);
  if (!i) return std::nullopt;
  return source_in(segments[*i], timeline_ms);
}

std::optional<double> source_to_timeline(std::span<const ClipSegment> segments, double source_ms) {
  // Segments are tried in timeline order, so the earliest use of the footage wins. The end of a
  // range is not part of it.
  for (const auto& s : segments)
    if (s.source_start_ms <= source_ms && source_ms < s.source_end_ms)
      return s.timeline_start_ms + (source_ms - s.source_start_ms) * s.time_scale;
  return std::nullopt;
}

Timeline::Timeline(std::span<const project::Slice> slices) : segments_(build_timeline_segments(slices)) {
  index();
}

Timeline::Timeline(std::vector<ClipSegment> segments) : segments_(std::move(segments)) {
  index();
}

// Fills both tables from segments_, so it has to run after the segments are set and again if they
// ever change.
void Timeline::index() {
  std::vector<double> ends;
  ends.reserve(segments_.size());
  for (const auto& s : segments_) ends.push_back(s.timeline_end_ms);
  ends_ = detail::TimeIndex(std::move(ends));

  // Only segments whose range holds some time take part; a range with a
  // bound that is not a number holds none.
  auto holds_time = [](const ClipSegment& s) { return s.source_start_ms < s.source_end_ms; };
  std::vector<double> bounds;
  bounds.reserve(2 * segments_.size());
  for (const auto& s : segments_) {
    if (!holds_time(s)) continue;
    bounds.push_back(s.source_start_ms);
    bounds.push_back(s.source_end_ms);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // With no footage at all, spans_ stays empty and to_timeline returns nothing.
  if (bounds.size() < 2) return;

  // Paints every stretch between neighbouring bounds with the first segment
  // that covers it; `next` skips stretches already painted, so each is
  // painted once.
  std::size_t stretches = bounds.size() - 1;
  spans_.assign(stretches, SourceSpan{});
  // The extra last entry points to itself and stops the search when every stretch is painted.
  std::vector<std::size_t> next(stretches + 1);
  std::iota(next.begin(), next.end(), std::size_t{0});
  // Follows the links to the next unpainted stretch, then points every link on the way straight at
  // it, so later searches are short.
  auto unpainted_from = [&next](std::size_t k) {
    std::size_t root = k;
    while (next[root] != root) root = next[root];
    while (next[k] != root) k = std::exchange(next[k], root);
    return root;
  };
  auto bound_index = [&bounds](double v) {
    return static_cast<std::size_t>(std::lower_bound(bounds.begin(), bounds.end(), v) - bounds.begin());
  };
  for (const auto& s : segments_) {
    if (!holds_time(s)) continue;
    std::size_t end = bound_index(s.source_end_ms);
    // Segments with source 0-1000 and 500-2000 give the bounds 0, 500, 1000, 2000. The first
    // paints stretches 0 and 1; the second finds 1 taken and paints only 2.
    for (std::size_t k = unpainted_from(bound_index(s.source_start_ms)); k < end; k = unpainted_from(k)) {
      spans_[k] = {s.source_start_ms, s.timeline_start_ms, s.time_scale};
      next[k] = k + 1;
    }
  }
  source_bounds_ = detail::TimeIndex(std::move(bounds));
}

std::optional<std::size_t> Timeline::segment_at(double timeline_ms) const {
  if (segments_.empty()) return std::nullopt;
  double search = std::isnan(timeline_ms) ? 0 : std::max(timeline_ms, 0.0);
  // The count of ends at or before the time is the index of the first segment ending after it; the
  // minimum covers times past the end.
  return std::min(ends_.count_up_to(search), segments_.size() - 1);
}

std::optional<double> Timeline::to_source(double timeline_ms) const {
  auto i = segment_at(timeline_ms);
  if (!i) return std::nullopt;
  return source_in(segments_[*i], timeline_ms);
}

std::optional<double> Timeline::to_timeline(double source_ms) const {
  if (spans_.empty() || std::isnan(source_ms)) return std::nullopt;
  // Stretch k runs from bound k to bound k + 1.
  std::size_t above = source_bounds_.count_up_to(source_ms);
  // Zero means before the first bound; more than the number of stretches means at or past the last
  // one.
  if (above == 0 || above > spans_.size()) return std::nullopt;
  const SourceSpan& span = spans_[above - 1];
  // A scale of 0 marks a stretch that no segment covers, a gap between used pieces of footage.
  if (span.time_scale == 0) return std::nullopt;
  return span.timeline_start_ms + (source_ms - span.source_start_ms) * span.time_scale;
}

}  // namespace cw::engine
