/*
 * Maps the camera settings, with their background and colour grade, to and from JSON. The grade is
 * optional in the camera settings: color_grade fills in a default one when it is absent, and
 * is_default tells whether a grade differs from that default.
 */
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"

namespace cw::project {

const json::Record<ColorGrade>& ColorGrade::record() {
  using G = ColorGrade;
  // A field added here must also be added to is_default, or a grade that changes just that field
  // would still count as default.
  static const json::Record<G> r{"ColorGrade",
                                 {
                                     json::field("lift", &G::lift),
                                     json::field("gamma", &G::gamma),
                                     json::field("gain", &G::gain),
                                     json::field("offset", &G::offset),
                                     json::field("temperature", &G::temperature),
                                     json::field("tint", &G::tint),
                                     json::field("contrast", &G::contrast),
                                     json::field("pivot", &G::pivot),
                                     json::field("colorBoost", &G::color_boost),
                                     json::field("shadows", &G::shadows),
                                     json::field("highlights", &G::highlights),
                                     json::field("saturation", &G::saturation),
                                     json::field("hue", &G::hue),
                                 },
                                 {.extras = &G::extras}};
  return r;
}

bool ColorGrade::is_default(const ColorGrade& grade) {
  // Plain == on doubles: -0 equals 0 and NaN equals nothing, as wanted.
  const ColorGrade neutral;
  // Compares with a freshly built grade, so the neutral values live in the type's own initialisers
  // and are not repeated here. The comparison is exact: a gain that differs by the smallest step
  // is no longer default. Extras must be empty too, so a grade with neutral numbers but additional
  // data does not count as default.
  return grade.lift == neutral.lift && grade.gamma == neutral.gamma && grade.gain == neutral.gain &&
         grade.offset == neutral.offset && grade.temperature == neutral.temperature &&
         grade.tint == neutral.tint && grade.contrast == neutral.contrast && grade.pivot == neutral.pivot &&
         grade.color_boost == neutral.color_boost && grade.shadows == neutral.shadows &&
         grade.highlights == neutral.highlights && grade.saturation == neutral.saturation &&
         grade.hue == neutral.hue && grade.extras.empty();
}

const json::Record<CameraBackground>& CameraBackground::record() {
  static const json::Record<CameraBackground> r{
      "CameraBackground",
      {
          json::field("blurAmount01", &CameraBackground::blur_amount01),
          json::field("edgeFalloff01", &CameraBackground::edge_falloff01),
      },
      {.extras = &CameraBackground::extras}};
  return r;
}

const json::Record<CameraConfig>& CameraConfig::record() {
  using C = CameraConfig;
  // hideDuringSilenceMs and lut are the two fields marked null_if_absent; the marking belongs to
  // the saved form, so keep it when moving them.
  static const json::Record<C> r{
      "CameraConfig",
      {
          json::field("hide", &C::hide),
          json::field("mirror", &C::mirror),
          json::field("aspectRatio", &C::aspect_ratio),
          json::field("enableFaceTracking", &C::enable_face_tracking),
          json::field("hideDuringSilenceMs", &C::hide_during_silence_ms, json::null_if_absent),
          json::field("lut", &C::lut, json::null_if_absent),
          json::field("lutIntensity", &C::lut_intensity),
          json::field("grain", &C::grain),
          json::field("sharpen01", &C::sharpen01),
          json::field("crop01", &C::crop01),
          json::field("background", &C::background),
          json::field("cwFaceTrackingZoom", &C::cw_face_tracking_zoom),
          json::field("cwColorGrade", &C::cw_color_grade),
      },
      {.extras = &C::extras}};
  return r;
}

// Returns a copy, so changing the result does not change the camera settings. An absent grade and
// a stored default one look the same to the caller; test cw_color_grade itself where the
// difference matters.
ColorGrade CameraConfig::color_grade(const CameraConfig& camera) {
  return camera.cw_color_grade ? *camera.cw_color_grade : ColorGrade{};
}

}  // namespace cw::project
