/*
 * Computes, for one frame time, where the zoomed picture and the drawn cursor sit, and eases both
 * through damped springs. sample_camera_path turns an input log into evenly spaced focus points,
 * the kind of path zoom_target_at reads back to build the viewport that animate_zoom then springs
 * towards. animate_cursor works straight from the log. Spring state lives in the caller's
 * ZoomTrack and CursorMotion, so each frame builds on the one before, with dt_ms as the time
 * between them. The lookups by time need the log's lists in ascending time order.
 */
#include "cw/engine/motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace cw::engine {

// ---- Springs --------------------------------------------------------------

namespace {

// Longest step in milliseconds that is simulated. It also bounds the loop in step, which runs once
// per started millisecond.
constexpr double max_substeps = 10'000;

void snap(SpringValue& s) {
  s.position = s.target;
  s.velocity = 0;
}

}  // namespace

// Leaves position, target, velocity and rest_threshold alone, so a new precision counts only from
// the next place or change of target.
void SpringValue::configure(const project::Spring& setting) {
  stiffness = setting.stiffness;
  damping = setting.damping;
  mass = setting.mass;
  clamp = setting.clamps();
  precision = setting.rest_precision();
}

void SpringValue::place(double value) {
  position = value;
  target = value;
  velocity = 0;
  rest_threshold = precision;
}

// Sets the target first, then advances the spring by dt_ms. A zero, negative or NaN dt_ms
// therefore still stores the new target but moves nothing.
double SpringValue::step(double new_target, double dt_ms) {
  // A non-finite target is ignored and the old one kept.
  if (std::isfinite(new_target) && std::abs(new_target - target) > std::numeric_limits<double>::epsilon()) {
    // The rest threshold grows with the distance to travel: with precision 0.01, a move of 500
    // rests within 5, while a move of 0.2 uses the floor of 1 and rests within 0.01.
    rest_threshold = std::max(std::abs(position - new_target), 1.0) * precision;
    target = new_target;
  }
  if (!(dt_ms > 0)) return position;
  // Without a positive mass the acceleration below has no usable value, so the spring jumps to its
  // target.
  if (!(mass > 0) || dt_ms > max_substeps) {
    snap(*this);
    return position;
  }

  double d = damping;
  double distance = target - position;
  // A clamped spring that heads for its target faster than its natural frequency times the
  // distance gets at least critical damping. With stiffness 100, mass 1 and distance 5 the limit
  // is 50, so a velocity of 60 raises the damping to 20 or more. The choice is made once and holds
  // for all substeps of this call.
  if (clamp && velocity * distance > 0 &&
      std::abs(distance) * std::sqrt(stiffness / mass) < std::abs(velocity))
    d = std::max(damping, 2 * std::sqrt(mass * stiffness));

  // Substeps last 1 ms and the last one takes the remainder: 16.7 ms gives 17 substeps, the last
  // of 0.7 ms.
  auto n = static_cast<int>(std::max(std::ceil(dt_ms), 1.0));
  double last_h = (dt_ms - (n - 1)) / 1000.0;
  double p = position;
  double v = velocity;
  for (int i = 1; i <= n; ++i) {
    double h = i == n ? last_h : 0.001;
    double a = (-stiffness * (p - target) - d * v) / mass;
    // Velocity is updated before position, and position uses the new velocity (semi-implicit
    // Euler), which keeps stiff springs steadier than the explicit form.
    v += a * h;
    p += v * h;
    // Both speed and distance must be small; a fast pass through the target is not rest. Landing
    // exactly on the target ends the endless tail.
    if (std::abs(v) < rest_threshold && std::abs(p - target) < rest_threshold) {
      p = target;
      v = 0;
      break;
    }
  }
  position = p;
  velocity = v;
  return position;
}

// ---- Zoom -----------------------------------------------------------------

