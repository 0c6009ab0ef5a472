/*
 * Decides where the camera and the screen recording go on the canvas at a given source time. The
 * layout in effect is found first, with its overrides merged over the defaults, and is then turned
 * into a placement: no camera, a fixed rectangle, or a floating box described by ratios. A
 * floating box gets its real rectangle only in the last step, which takes the current viewport and
 * whether a zoom is active. Everything here is computed from the arguments, with no stored state.
 */
#include "cw/session/camera_layout.hpp"

#include <algorithm>
#include <cmath>

#include "cw/core/records.hpp"

namespace cw::session {

// Merging works on the JSON form: the base is written out as an object, the overrides are inserted
// by key, and the result is read back as the same type. If it cannot be read back, all the
// overrides are dropped together and the base is returned.
template <typename R>
R merge_layout_settings(const R& base, const json::Object& overrides) {
  if (overrides.empty()) return base;
  json::Object merged = R::record().write(base);
  for (const auto& [key, value] : overrides) {
    // A null override normally means "not set" and leaves the base value alone. For these two keys
    // null is a value of its own, so it is carried into the merged object.
    if (value.is_null() && key != "splitScreenRatio01" && key != "cutoutCameraAspectRatio") continue;
    merged.insert(key, value);
  }
  json::Value as_value(std::move(merged));
  auto read = R::record().read(as_value);
  return read ? std::move(*read) : base;
}

// The template's body lives in this source file, so a further settings type needs its own
// instantiation here before other source files can link to it.
template project::CameraOverlayLayout merge_layout_settings(const project::CameraOverlayLayout&,
                                                            const json::Object&);
template project::SplitScreenLayout merge_layout_settings(const project::SplitScreenLayout&,
                                                          const json::Object&);
template project::CutoutCameraLayout merge_layout_settings(const project::CutoutCameraLayout&,
                                                           const json::Object&);

// The list is searched from the back, so where layouts overlap the later entry wins. The end time
// is exclusive: a layout from 1000 to 2000 covers 1000 but not 2000. With no match the defaults
// are returned unmerged.
EffectiveLayout layout_in_effect(const project::LayoutConfig& default_layout,
                                 const std::vector<project::Layout>& layouts, double source_ms) {
  for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) {
    if (it->is_disabled || !(it->source_start_ms <= source_ms && source_ms < it->source_end_ms)) continue;
    return {it->type, merge_layout_settings(default_layout.camera_overlay, it->camera_overlay),
            merge_layout_settings(default_layout.split_screen, it->split_screen),
            merge_layout_settings(default_layout.cutout_camera, it->cutout_camera)};
  }
  return {default_layout.type, default_layout.camera_overlay, default_layout.split_screen,
          default_layout.cutout_camera};
}

