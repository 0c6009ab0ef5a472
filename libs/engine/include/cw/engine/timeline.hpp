// A scene's slices laid end to end on the timeline, and the two mappings
// between recording (source) time and timeline time, in milliseconds.
//
// Every part of the program that converts between the two time axes goes
// through a Timeline; rebuild it after every edit of the slices. A Timeline
// is immutable once built and may be read from any thread. The mappings
// allocate nothing and take O(log n) in the number of slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cw/engine/time_index.hpp"
#include "cw/project/slices.hpp"

namespace cw::engine {

// One slice as laid on the timeline.
struct ClipSegment {
  std::uint64_t slice_index = 0;
  double timeline_start_ms = 0;
  double timeline_end_ms = 0;
  double source_start_ms = 0;
  double source_end_ms = 0;  // equal to source_start_ms for a still
  double time_scale = 1;     // timeline ms per source ms, > 0; 1 for a still
  bool is_still = false;     // a title card: one unchanging picture

  [[nodiscard]] double length_ms() const { return timeline_end_ms - timeline_start_ms; }
  friend bool operator==(const ClipSegment&, const ClipSegment&) = default;
};

// The longest timeline laid out: 100 hours. Slices past it (a document that
// says 1e308 ms) end there, so lengths, labels and exports stay bounded.
inline constexpr double max_timeline_ms = 100.0 * 3600 * 1000;

// One segment per slice, in slice order, contiguous from 0. Slice times that
// make no sense (a speed of 0 or less, an end before the start, a card of
// negative length) give lengths of 0 or a time scale of 1, never a failure;
// the segments end by max_timeline_ms.
std::vector<ClipSegment> build_timeline_segments(std::span<const project::Slice> slices);

// The end of the last segment; 0 without segments.
double timeline_length_ms(std::span<const ClipSegment> segments);

// The segment that shows timeline time t: the first whose end lies after
// max(t, 0) (a time that is not a number counts as 0), else the last one. A
// time on a boundary belongs to the segment that starts there.
std::optional<std::size_t> segment_index_at(std::span<const ClipSegment> segments, double timeline_ms);

// Source time shown at timeline time t; none only without segments. Times
// before the start or past the end give the first start or the last end.
std::optional<double> timeline_to_source(std::span<const ClipSegment> segments, double timeline_ms);

// Timeline time of a source time: the first segment, in timeline order,
// whose half-open source range holds it; none when no segment shows it.
// Linear in the number of segments; a Timeline answers in O(log n).
std::optional<double> source_to_timeline(std::span<const ClipSegment> segments, double source_ms);

class Timeline {
 public:
  Timeline() = default;
  explicit Timeline(std::span<const project::Slice> slices);
  // Segments as build_timeline_segments makes them: contiguous, in order.
  explicit Timeline(std::vector<ClipSegment> segments);

  [[nodiscard]] const std::vector<ClipSegment>& segments() const { return segments_; }
  [[nodiscard]] bool empty() const { return segments_.empty(); }
  [[nodiscard]] double length_ms() const { return timeline_length_ms(segments_); }

  // As the free functions of the same meaning, in O(log n) and without
  // allocating.
  [[nodiscard]] std::optional<std::size_t> segment_at(double timeline_ms) const;
  [[nodiscard]] std::optional<double> to_source(double timeline_ms) const;
  [[nodiscard]] std::optional<double> to_timeline(double source_ms) const;

 private:
  // How a stretch of source time maps: the segment that shows it first.
  struct SourceSpan {
    double source_start_ms = 0;
    double timeline_start_ms = 0;
    double time_scale = 0;  // 0: no segment shows the stretch
  };

  void index();

  std::vector<ClipSegment> segments_;
  detail::TimeIndex ends_;  // every segment's timeline end, in order
  // The source axis cut at every segment bound: between two neighbouring
  // bounds the same segments hold every time, so the answer is found once.
  detail::TimeIndex source_bounds_;
  std::vector<SourceSpan> spans_;  // per stretch between neighbouring bounds
};

inline std::optional<double> timeline_to_source(const Timeline& timeline, double timeline_ms) {
  return timeline.to_source(timeline_ms);
}
inline std::optional<double> source_to_timeline(const Timeline& timeline, double source_ms) {
  return timeline.to_timeline(source_ms);
}

}  // namespace cw::engine
