/*
 * Works out the canvas size, where the screen recording sits on it, and which stretch of source a
 * timeline moment shows. A recording may consist of parts with different source rectangles, so the
 * layout holds one entry per part, all sharing the canvas width found from the first. Callers go
 * from timeline time to source time, and from there to the entry or part in force. Sizes in pixels
 * are rounded and held to small minimums, so that they never reach zero.
 */
#include "cw/session/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cw::session {

namespace {

constexpr double sixteen_ninths = 1.7777777777777777;

// Converting a negative, NaN or oversized double to an integer is undefined in C++, so those cases
// are settled before the cast. The negated test is what catches NaN.
std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

project::Rect shown_source(const project::Rect& part, const project::Rect& crop) {
  return {part.x + part.width * crop.x, part.y + part.height * crop.y, part.width * crop.width,
          part.height * crop.height};
}

double pixel_aspect(const project::Rect& source, const RecordingSources& sources) {
  double w = std::max<double>(saturate_u32(std::round(source.width * sources.video_width)), 2);
  double h = std::max<double>(saturate_u32(std::round(source.height * sources.video_height)), 2);
  double a = w / std::max(h, 1.0);
  return std::isfinite(a) && a > 0 ? a : sixteen_ninths;
}

CanvasGeometry geometry_for(double canvas_width, double a, const project::OutputConfig& output) {
  CanvasGeometry g;
  g.canvas = {0, 0, canvas_width, canvas_height};
  g.screen_aspect = a;
  double p = std::clamp(output.padding_ratio01, 0.0, 0.45);
  if (std::isnan(p)) p = 0;
  // The padding is a share of the screen's height, not of the canvas. Each line solves for that
  // height, once with the canvas height as the limit and once with the width; the smaller one fits
  // both. On a 1920 × 1080 canvas with a 16:9 screen and p = 0.1 they are 900 and about 971, so
  // the padding is 90.
  double first = canvas_height / (1 + 2 * p);
  double second = canvas_width / (a + 2 * p);
  double padding = p * (std::isnan(second) ? first : std::min(first, second));
  double wc = canvas_width - 2 * padding;
  double hc = canvas_height - 2 * padding;
  g.content = {padding, padding, wc, hc};
  double r = wc / hc;
  double sw = 0;
  double sh = 0;
  // One comparison picks between covering and fitting. With the option on, the screen covers the
  // content area and may overflow it; with it off, the screen fits inside. For content of 1740 ×
  // 900 and a 16:9 screen, that is 1740 × 978.75 or 1600 × 900.
  if (output.avoid_empty_zoom_area == (a < r)) {
    sw = wc;
    sh = wc / a;
  } else {
    sw = a * hc;
    sh = hc;
  }
  g.screen = {(wc - sw) / 2 + padding, (hc - sh) / 2 + padding, sw, sh};
  return g;
}

// A finite, positive ratio in the settings wins; anything else is worked out from the recording's
// aspect.
double output_aspect(const project::OutputConfig& output, double a) {
  if (const auto* ratio = std::get_if<project::OutputAspect::Ratio>(&output.aspect_ratio.value))
    if (std::isfinite(ratio->value) && ratio->value > 0) return ratio->value;
  // The limit lies slightly below 16:9, so a recording that misses it only by rounding still
  // counts.
  if (a >= 1.7777777767777776) return sixteen_ninths;
  // Equal padding on all sides pulls the aspect towards square: 1.333 with p = 0.1 gives 1.533 /
  // 1.2, about 1.278. Portrait recordings end up at the lower limit of 1.
  double p = std::max(output.padding_ratio01, 0.0);
  return std::clamp((2 * p + a) / (2 * p + 1), 1.0, 2.4);
}

}  // namespace

// The search from the back finds the part that started last, provided the parts are in order of
// start time. Before the first start, or with no parts, the whole frame is used.
project::Rect part_rect_at(std::span<const project::Part> parts, double source_ms) {
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    if (it->start_ms <= source_ms) return it->rect01;
  return {0, 0, 1, 1};
}