namespace {

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// A w × h rectangle centred in `cell`.
project::Rect centred(const project::Rect& cell, double w, double h) {
  return {cell.x + (cell.width - w) / 2, cell.y + (cell.height - h) / 2, w, h};
}

// Divides the content area into a screen cell and a camera cell with a gap between them, then fits
// each picture inside its cell.
LayoutPlacement split_screen(const project::SplitScreenLayout& split, const CanvasGeometry& g,
                             double camera_aspect) {
  const project::Rect& c = g.content;
  // Any other direction text follows the shape of the content area, and a square one is split side
  // by side.
  bool side_by_side = split.split_direction == "horizontal" ? true
                      : split.split_direction == "vertical" ? false
                                                            : c.width >= c.height;
  // The gap matches the smaller content margin but is at least 2.5% of the canvas height, which
  // also stands in when the margin is NaN.
  double gap = std::min(c.x, c.y);
  gap = std::isnan(gap) ? 0.025 * g.canvas.height : std::max(gap, 0.025 * g.canvas.height);
  double k = std::isfinite(camera_aspect) && camera_aspect > 0 ? camera_aspect : 1.0;
  double length = side_by_side ? c.width : c.height;
  double r = 0;
  // An explicit ratio is the screen's share of the length left after the gap, and neither side can
  // fall below a fifth of it.
  if (split.split_screen_ratio01 && std::isfinite(*split.split_screen_ratio01)) {
    r = std::clamp(*split.split_screen_ratio01, 0.2, 0.8);
  } else {
    // Without a ratio, the camera asks for the length its own aspect needs to fill the cross side,
    // up to 40% of the whole. For content of 1600 × 900, a gap of 27 and a 16:9 camera, that is
    // 1600 cut to 640, so r = 1 - 640 / 1573, about 0.593. The screen then always keeps at least
    // half.
    double natural = side_by_side ? k * c.height : c.width / k;
    double m = std::min(natural, 0.4 * length);
    r = 1 - m / std::max(length - gap, 0.000001);
    r = std::min(std::max(r, 0.5), 0.8);
  }
  double a = length - gap;
  double s = r * a;
  double cam = a - s;
  project::Rect screen_cell, camera_cell;
  if (side_by_side) {
    if (split.split_flip) {
      camera_cell = {c.x, c.y, cam, c.height};
      screen_cell = {c.x + cam + gap, c.y, s, c.height};
    } else {
      screen_cell = {c.x, c.y, s, c.height};
      camera_cell = {c.x + s + gap, c.y, cam, c.height};
    }
  } else if (split.split_flip) {
    camera_cell = {c.x, c.y, c.width, cam};
    screen_cell = {c.x, c.y + cam + gap, c.width, s};
  } else {
    screen_cell = {c.x, c.y, c.width, s};
    camera_cell = {c.x, c.y + s + gap, c.width, cam};
  }
  // The camera fills its cell unless the cell is more extreme than 1:2 or 2.5:1. A 1600 × 400 cell
  // has aspect 4, so the camera becomes 1000 × 400, centred.
  double q = std::clamp(camera_cell.width / std::max(camera_cell.height, 0.000001), 0.5, 2.5);
  project::Rect camera = camera_cell.width / camera_cell.height > q
                             ? centred(camera_cell, q * camera_cell.height, camera_cell.height)
                             : centred(camera_cell, camera_cell.width, camera_cell.width / q);
  // The screen keeps its aspect and is fitted whole inside the cell: a 16:9 screen in a 933 × 900
  // cell becomes about 933 × 525.
  double sa = g.screen_aspect;
  project::Rect screen = sa < screen_cell.width / screen_cell.height
                             ? centred(screen_cell, sa * screen_cell.height, screen_cell.height)
                             : centred(screen_cell, screen_cell.width, screen_cell.width / sa);
  // The geometry returned here differs from the one passed in: its content is the screen cell and
  // its screen is the fitted rectangle. The other layouts pass their geometry on unchanged.
  return {{CameraPlacement::Rect{camera}}, {g.canvas, screen_cell, screen, sa}, true};
}

}  // namespace

