// The motion of the picture: damped springs simulated in 1 ms sub-steps,
// the zoom viewport and the drawn cursor. Times are recording milliseconds.
//
// The springs and the cursor state belong to one owner (the open session's
// frame composition) and are stepped from one thread, once per drawn frame.
// Nothing here allocates except sample_camera_path.
#pragma once

#include <optional>
#include <vector>

#include "cw/engine/input_log.hpp"
#include "cw/project/geometry.hpp"

namespace cw::engine {

// One spring-animated number. The settings default to the configuration's
// default spring; an absent `clamp` counts as on and an absent `precision`
// as 0.002.
struct SpringValue {
  double position = 0;
  double velocity = 0;  // units per second
  double target = 0;
  double rest_threshold = 0.002;
  double stiffness = 125;
  double damping = 12;
  double mass = 1.5;
  double precision = 0.002;  // rest threshold per unit of jump distance
  bool clamp = true;         // switch to critical damping rather than overshoot

  // Copies a spring setting of the configuration; the motion is unchanged.
  void configure(const project::Spring& setting);
  // Puts the spring on `value`, at rest.
  void place(double value);
  // Moves toward `new_target` for `dt_ms` of simulated time and returns the
  // new position. dt <= 0 (or not a number) only records the target; a dt
  // over 10,000 ms or a mass <= 0 snaps to the target. A target that is not
  // finite is ignored.
  double step(double new_target, double dt_ms);
};

// Where a zoom looks over time: one focus point (fractions of the screen)
// every 10 ms from start_ms.
struct CameraPath {
  double start_ms = 0;
  std::vector<project::Point> points;

  friend bool operator==(const CameraPath&, const CameraPath&) = default;
};

// The part of a session's zoom state that the motion reads. Frame
// composition builds and owns it.
struct ZoomEntry {
  double level = 1;
  double start_ms = 0;
  double end_ms = 0;
  bool instant = false;  // the zoom's hasInstantAnimation
  bool is_manual = false;
  std::optional<project::Point> manual_target;  // fractions of the screen
  CameraPath camera_path;
};

struct ZoomTrack {
  std::vector<ZoomEntry> zooms;  // in track order
  project::Rect screen;          // the screen's rectangle in the output canvas
  double drawn_width = 0;        // the screen's drawn size at level 1
  double drawn_height = 0;
  bool start_animation_early = false;
  SpringValue x;
  SpringValue y;
  SpringValue width;
  SpringValue height;
  bool springs_initialised = false;
};

struct ZoomViewport {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool instant = false;
};

// How long before a zoom the viewport starts moving when early start is on.
inline constexpr double zoom_early_start_ms = 350;

// The viewport wanted at recording time t. `focus` (fractions) is used when
// no zoom is active.
ZoomViewport zoom_target_at(const ZoomTrack& track, double t_ms, project::Point focus);

// Steps the track's springs toward the target of time t and gives the
// rectangle to draw the screen picture in this frame.
project::Rect animate_zoom(ZoomTrack& track, double t_ms, project::Point focus, double dt_ms);

// The focus path of a zoom from start to end: follows the pointer (or the
// text caret) with a dead zone, smoothed, looking 150 ms ahead. `screen` is
// in InputLog coordinates; `visible` is the part of the screen shown at the
// zoom's level, as fractions (each at most 1). At most 24 hours of points.
CameraPath sample_camera_path(const InputLog& log, double start_ms, double end_ms,
                              const project::Rect& screen, project::Point visible);

// The cursor's animation state between frames.
struct CursorMotion {
  SpringValue x;
  SpringValue y;
  SpringValue scale;
  SpringValue rotation;
  double smoothed_speed = 0;  // horizontal, units per ms
  double first_frame_ms = 0;
  bool initialised = false;
};

struct CursorPose {
  double x = 0;  // InputLog coordinates
  double y = 0;
  double scale = 1;     // 0.9 while pressed
  double rotation = 0;  // degrees
};

enum class CursorTilt { off, with_speed };

// The cursor's pose at recording time t; none when the log has no moves.
std::optional<CursorPose> animate_cursor(CursorMotion& motion, const InputLog& log, double t_ms, double dt_ms,
                                         double rotation_factor, double base_rotation_deg, CursorTilt tilt);

}  // namespace cw::engine
