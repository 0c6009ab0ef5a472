/*
 * Works out how far a clip's edges may travel within the recording and stores a new range. The
 * bounds are only reported: setting a range rounds it but does not clamp it, so callers limit the
 * values first.
 */
#include "timeline/clip_trim.hpp"

#include <algorithm>
#include <cmath>

#include "cw/engine/slices.hpp"

namespace cw::studio {

TrimBounds clip_trim_bounds(std::span<const project::Slice> slices, std::size_t index, double recording_ms) {
  TrimBounds b;
  if (index >= slices.size()) return b;
  const project::Slice& s = slices[index];
  // A neighbour taken from a later part of the recording sets no bound, so reordered clips can
  // extend freely.
  if (index > 0 && slices[index - 1].source_end_ms <= s.source_start_ms + 1)
    b.lower_ms = slices[index - 1].source_end_ms;
  b.upper_ms = std::max(s.source_end_ms, recording_ms);
  if (index + 1 < slices.size() && slices[index + 1].source_start_ms >= s.source_end_ms - 1)
    b.upper_ms = slices[index + 1].source_start_ms;
  return b;
}

bool set_clip_source_range(project::Project& project, std::size_t index, double start_ms, double end_ms) {
  if (project.scenes.empty()) return false;
  auto& slices = project.scenes.front().slices;
  if (index >= slices.size()) return false;
  const double start = std::round(start_ms);
  const double end = std::round(end_ms);
  // Compared after rounding, so moving an edge from 5000 to 5000.3 reports no change.
  if (start == slices[index].source_start_ms && end == slices[index].source_end_ms) return false;
  slices = engine::set_slice_source_range(slices, index, start, end);
  return true;
}

}  // namespace cw::studio
