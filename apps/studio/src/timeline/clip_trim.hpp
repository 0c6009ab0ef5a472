// Trimming a clip's recorded range: the bounds its edges may reach and the
// edit of the project that sets the range. No GUI here.
#pragma once

#include <cstddef>
#include <span>

#include "cw/project/project.hpp"

namespace cw::studio {

// How far slice `index`'s edges may go: back to the previous slice's end
// when that ends at or before this start (+1 ms), else to 0; on to the next
// slice's start when that begins at or after this end (−1 ms), else to the
// larger of the recording's length and this end.
struct TrimBounds {
  double lower_ms = 0;
  double upper_ms = 0;
};
TrimBounds clip_trim_bounds(std::span<const project::Slice> slices, std::size_t index, double recording_ms);

// Sets the first scene's slice `index` to start..end (each taken to the
// nearest whole millisecond). Returns whether the project changed: an index
// past the end, or the range it already has, changes nothing.
bool set_clip_source_range(project::Project& project, std::size_t index, double start_ms, double end_ms);

}  // namespace cw::studio
