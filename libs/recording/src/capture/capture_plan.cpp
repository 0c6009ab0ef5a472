/*
 * Turns the chosen capture target into a DisplayPlan: which display, which part of it in points,
 * and how many pixels to encode. plan_capture dispatches on the target; a whole display goes
 * straight to pixel_size, while an area or a window is first cut to its display by
 * clip_to_display. Nothing is kept between calls, and the lookups return pointers into the
 * caller's spans. A target that cannot be planned comes back as an invalid_config error.
 */
#include "cw/recording/capture/capture_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace cw::recording {

namespace {

using platform::DisplayInfo;

// The same area twice: bounds in the coordinates shared by all displays, crop from the display's
// own corner. On a display at x 1920, bounds.x 2000 pairs with crop.x 80.
struct Clipped {
  Rect bounds;
  Rect crop;
};

// One side of the clipped area: its start and length in whole points, inside
// the display's whole points [d_start, d_start + d_length).
std::pair<double, double> clip_side(double start, double length, double d_start, double d_length) {
  // fmax/fmin take the other operand when one is not a number.
  const double low = std::fmax(start, d_start);
  const double high = std::fmin(start + length, d_start + d_length);
  // A start of 10.5 and a length of 99.5 on a display from 0 to 1920 give size 100 and origin 10.
  double size = std::max(std::round(high - low), 2.0);
  double origin = std::floor(low);
  // Whole points of the display; rounding up the size or down the origin
  // must not step past them.
  const double first = std::ceil(d_start);
  const double end = std::floor(d_start + d_length);
  if (end - first >= 2) size = std::min(size, end - first);
  // A sliver at the far edge, start 1919.5 on a display ending at 1920, gets size 2 and origin
  // 1919; that would end at 1921, so the origin moves back to 1918.
  if (origin + size > end) origin = end - size;
  if (origin < first) origin = first;
  return {origin, size};
}

Result<Clipped> clip_to_display(const Rect& r, const DisplayInfo& d) {
  auto outside = [] {
    return std::unexpected(RecordingError::invalid_config("capture area is outside the display"));
  };
  // Negated so that a NaN result is refused too; an area that merely touches the display's edge
  // has no overlap and fails as well.
  if (!(std::fmin(r.x + r.width, d.x + d.width) > std::fmax(r.x, d.x))) return outside();
  if (!(std::fmin(r.y + r.height, d.y + d.height) > std::fmax(r.y, d.y))) return outside();
  const auto [x, width] = clip_side(r.x, r.width, d.x, d.width);
  const auto [y, height] = clip_side(r.y, r.height, d.y, d.height);
  return Clipped{Rect{x, y, width, height}, Rect{x - d.x, y - d.y, width, height}};
}

// Converting a double outside the target's range is undefined, so the limits are tested first; NaN
// fails the first test and gives 0.
std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

DisplayPlan pixel_size(const DisplayInfo& d, std::optional<Rect> crop, const Rect& bounds) {
  const double scale = std::fmax(d.scale, 1.0);
  std::uint32_t width_px = to_u32(std::round(bounds.width * scale));
  std::uint32_t height_px = to_u32(std::round(bounds.height * scale));
  // Only the width is limited. The height follows by the same ratio and must be computed before
  // width_px is overwritten: 5120 by 2880 becomes 4096 by 2304.
  if (width_px > 4096) {
    height_px = to_u32(std::round(4096.0 / width_px * height_px));
    width_px = 4096;
  }
  // Clears the lowest bit, so 1081 becomes 1080; 0 and 1 become 2, which also keeps the division
  // for recording_scale away from zero.
  auto even = [](std::uint32_t v) {
    v &= ~1u;
    return v < 3 ? 2u : v;
  };
  width_px = even(width_px);
  height_px = even(height_px);
  DisplayPlan plan;
  plan.display_id = d.id;
  plan.crop = crop;
  plan.bounds = bounds;
  plan.scale = scale;
  plan.width_px = width_px;
  plan.height_px = height_px;
  // Points per encoded pixel, with the width limit included: 2560 points at scale 2 are 5120
  // pixels, cut to 4096, which gives 0.625.
  plan.recording_scale = bounds.width / width_px;
  // A display list may carry no usable rate (NaN, 0); the plan and the
  // metadata written from it then take the usual 60 Hz.
  plan.refresh_rate = std::isfinite(d.refresh_rate) && d.refresh_rate > 1 ? d.refresh_rate : 60;
  return plan;
}

const DisplayInfo* display_by_id(std::span<const DisplayInfo> displays, std::uint32_t id) {
  for (const auto& d : displays) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// The display of the window's centre, else the primary, else the first.
const DisplayInfo* display_of_window(std::span<const DisplayInfo> displays, const platform::WindowInfo& w) {
  const double cx = w.x + w.width / 2;
  const double cy = w.y + w.height / 2;
  // Right and bottom edges are exclusive, so a centre on the border between two adjoining displays
  // belongs to the second one only.
  for (const auto& d : displays) {
    if (d.x <= cx && cx < d.x + d.width && d.y <= cy && cy < d.y + d.height) return &d;
  }
  for (const auto& d : displays) {
    if (d.is_primary) return &d;
  }
  return displays.empty() ? nullptr : &displays.front();
}

Result<DisplayPlan> plan_clipped(const DisplayInfo& d, const Rect& r) {
  auto clipped = clip_to_display(r, d);
  if (!clipped) return std::unexpected(std::move(clipped.error()));
  return pixel_size(d, clipped->crop, clipped->bounds);
}

}  // namespace

Result<DisplayPlan> plan_capture(const RecorderOptions& options, std::span<const DisplayInfo> displays,
                                 std::span<const platform::WindowInfo> windows) {
  struct Planner {
    std::span<const DisplayInfo> displays;
    std::span<const platform::WindowInfo> windows;

    Result<DisplayPlan> operator()(const CaptureTarget::Display& t) const {
      const DisplayInfo* d = display_by_id(displays, t.display_id);
      if (d == nullptr)
        return std::unexpected(
            RecordingError::invalid_config(fmt::format("unknown display {}", t.display_id)));
      return pixel_size(*d, std::nullopt, Rect{d->x, d->y, d->width, d->height});
    }
    Result<DisplayPlan> operator()(const CaptureTarget::Area& t) const {
      const DisplayInfo* d = display_by_id(displays, t.display_id);
      if (d == nullptr)
        return std::unexpected(
            RecordingError::invalid_config(fmt::format("unknown display {}", t.display_id)));
      return plan_clipped(*d, t.rect_points);
    }
    Result<DisplayPlan> operator()(const CaptureTarget::Window& t) const {
      const platform::WindowInfo* w = nullptr;
      for (const auto& candidate : windows) {
        if (candidate.id == t.window_id) {
          w = &candidate;
          break;
        }
      }
      if (w == nullptr)
        return std::unexpected(RecordingError::invalid_config(fmt::format("unknown window {}", t.window_id)));
      // A window lying across two displays is recorded only as far as it is on this one. If the
      // fallback display does not overlap the window at all, plan_clipped returns the error.
      const DisplayInfo* d = display_of_window(displays, *w);
      if (d == nullptr) return std::unexpected(RecordingError::invalid_config("no display"));
      return plan_clipped(*d, Rect{w->x, w->y, w->width, w->height});
    }
    Result<DisplayPlan> operator()(const CaptureTarget::PortalWindow&) const {
      return std::unexpected(RecordingError::invalid_config(
          "the window is picked in the screen-sharing dialog (see window_stream_plan)"));
    }
    Result<DisplayPlan> operator()(const CaptureTarget::Device&) const {
      return std::unexpected(
          RecordingError::invalid_config("a device recording is sized by the device, not planned"));
    }
  };
  return std::visit(Planner{displays, windows}, options.target.value);
}

}  // namespace cw::recording
