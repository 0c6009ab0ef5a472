// The canvas frames are composed on: 1000 units high, as wide as the output
// aspect, with the screen's rectangle at rest for every part of the
// recording; and the small size queries built on it. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/project/config.hpp"
#include "cw/session/sources.hpp"

namespace cw::session {

inline constexpr double canvas_height = 1000;

struct CanvasGeometry {
  project::Rect canvas{};   // (0, 0, 1000 × aspect, 1000)
  project::Rect content{};  // the canvas less the padding
  project::Rect screen{};   // the recording at rest, fitted (or covering)
  double screen_aspect = 16.0 / 9.0;
  friend bool operator==(const CanvasGeometry&, const CanvasGeometry&) = default;
};

struct CanvasLayoutEntry {
  project::Rect source{0, 0, 1, 1};  // shown part of the recorded frame, 0..1
  double from_ms = 0;                // source time from which it applies
  CanvasGeometry geometry{};
  friend bool operator==(const CanvasLayoutEntry&, const CanvasLayoutEntry&) = default;
};

struct CanvasLayout {
  CanvasGeometry geometry{};                 // entry 0's
  std::vector<CanvasLayoutEntry> entries{};  // never empty
  friend bool operator==(const CanvasLayout&, const CanvasLayout&) = default;
};

CanvasLayout canvas_layout(const project::Config& config, const RecordingSources& sources);

// The last entry whose from_ms ≤ s, else entry 0.
std::size_t canvas_entry_at(const CanvasLayout& layout, double source_ms);
// The rect01 of the last part starting at or before s, else the whole frame.
project::Rect part_rect_at(std::span<const project::Part> parts, double source_ms);

// The recording time of the frame shown at timeline time t (at most the
// segment's last frame, at least its start); 0 without segments.
double frame_source_time(std::span<const engine::ClipSegment> segments, double frame_rate,
                         double timeline_ms);

// (width, height): the width at `height` that keeps the aspect of the part
// in effect at t, even (2 at least).
std::pair<std::uint32_t, std::uint32_t> frame_width_at(std::span<const engine::ClipSegment> segments,
                                                       const RecordingSources& sources, double timeline_ms,
                                                       std::uint32_t height);
// Pixel size of the shown (cropped) recording at t, each at least 2.
std::pair<std::uint32_t, std::uint32_t> recording_size_at(std::span<const engine::ClipSegment> segments,
                                                          const RecordingSources& sources,
                                                          const CanvasLayout& layout, double timeline_ms);

}  // namespace cw::session
