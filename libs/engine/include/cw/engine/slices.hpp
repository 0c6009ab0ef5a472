// The cut-and-speed edits of a scene's slice list. Each takes the list
// read-only and returns a new list: a copy of every slice (unknown keys
// included) with the one change applied, or an unchanged copy when the
// change does not apply. None of them fails.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cw/project/slices.hpp"

namespace cw::engine {

using SliceList = std::vector<project::Slice>;

// Cuts the slice under timeline time t in two at the recording time shown
// there; each part keeps more than 1 ms of recording. The first part keeps
// the id and the transition; the second gets a new id and no transition.
// Title cards and times outside the timeline are never split.
SliceList split_slice_at(std::span<const project::Slice> slices, double timeline_ms);

// Joins slice n with slice n + 1 when their recording ranges touch (within
// 1 ms); slice n keeps its settings and takes the other's end.
SliceList merge_with_next_slice(std::span<const project::Slice> slices, std::size_t n);

// Sets slice i's recording range; the end is kept at least 1 ms after the
// start (an end that is not a finite number gives start + 1). A start that
// is not a finite number changes nothing.
SliceList set_slice_source_range(std::span<const project::Slice> slices, std::size_t i, double start_ms,
                                 double end_ms);

SliceList remove_slice(std::span<const project::Slice> slices, std::size_t i);

// Sets slice i's playback speed (1 normal, 2 twice as fast), at least 0.01;
// a speed that is not a number counts as 0.01, an infinite one changes
// nothing.
SliceList set_slice_speed(std::span<const project::Slice> slices, std::size_t i, double speed);

// A recording range to take out of one slice, [start, end) in source ms.
struct SourceCut {
  double start_ms = 0;
  double end_ms = 0;
};

// The shortest piece of a cut slice that stays: one frame at 60 fps.
inline constexpr double min_cut_piece_ms = 1000.0 / 60.0;

// Takes `cuts[i]` out of slice i (slices past the end of `cuts` and those
// with no cuts stay as they are). What is left of a cut slice becomes its
// pieces, each a copy of it; pieces shorter than min_cut_piece_ms go. The
// first piece keeps the id, the others get new ids. A cut slice with
// nothing left, a title card among them, is gone.
SliceList cut_source_ranges(std::span<const project::Slice> slices,
                            std::span<const std::vector<SourceCut>> cuts);

}  // namespace cw::engine