namespace {

double clamp01(double v) {
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5;
}

// The end is exclusive, so of two touching zooms the later one owns the shared instant. A zoom
// already running wins over the early start of the next.
const ZoomEntry* active_zoom(const ZoomTrack& track, double t) {
  for (const auto& z : track.zooms)
    if (z.start_ms <= t && t < z.end_ms) return &z;
  if (track.start_animation_early)
    for (const auto& z : track.zooms)
      if (z.start_ms - zoom_early_start_ms <= t && t < z.start_ms) return &z;
  return nullptr;
}

project::Point path_focus(const CameraPath& path, double t) {
  if (path.points.empty()) return {0.5, 0.5};
  auto m = static_cast<double>(path.points.size() - 1);
  // Path points are 10 ms apart, which must match path_step_ms. A time 25 ms after the start gives
  // u = 2.5, halfway between points 2 and 3; times outside the path hold its first or last point.
  double u = (t - path.start_ms) / 10;
  u = std::isfinite(u) ? std::clamp(u, 0.0, m) : (u > 0 ? m : 0.0);
  auto i = static_cast<std::size_t>(u);
  std::size_t j = std::min(i + 1, path.points.size() - 1);
  double f = u - static_cast<double>(i);
  const auto& a = path.points[i];
  const auto& b = path.points[j];
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// Places a side of length `size` over the screen side [origin, origin + extent]
// so that the focus comes to the middle while the picture still covers it.
double place_side(double origin, double extent, double size, double focus) {
  // With origin 0, extent 1000 and size 2000, focus 0.5 gives -500, while focus 0.1 gives 300 and
  // is held at 0 so that no gap opens. The extent test also keeps the clamp's lower bound from
  // exceeding its upper one.
  if (extent <= size) return std::clamp(origin + extent / 2 - focus * size, origin + extent - size, origin);
  return origin + (extent - size) / 2;
}

}  // namespace

// The caller's focus counts only when no zoom is active; an active zoom brings its own, from its
// manual target or its camera path.
ZoomViewport zoom_target_at(const ZoomTrack& track, double t_ms, project::Point focus) {
  const ZoomEntry* zoom = active_zoom(track, t_ms);
  double level = 1;
  bool instant = false;
  if (zoom) {
    if (zoom->is_manual)
      focus = zoom->manual_target.value_or(project::Point{0.5, 0.5});
    else
      focus = path_focus(zoom->camera_path, t_ms);
    level = std::isfinite(zoom->level) ? std::max(zoom->level, 1.0) : 1.0;
    instant = zoom->instant;
  }
  double w = track.drawn_width * level;
  double h = track.drawn_height * level;
  const auto& r = track.screen;
  return {place_side(r.x, r.width, w, clamp01(focus.x)), place_side(r.y, r.height, h, clamp01(focus.y)), w, h,
          instant};
}

project::Rect animate_zoom(ZoomTrack& track, double t_ms, project::Point focus, double dt_ms) {
  ZoomViewport target = zoom_target_at(track, t_ms, focus);
  // Placing also zeroes the velocities, so the frame after an instant zoom starts from rest.
  if (target.instant || !track.springs_initialised) {
    track.x.place(target.x);
    track.y.place(target.y);
    track.width.place(target.width);
    track.height.place(target.height);
    track.springs_initialised = true;
    return {target.x, target.y, target.width, target.height};
  }
  return {track.x.step(target.x, dt_ms), track.y.step(target.y, dt_ms), track.width.step(target.width, dt_ms),
          track.height.step(target.height, dt_ms)};
}

// ---- Camera path ----------------------------------------------------------

namespace {

constexpr int smoothing_radius = 36;  // taps each side of the centre
constexpr double look_ahead_ms = 150;
// Equals smoothing_radius * path_step_ms - look_ahead_ms (360 - 150), the time of the first raw
// sample, so it has to change along with those three.
constexpr double lead_in_ms = 210;  // where the focus starts before the zoom
constexpr double path_step_ms = 10;
constexpr double max_path_points = 24.0 * 3600 * 1000 / path_step_ms;

const std::array<double, 2 * smoothing_radius + 1>& gaussian_taps() {
  static const auto taps = [] {
    std::array<double, 2 * smoothing_radius + 1> w{};
    // A Gaussian with a deviation of 12 taps, or 120 ms; at the outermost tap it has fallen to
    // about 0.011. The weights are not normalised, so the user divides by their sum.
    for (int k = -smoothing_radius; k <= smoothing_radius; ++k)
      w[static_cast<std::size_t>(k + smoothing_radius)] = std::exp(-static_cast<double>(k * k) / 288.0);
    return w;
  }();
  return taps;
}

// The pointer as a fraction of the screen: the latest move at or before a
// time (the first move when all are later), or a newer caret spot.
class PointerTrace {
 public:
  // Keeps references only, so the log and the screen must outlive the trace.
  PointerTrace(const InputLog& log, const project::Rect& screen) : log_(log), screen_(screen) {}

