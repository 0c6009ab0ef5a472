/*
 * Applies edits to a list of slices and hands back a new list, leaving the caller's span as it
 * was. An index past the end, or a value an edit can't use, gives back a plain copy, so callers
 * need no error path. Splitting goes through the timeline segments to find the slice and its
 * source time; the other edits work on source times or indexes directly.
 */
#include "cw/engine/slices.hpp"

#include <algorithm>
#include <cmath>

#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"

namespace cw::engine {
namespace {

// Each part of a split keeps more than this much recording.
constexpr double min_split_part_ms = 1;
// Ranges this close count as touching when joining.
constexpr double touch_tolerance_ms = 1;
constexpr double min_speed = 0.01;

SliceList copy_of(std::span<const project::Slice> slices) {
  return {slices.begin(), slices.end()};
}

auto at(SliceList& list, std::size_t i) {
  return list.begin() + static_cast<std::ptrdiff_t>(i);
}

}  // namespace

SliceList split_slice_at(std::span<const project::Slice> slices, double timeline_ms) {
  SliceList out = copy_of(slices);
  auto segments = build_timeline_segments(slices);
  auto index = segment_index_at(segments, timeline_ms);
  if (!index) return out;
  const ClipSegment& s = segments[*index];
  // With a segment that starts at 1000, source start 0 and time_scale 0.5, a split at 2000 gives
  // (2000 - 1000) / 0.5 = 2000. A still yields its own start, which fails the next test, so cards
  // are never split.
  double t =
      s.is_still ? s.source_start_ms : (timeline_ms - s.timeline_start_ms) / s.time_scale + s.source_start_ms;
  // Written so that a split point that is not a number splits nothing.
  if (!(t > s.source_start_ms + min_split_part_ms && t < s.source_end_ms - min_split_part_ms)) return out;

  project::Slice second = out[s.slice_index];
  out[s.slice_index].source_end_ms = t;
  // The copy was taken before the end moved, so it keeps the old end; a new id tells the halves
  // apart.
  second.id = project::new_id();
  second.source_start_ms = t;
  second.cw_transition.reset();
  out.insert(at(out, s.slice_index + 1), std::move(second));
  return out;
}

SliceList merge_with_next_slice(std::span<const project::Slice> slices, std::size_t n) {
  SliceList out = copy_of(slices);
  // The first test matters for the largest index, where n + 1 wraps to 0.
  if (n >= out.size() || n + 1 >= out.size()) return out;
  if (!(std::abs(out[n].source_end_ms - out[n + 1].source_start_ms) < touch_tolerance_ms)) return out;
  out[n].source_end_ms = out[n + 1].source_end_ms;
  out.erase(at(out, n + 1));
  return out;
}

SliceList set_slice_source_range(std::span<const project::Slice> slices, std::size_t i, double start_ms,
                                 double end_ms) {
  SliceList out = copy_of(slices);
  if (i >= out.size() || !std::isfinite(start_ms)) return out;
  out[i].source_start_ms = start_ms;
  // The range is kept at least 1 ms long: start 500 with end 500.5 or NaN ends at 501.
  out[i].source_end_ms = std::isfinite(end_ms) && end_ms > start_ms + 1 ? end_ms : start_ms + 1;
  return out;
}

SliceList remove_slice(std::span<const project::Slice> slices, std::size_t i) {
  SliceList out = copy_of(slices);
  if (i < out.size()) out.erase(at(out, i));
  return out;
}

SliceList set_slice_speed(std::span<const project::Slice> slices, std::size_t i, double speed) {
  SliceList out = copy_of(slices);
  if (i >= out.size() || (speed > 0 && std::isinf(speed))) return out;
  // Speed 2 gives 0.5; zero, negative and NaN speeds take the floor and give 100.
  out[i].time_scale = 1 / (speed > min_speed ? speed : min_speed);
  return out;
}

SliceList cut_source_ranges(std::span<const project::Slice> slices,
                            std::span<const std::vector<SourceCut>> cuts) {
  SliceList out;
  out.reserve(slices.size() + cuts.size());
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const project::Slice& slice = slices[i];
    if (i >= cuts.size() || cuts[i].empty()) {
      out.push_back(slice);
      continue;
    }
    std::vector<SourceCut> sorted = cuts[i];
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SourceCut& a, const SourceCut& b) { return a.start_ms < b.start_ms; });
    std::vector<std::pair<double, double>> kept;
    double cursor = slice.source_start_ms;
    const double end = slice.source_end_ms;
    for (const auto& cut : sorted) {
      if (cut.start_ms > cursor) kept.emplace_back(cursor, std::min(cut.start_ms, end));
      // The maximum keeps a nested cut from moving the cursor back. Source 0 to 1000 with cuts
      // 200-400 and 300-600 keeps 0-200 and 600-1000.
      cursor = std::max(cursor, cut.end_ms);
      if (cursor >= end) break;
    }
    if (cursor < end) kept.emplace_back(cursor, end);
    bool first = true;
    for (const auto& [a, b] : kept) {
      if (b - a < min_cut_piece_ms) continue;
      project::Slice piece = slice;
      piece.source_start_ms = a;
      piece.source_end_ms = b;
      // The first piece long enough to stay inherits the id, even when shorter ones before it were
      // dropped.
      if (!first) piece.id = project::new_id();
      first = false;
      out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace cw::engine
