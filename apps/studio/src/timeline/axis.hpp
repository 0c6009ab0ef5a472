// The timeline's lane axis: where lane time sits on screen, the segments
// laid end to end by their lane lengths, the mappings between timeline time
// and x, snapping a dragged edge, and the ruler's steps and labels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cw/engine/timeline.hpp"

namespace cw::studio {

// Where lane time sits on screen: lane time 0 is 12 points right of
// `origin_x` when unscrolled. The lane painters get the same three numbers.
struct LaneGeometry {
  float origin_x = 0;
  float px_per_second = 40;
  float scroll_x = 0;
};

inline constexpr float kAxisMargin = 12;
inline constexpr float kMinPxPerSecond = 5;
inline constexpr float kMaxPxPerSecond = 400;
inline constexpr float kSnapDistance = 6;

// A segment's length on the lane axis: a title card its timeline length, a
// video clip its source length (a 2× clip keeps the width of its footage).
double lane_length_ms(const engine::ClipSegment& segment);

// The segments with their lane offsets summed once, so that both mappings
// bisect. Rebuild (assign) after every change of the segments; assign keeps
// its storage, so a frame's rebuild allocates nothing once it has grown.
class LaneAxis {
 public:
  LaneAxis() = default;
  explicit LaneAxis(std::span<const engine::ClipSegment> segments) { assign(segments); }
  void assign(std::span<const engine::ClipSegment> segments);

  [[nodiscard]] std::span<const engine::ClipSegment> segments() const { return segments_; }
  // The sum of the lane lengths (not floored).
  [[nodiscard]] double length_ms() const { return offsets_.empty() ? 0 : offsets_.back(); }
  [[nodiscard]] double timeline_end_ms() const {
    return segments_.empty() ? 0 : segments_.back().timeline_end_ms;
  }
  // Timeline time to lane time and back; times past either end extend one to one.
  [[nodiscard]] double to_lane_ms(double timeline_ms) const;
  [[nodiscard]] double to_timeline_ms(double lane_ms) const;
  // Segment i's start and end on the lane, read without a search.
  [[nodiscard]] double lane_start_ms(std::size_t i) const { return offsets_[i]; }
  [[nodiscard]] double lane_end_ms(std::size_t i) const { return offsets_[i + 1]; }
  // The first segment after `i` whose lane start is not before `lane_ms`
  // (the count when none), searched outward from i: as dear as the
  // segments it passes are many, not as the whole list.
  [[nodiscard]] std::size_t first_start_from(std::size_t i, double lane_ms) const;

 private:
  std::vector<engine::ClipSegment> segments_;
  std::vector<double> offsets_;  // lane offset of each segment, then the total
};

float lane_ms_to_x(const LaneGeometry& g, double lane_ms);
float timeline_ms_to_lane_x(const LaneGeometry& g, const LaneAxis& axis, double timeline_ms);
double lane_x_to_timeline_ms(const LaneGeometry& g, const LaneAxis& axis, float x);
double lane_x_to_lane_ms(const LaneGeometry& g, float x);

// A snap of a dragged edge: snapped, the time it snapped to and how far (in
// points) it was. Marks within 6 points win by nearness, the first of equals;
// the playhead only when strictly nearer, or when no mark is within reach.
struct Snap {
  bool snapped = false;
  double time_ms = 0;
  float distance = 0;
};
Snap snap_time_to_marks(std::span<const double> marks, double playhead_ms, double t, const LaneGeometry& g,
                        const LaneAxis& axis);
// The same rule; the list may be empty.
Snap snap_edge_to_marks(std::span<const double> marks, double playhead_ms, double t, const LaneGeometry& g,
                        const LaneAxis& axis);

// The one clamp of a moving edge: into lo..hi, and when the bounds leave no
// room (lo above hi) the edge stays where it was at the press.
double clamp_moving_edge(double value, double lo, double hi, double at_press);

// "2", "1.5", "0.75": whole numbers without decimals, else two decimals
// without trailing zeros.
std::string format_trimmed_number(double x);
// The ruler's step in seconds at a zoom, and a tick's label ("0:02", "1:00", "0:00.5").
double ruler_step_seconds(float px_per_second);
std::string ruler_label(double seconds);

}  // namespace cw::studio