  [[nodiscard]] std::optional<project::Point> at(double t) const {
    const auto& moves = log_.moves;
    const auto& carets = log_.carets;
    const CursorMove* move = nullptr;
    if (!moves.empty()) {
      auto it = std::upper_bound(moves.begin(), moves.end(), t,
                                 [](double v, const CursorMove& m) { return v < m.t_ms; });
      move = it == moves.begin() ? &moves.front() : &*(it - 1);
    }
    auto ct = std::upper_bound(carets.begin(), carets.end(), t,
                               [](double v, const CaretSpot& c) { return v < c.t_ms; });
    const CaretSpot* caret = ct == carets.begin() ? nullptr : &*(ct - 1);
    // On equal times the move wins over the caret.
    if (caret && (!move || caret->t_ms > move->t_ms)) return fraction(caret->x, caret->y);
    if (move) return fraction(move->x, move->y);
    return std::nullopt;
  }

 private:
  [[nodiscard]] project::Point fraction(double x, double y) const {
    // Positions off the screen count as its nearest edge, and the floor on the width avoids a
    // division by zero.
    return {std::clamp((x - screen_.x) / std::max(screen_.width, 1e-6), 0.0, 1.0),
            std::clamp((y - screen_.y) / std::max(screen_.height, 1e-6), 0.0, 1.0)};
  }