// A layout type that matches none of the names falls through to the floating overlay at the end.
LayoutPlacement placement_for_layout(const EffectiveLayout& layout, const CanvasGeometry& geometry,
                                     double camera_aspect) {
  const auto& overlay = layout.camera_overlay;
  auto positive_or_one = [](double v) { return v > 0 ? v : 1.0; };
  if (layout.type == "screen-only") return {{CameraPlacement::None{}}, geometry, true};
  if (layout.type == "fullscreen-camera") return {{CameraPlacement::Rect{geometry.canvas}}, geometry, false};
  if (layout.type == "split-screen") return split_screen(layout.split_screen, geometry, camera_aspect);
  // The cutout takes its padding from the overlay settings, and its aspect too when it has no
  // positive one of its own. Its vertical position is fixed at 1, so it stands at the bottom edge
  // and moves only sideways.
  if (layout.type == "cutout-camera") {
    const auto& cutout = layout.cutout_camera;
    double aspect = cutout.cutout_camera_aspect_ratio && *cutout.cutout_camera_aspect_ratio > 0
                        ? *cutout.cutout_camera_aspect_ratio
                        : positive_or_one(overlay.overlay_camera_aspect_ratio);
    return {
        {CameraPlacement::Floating{cutout.cutout_camera_size_ratio01, overlay.overlay_camera_padding_ratio01,
                                   aspect, cutout.cutout_camera_zoomed_scale,
                                   project::Point{clamp01(cutout.cutout_camera_position_x01), 1.0}}},
        geometry,
        true};
  }
  return {{CameraPlacement::Floating{
              overlay.overlay_camera_size_ratio01, overlay.overlay_camera_padding_ratio01,
              positive_or_one(overlay.overlay_camera_aspect_ratio), overlay.overlay_zoomed_camera_scale,
              project::Point{clamp01(overlay.overlay_camera_position01.x),
                             clamp01(overlay.overlay_camera_position01.y)}}},
          geometry,
          true};
}

bool zoom_active(const engine::ZoomTrack& track, double source_ms) {
  for (const auto& z : track.zooms)
    if (z.start_ms <= source_ms && source_ms < z.end_ms) return true;
  // With early starts on, a zoom also counts as active during the lead time just before its start.
  if (track.start_animation_early)
    for (const auto& z : track.zooms)
      if (z.start_ms - engine::zoom_early_start_ms <= source_ms && source_ms < z.start_ms) return true;
  return false;
}

// Gives nothing when there is no camera. A fixed rectangle is returned as it is, whatever the
// viewport or zoom.
std::optional<project::Rect> camera_target_rect(const LayoutPlacement& placement,
                                                const project::Rect& viewport, bool zoom_is_active) {
  if (const auto* fixed = std::get_if<CameraPlacement::Rect>(&placement.camera.value)) return fixed->rect;
  const auto* floating = std::get_if<CameraPlacement::Floating>(&placement.camera.value);
  if (!floating) return std::nullopt;
  const project::Rect& s = placement.geometry.screen;
  double shorter = std::isnan(s.height) ? s.width : std::min(s.width, s.height);
  // The base is the shorter side of the camera box. With a shorter screen side of 1000 and a size
  // ratio of 0.4 it is 200, so aspect 1.5 gives 300 × 200 and aspect 0.5 gives 200 × 400.
  double base = shorter * std::clamp(floating->size_ratio, 0.05, 1.0) * 0.5;
  if (zoom_is_active) base *= std::clamp(floating->zoomed_scale, 0.1, 2.0);
  double w = floating->aspect >= 1 ? base * floating->aspect : base;
  double h = floating->aspect >= 1 ? base : base / floating->aspect;
  // The margin grows with the box, including its zoom scaling: a padding ratio of 0.5 on a base of
  // 200 gives 40.
  double margin = std::max(floating->padding_ratio, 0.0) * base * 0.4;
  const project::Rect& canvas = placement.geometry.canvas;
  auto axis = [&](double v_origin, double v_size, double c_origin, double c_size, double size,
                  double position) {
    // The box is placed within the overlap of viewport and canvas. With an extent of 1000, margin
    // 40 and size 200, the free room is 720, so position 1 starts the box at 760 and leaves 40
    // after it. A box too big for the overlap has no free room and starts at the margin.
    double lo = std::max(v_origin, c_origin);
    double hi = std::min(v_origin + v_size, c_origin + c_size);
    double extent = std::max(hi - lo, 0.0);
    double free_room = std::max(extent - 2 * margin - size, 0.0);
    return lo + margin + free_room * position;
  };
  return project::Rect{axis(viewport.x, viewport.width, canvas.x, canvas.width, w, floating->position.x),
                       axis(viewport.y, viewport.height, canvas.y, canvas.height, h, floating->position.y), w,
                       h};
}

}  // namespace cw::session
