/*
 * Moves a crop window over the camera picture so that it follows a face smoothly. Detection runs
 * at a limited pace and leaves the last box found in the tracker. The window step turns that box,
 * or a centred crop when no recent face is known, into a target and lets four springs travel
 * towards it. Face, target and springs persist between calls, so a result depends on the frames
 * before it.
 */
#include <algorithm>
#include <cmath>

#include "cw/core/log.hpp"
#include "cw/session/layers.hpp"

namespace cw::session {

FaceTracker create_face_tracker() {
  FaceTracker tracker;
  // Minimum size 32, the classifier's scale factor 1.25 (pyramid 0.8),
  // score threshold 2.0 on the last stage's level weight.
  if (auto made = vision::FaceDetector::create(vision::DetectorSettings{}))
    tracker.detector.emplace(std::move(*made));
  else
    log::warn("face detector unavailable: {}", made.error());
  // The springs hold x, y, width and height in this order, starting from the whole picture in 0..1
  // units.
  const double start[4] = {0, 0, 1, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    engine::SpringValue& spring = tracker.springs[i];
    spring.stiffness = 90;
    spring.damping = 23;
    spring.mass = 1.5;
    spring.precision = 0.0002;
    spring.clamp = true;
    spring.position = spring.target = start[i];
    spring.velocity = 0;
    spring.rest_threshold = spring.precision;
  }
  return tracker;
}

void detect_faces(FaceTracker& tracker, std::span<const std::uint8_t> pixels, std::uint32_t width,
                  std::uint32_t height, bool bgra, double frame_ms, double source_ms) {
  if (!tracker.detector) return;
  // The distance is absolute, so a jump back in time also permits a new attempt. The attempt is
  // noted before detecting, so a run that finds nothing still uses up the interval.
  if (tracker.last_attempt && std::abs(frame_ms - *tracker.last_attempt) < 199.999999) return;
  tracker.last_attempt = frame_ms;
  auto found = vision::detect_largest_face(*tracker.detector, pixels, width, height, bgra);
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug,
               fmt::format("face detection: {} at frame {} ms, source {} ms, {}x{}, {}",
                           found ? fmt::format("({}, {}, {}, {}) score {}", found->x, found->y, found->width,
                                               found->height, found->score)
                                 : std::string("none"),
                           frame_ms, source_ms, width, height, bgra ? "BGRA" : "RGBA"));
  // A miss keeps the earlier face, which face_window goes on using until it is more than 2500 ms
  // away.
  if (found) tracker.face = TrackedFace{*found, source_ms};
}

project::Rect face_window(FaceTracker& tracker, double t, double dt, bool snap, const project::Rect& crop,
                          double box_aspect, double camera_aspect, double zoom) {
  const double b = box_aspect, c = camera_aspect;
  const double cx = crop.x, cy = crop.y, cw = crop.width, ch = crop.height;
  project::Rect target = crop;
  // The crop is in fractions of the picture, so its true aspect needs the camera's. With c =
  // 1.778, a full crop and a square box, k is 1.778, w is 0.5625 and x is 0.219.
  const double k = c * cw / std::max(ch, 1e-9);
  if (b > 0 && k > 0) {
    if (b < k) {
      double w = b * cw / k;
      target = {cx + (cw - w) / 2, cy, w, ch};
    } else {
      double h = k * ch / b;
      target = {cx, cy + (ch - h) / 2, cw, h};
    }
  }
  if (tracker.face && std::abs(t - tracker.face->source_ms) <= 2500) {
    const vision::FaceBox& face = tracker.face->box;
    // At zoom 1 the face takes 40 percent of the window: a face height of 0.2 asks for 0.5.
    // Greater zoom asks for a smaller window, down to 0.3 of the crop.
    double height = std::clamp(face.height / (0.4 * std::max(zoom, 0.05)), 0.3 * ch, ch);
    double width = std::min(height * b / c, cw);
    if (width == cw && height * b / c > cw) height = std::min(cw / std::max(b / c, 1e-9), ch);
    double x = face.x + face.width / 2 - width / 2;
    double y = face.y + face.height / 2 - 0.46 * height;
    x = std::max(cx, std::min(x, cx + cw - width));
    y = std::max(cy, std::min(y, cy + ch - height));
    project::Rect wanted{x, y, width, height};
    if (const auto& old = tracker.target) {
      double dx = std::abs(old->x + old->width / 2 - (x + width / 2));
      double dy = std::abs(old->y + old->height / 2 - (y + height / 2));
      // A small move keeps the old target. That target is also what the next frame compares with,
      // so slow drift adds up until it passes a limit.
      bool small = dx < 0.08 * old->width && dy < 0.08 * old->height &&
                   std::abs(height / std::max(old->height, 1e-9) - 1) < 0.15;
      if (small) wanted = *old;
    }
    target = wanted;
  }
  tracker.target = target;
  const double wanted[4] = {target.x, target.y, target.width, target.height};
  double now[4];
  if (snap || !tracker.springs_set) {
    for (std::size_t i = 0; i < 4; ++i) {
      tracker.springs[i].place(wanted[i]);
      now[i] = wanted[i];
    }
    tracker.springs_set = true;
  } else {
    for (std::size_t i = 0; i < 4; ++i) now[i] = tracker.springs[i].step(wanted[i], dt);
  }
  double width = std::clamp(now[2], 1e-6, std::max(cw, 1e-6));
  double height = std::clamp(now[3], 1e-6, std::max(ch, 1e-6));
  // The springs move separately and can leave the crop together, so position is limited again,
  // after the size it depends on.
  double x = std::max(cx, std::min(now[0], cx + cw - width));
  double y = std::max(cy, std::min(now[1], cy + ch - height));
  return {x, y, width, height};
}

}  // namespace cw::session