CanvasLayout canvas_layout(const project::Config& config, const RecordingSources& sources) {
  CanvasLayout layout;
  const project::Rect& crop = config.crop.rect01;
  CanvasLayoutEntry first;
  first.source = shown_source(part_rect_at(sources.parts, 0), crop);
  double a = pixel_aspect(first.source, sources);
  double canvas_width = output_aspect(config.output, a) * canvas_height;
  first.geometry = geometry_for(canvas_width, a, config.output);
  layout.entries.push_back(first);
  // The first part is already covered by the entry above, which is added even when there are no
  // parts, so the list of entries is never empty.
  for (std::size_t i = 1; i < sources.parts.size(); ++i) {
    CanvasLayoutEntry entry;
    entry.from_ms = sources.parts[i].start_ms;
    entry.source = shown_source(part_rect_at(sources.parts, entry.from_ms), crop);
    entry.geometry = geometry_for(canvas_width, pixel_aspect(entry.source, sources), config.output);
    layout.entries.push_back(entry);
  }
  layout.geometry = first.geometry;
  return layout;
}

// A time before every entry falls back to index 0, which callers use directly, so the layout must
// have at least one entry.
std::size_t canvas_entry_at(const CanvasLayout& layout, double source_ms) {
  for (std::size_t i = layout.entries.size(); i-- > 0;)
    if (layout.entries[i].from_ms <= source_ms) return i;
  return 0;
}

double frame_source_time(std::span<const engine::ClipSegment> segments, double frame_rate,
                         double timeline_ms) {
  auto index = engine::segment_index_at(segments, timeline_ms);
  if (!index) return 0;
  const engine::ClipSegment& seg = segments[*index];
  if (seg.is_still) return seg.source_start_ms;
  // The upper bound is kept at or above the lower one because std::clamp is undefined when they
  // are reversed.
  double t =
      std::clamp(timeline_ms, seg.timeline_start_ms, std::max(seg.timeline_start_ms, seg.timeline_end_ms));
  if (std::isnan(t)) t = seg.timeline_start_ms;
  // The scale stretches timeline time: at a scale of 2, 300 ms into a segment that starts at
  // source 5000 is source 5150.
  double u = seg.source_start_ms + (t - seg.timeline_start_ms) / seg.time_scale;
  // Stops one frame before the segment's end, about 33 ms at 30 frames per second, so the time
  // does not land on the excluded end. For a segment shorter than a frame, the last line brings
  // the time back to its start.
  u = std::min(u, seg.source_end_ms - 1000 / std::max(frame_rate, 1.0));
  return std::max(u, seg.source_start_ms);
}

std::pair<std::uint32_t, std::uint32_t> frame_width_at(std::span<const engine::ClipSegment> segments,
                                                       const RecordingSources& sources, double timeline_ms,
                                                       std::uint32_t height) {
  double s = frame_source_time(segments, sources.frame_rate, timeline_ms);
  project::Rect p = part_rect_at(sources.parts, s);
  double ratio = (std::max<double>(sources.video_width, 1) * p.width) /
                 std::max(std::max<double>(sources.video_height, 1) * p.height, 0.000001);
  std::uint32_t width = saturate_u32(std::round(height * ratio));
  // The width is made even by clearing its lowest bit, so 1279 becomes 1278, with 2 as the
  // minimum. The height is passed through unchanged.
  width = width < 3 ? 2 : width & ~std::uint32_t{1};
  return {width, height};
}

std::pair<std::uint32_t, std::uint32_t> recording_size_at(std::span<const engine::ClipSegment> segments,
                                                          const RecordingSources& sources,
                                                          const CanvasLayout& layout, double timeline_ms) {
  // The time is first held within the timeline, so a moment past the end gives the size at the
  // end.
  double t = std::clamp(timeline_ms, 0.0, std::max(engine::timeline_length_ms(segments), 0.0));
  double s = frame_source_time(segments, sources.frame_rate, t);
  const project::Rect& source = layout.entries[canvas_entry_at(layout, s)].source;
  return {std::max<std::uint32_t>(saturate_u32(std::round(sources.video_width * source.width)), 2),
          std::max<std::uint32_t>(saturate_u32(std::round(sources.video_height * source.height)), 2)};
}

}  // namespace cw::session
