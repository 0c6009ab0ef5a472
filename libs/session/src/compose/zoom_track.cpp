/*
 * Turns a project's zoom settings into the zoom track and the cursor motion that start an
 * animation. build_zoom_track() drops unusable zooms, gives the automatic ones a camera path
 * sampled from the input log, sorts them by start time, and rests the screen springs on the
 * canvas's screen rectangle. The spring helpers only configure and place springs; nothing here
 * advances them in time.
 */
#include "cw/session/zoom_track.hpp"

#include <algorithm>

#include "cw/core/float_order.hpp"

namespace cw::session {

// The spring rests at 0; a caller that needs another resting value places it again.
engine::SpringValue spring_from(const project::Spring& setting) {
  engine::SpringValue spring;
  spring.configure(setting);
  spring.place(0);
  return spring;
}

// The drawn size is reset along with the screen, so it starts out unzoomed. The track's springs
// are not touched.
void set_zoom_screen(engine::ZoomTrack& track, const CanvasGeometry& geometry) {
  track.screen = geometry.screen;
  track.drawn_width = geometry.screen.width;
  track.drawn_height = geometry.screen.height;
}

namespace {

// Springs that follow their targets at once: the cursor without smoothing.
engine::SpringValue jumping_spring(double at) {
  engine::SpringValue spring;
  spring.configure(project::Spring{1, 1, 0, false, project::Spring::default_precision});
  spring.place(at);
  return spring;
}

engine::CursorMotion fresh_cursor_motion(const project::Config& config) {
  engine::CursorMotion motion;
  const auto& setting = config.animations.mouse_movement_spring;
  auto cursor_spring = [&](double at) {
    // Without a mouse movement spring, position and scale jump to their targets. Rotation has its
    // own fixed spring in either case.
    if (!setting) return jumping_spring(at);
    engine::SpringValue spring = spring_from(*setting);
    spring.place(at);
    return spring;
  };
  motion.x = cursor_spring(0);
  motion.y = cursor_spring(0);
  motion.scale = cursor_spring(1);
  motion.rotation = spring_from(project::Spring{120, 8, 1, false, project::Spring::default_precision});
  return motion;
}

}  // namespace

ZoomBuild build_zoom_track(const project::Project& project, double display_width, double display_height,
                           const engine::InputLog& log, const CanvasLayout& canvas) {
  ZoomBuild out;
  engine::ZoomTrack& track = out.track;
  // Only the first scene's zooms are read, and the project must have at least one scene.
  for (const project::Zoom& zoom : project.scenes.front().zooms) {
    // The negated comparison drops empty and reversed spans, and those with a NaN end.
    if (zoom.is_disabled || !(zoom.source_start_ms < zoom.source_end_ms)) continue;
    // The layout in force at the zoom's start serves for its whole span, even if the canvas layout
    // changes before its end.
    const CanvasLayoutEntry& entry = canvas.entries[canvas_entry_at(canvas, zoom.source_start_ms)];
    project::Rect source{entry.source.x * display_width, entry.source.y * display_height,
                         entry.source.width * display_width, entry.source.height * display_height};
    double level = zoom.zoom > 1 ? zoom.zoom : 1.0;
    const CanvasGeometry& g = entry.geometry;
    // The share of the screen that fits on the canvas at this level, at most 1 each way: a canvas
    // 1920 wide and a screen 1600 wide at level 2 give 1920 / 3200 = 0.6. Levels below 1 count as
    // 1 here, while the entry keeps the project's own value.
    project::Point visible{std::min(g.canvas.width / (level * g.screen.width), 1.0),
                           std::min(g.canvas.height / (level * g.screen.height), 1.0)};
    engine::ZoomEntry z;
    z.level = zoom.zoom;
    z.start_ms = zoom.source_start_ms;
    z.end_ms = zoom.source_end_ms;
    z.instant = zoom.has_instant_animation;
    z.is_manual = zoom.type == "manual";
    z.manual_target = zoom.manual_target_point;
    // A manual zoom aims at its target point, so its camera path stays empty.
    if (!z.is_manual)
      z.camera_path =
          engine::sample_camera_path(log, zoom.source_start_ms, zoom.source_end_ms, source, visible);
    track.zooms.push_back(std::move(z));
  }
  // Stable, so zooms with the same start keep the project's order.
  std::stable_sort(track.zooms.begin(), track.zooms.end(),
                   [](const engine::ZoomEntry& a, const engine::ZoomEntry& b) {
                     return total_less(a.start_ms, b.start_ms);
                   });
  const project::Spring& screen_spring = project.config.animations.screen_movement_spring;
  const project::Rect& rest = canvas.geometry.screen;
  track.x = spring_from(screen_spring);
  track.y = spring_from(screen_spring);
  track.width = spring_from(screen_spring);
  track.height = spring_from(screen_spring);
  // spring_from() left these at 0; without placing them the screen would start with no size.
  track.x.place(rest.x);
  track.y.place(rest.y);
  track.width.place(rest.width);
  track.height.place(rest.height);
  set_zoom_screen(track, canvas.geometry);
  track.springs_initialised = false;
  track.start_animation_early = project.config.zooms.start_animation_early;
  out.cursor = fresh_cursor_motion(project.config);
  return out;
}

}  // namespace cw::session