  const InputLog& log_;
  const project::Rect& screen_;
};

// Follows the pointer with a dead zone of half-width `dead` around the focus.
double follow(double focus, double pointer, double dead) {
  // With focus 0.5 and dead 0.05, a pointer at 0.6 pulls the focus to 0.55, just enough to bring
  // it back to the zone's edge.
  if (pointer > focus + dead) return pointer - dead;
  if (pointer < focus - dead) return pointer + dead;
  return focus;
}

}  // namespace

CameraPath sample_camera_path(const InputLog& log, double start_ms, double end_ms,
                              const project::Rect& screen, project::Point visible) {
  if (!(start_ms < end_ms) || !std::isfinite(start_ms) || !std::isfinite(end_ms) ||
      (log.moves.empty() && log.carets.empty()))
    return {};
  PointerTrace pointer(log, screen);
  auto n = static_cast<std::size_t>(std::min(std::ceil((end_ms - start_ms) / path_step_ms), max_path_points));
  // The filter needs 36 extra samples on both sides of the n + 1 results. A span of 1005 ms gives
  // n = 101, so 102 points from 174 samples.
  std::size_t samples = n + 2 * smoothing_radius + 1;

  project::Point focus = pointer.at(start_ms - lead_in_ms).value_or(project::Point{0.5, 0.5});
  double dx = 0.1 * visible.x;
  double dy = 0.1 * visible.y;
  std::vector<project::Point> raw(samples);
  // Must run forwards in time, since each focus starts from the previous one. Until the pointer
  // has a position, the focus stays put.
  for (std::size_t i = 0; i < samples; ++i) {
    double t = start_ms + look_ahead_ms + (static_cast<double>(i) - smoothing_radius) * path_step_ms;
    if (auto p = pointer.at(t)) {
      focus.x = follow(focus.x, p->x, dx);
      focus.y = follow(focus.y, p->y, dy);
    }
    raw[i] = focus;
  }

  const auto& w = gaussian_taps();
  double total = 0;
  for (double v : w) total += v;
  CameraPath path{start_ms, {}};
  path.points.resize(n + 1);
  for (std::size_t j = 0; j <= n; ++j) {
    double sx = 0;
    double sy = 0;
    for (std::size_t k = 0; k < w.size(); ++k) {
      // Point j is centred on raw[j + 36], sampled 150 ms after the point's own time, so the
      // camera leads the pointer.
      sx += w[k] * raw[j + k].x;
      sy += w[k] * raw[j + k].y;
    }
    path.points[j] = {sx / total, sy / total};
  }
  return path;
}

// ---- Cursor ---------------------------------------------------------------

namespace {

constexpr double click_hold_ms = 500;
constexpr double pressed_scale = 0.9;
constexpr double speed_window_ms = 120;
constexpr double tilt_delay_ms = 500;
constexpr double max_tilt_deg = 20;

}  // namespace

std::optional<CursorPose> animate_cursor(CursorMotion& motion, const InputLog& log, double t_ms, double dt_ms,
                                         double rotation_factor, double base_rotation_deg, CursorTilt tilt) {
  const auto& moves = log.moves;
  if (moves.empty()) return std::nullopt;

  // Moves at or before t end at `latest`.
  auto after = std::upper_bound(moves.begin(), moves.end(), t_ms,
                                [](double v, const CursorMove& m) { return v < m.t_ms; });
  auto before_count = static_cast<std::size_t>(after - moves.begin());
  const CursorMove& latest = before_count ? *(after - 1) : moves.front();
  double tx = latest.x;
  double ty = latest.y;
  // The cursor holds still on a click for a while.
  for (auto it = log.clicks.rbegin(); it != log.clicks.rend(); ++it) {
    double since = t_ms - it->t_ms;
    if (it->is_down && since >= 0 && since <= click_hold_ms) {
      tx = it->x;
      ty = it->y;
      break;
    }
  }

  if (!motion.initialised) {
    motion.x.place(tx);
    motion.y.place(ty);
    motion.scale.place(1);
    motion.rotation.place(0);
    motion.smoothed_speed = 0;
    motion.first_frame_ms = t_ms;
    motion.initialised = true;
  }
  double x = motion.x.step(tx, dt_ms);
  double y = motion.y.step(ty, dt_ms);

  double scale_target = 1;
  for (auto it = log.clicks.rbegin(); it != log.clicks.rend(); ++it) {
    // Unlike the hold above, the newest event of either kind decides here, so a release restores
    // the full size at once.
    if (it->t_ms <= t_ms) {
      scale_target = it->is_down ? pressed_scale : 1;
      break;
    }
  }
  double scale = motion.scale.step(scale_target, dt_ms);

  double speed = 0;
  if (before_count >= 2 && t_ms - latest.t_ms <= speed_window_ms) {
    const CursorMove& previous = *(after - 2);
    // Horizontal speed only, in units per millisecond; the gap counts as at least 1 ms, so moves
    // with equal times don't divide by zero.
    speed = (latest.x - previous.x) / std::max(latest.t_ms - previous.t_ms, 1.0);
  }
  double elapsed = std::isfinite(dt_ms) ? std::max(dt_ms, 0.0) : 0.0;
  // The exponential weight makes the smoothing independent of the frame rate: a 16 ms frame closes
  // about 12% of the gap, and a zero step changes nothing.
  motion.smoothed_speed += (speed - motion.smoothed_speed) * (1 - std::exp(-elapsed / speed_window_ms));

  double tilt_target = 0;
  if (tilt == CursorTilt::with_speed && t_ms >= motion.first_frame_ms + tilt_delay_ms)
    tilt_target = std::clamp(motion.smoothed_speed * 12 * rotation_factor, -max_tilt_deg, max_tilt_deg);
  // The clamp lets NaN through and step would ignore it, keeping the old tilt; zero lets the
  // cursor swing back upright.
  if (!std::isfinite(tilt_target)) tilt_target = 0;
  // The base angle is added outside the spring, so a change to it shows without easing.
  double rotation = base_rotation_deg + motion.rotation.step(tilt_target, dt_ms);
  return CursorPose{x, y, scale, rotation};
}

}  // namespace cw::engine
