/*
 * Holds the record tables of the layout section and the rule for the cutout camera's shape.
 * LayoutConfig's table nests the three layouts whose tables come before it, so one read or write
 * of the section covers them all.
 */
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"

namespace cw::project {

const json::Record<CameraOverlayLayout>& CameraOverlayLayout::record() {
  using L = CameraOverlayLayout;
  static const json::Record<L> r{
      "CameraOverlayLayout",
      {
          json::field("overlayCameraPosition01", &L::overlay_camera_position01),
          json::field("overlayCameraSizeRatio01", &L::overlay_camera_size_ratio01),
          json::field("overlayCameraPaddingRatio01", &L::overlay_camera_padding_ratio01),
          json::field("overlayCameraAspectRatio", &L::overlay_camera_aspect_ratio),
          json::field("overlayZoomedCameraScale", &L::overlay_zoomed_camera_scale),
      },
      {.extras = &L::extras}};
  return r;
}

const json::Record<SplitScreenLayout>& SplitScreenLayout::record() {
  using L = SplitScreenLayout;
  // The ratio is the one field here marked null_if_absent; the flag governs how a file without
  // that key is read, so dropping it changes what older files give.
  static const json::Record<L> r{
      "SplitScreenLayout",
      {
          json::field("splitDirection", &L::split_direction),
          json::field("splitFlip", &L::split_flip),
          json::field("splitScreenRatio01", &L::split_screen_ratio01, json::null_if_absent),
          json::field("enablePadding", &L::enable_padding),
      },
      {.extras = &L::extras}};
  return r;
}

const json::Record<CutoutCameraLayout>& CutoutCameraLayout::record() {
  using L = CutoutCameraLayout;
  static const json::Record<L> r{
      "CutoutCameraLayout",
      {
          json::field("cutoutCameraPositionX01", &L::cutout_camera_position_x01),
          json::field("cutoutCameraSizeRatio01", &L::cutout_camera_size_ratio01),
          json::field("cutoutCameraZoomedScale", &L::cutout_camera_zoomed_scale),
          json::field("cutoutCameraAspectRatio", &L::cutout_camera_aspect_ratio, json::null_if_absent),
      },
      {.extras = &L::extras}};
  return r;
}

// The type stands beside all three layouts instead of replacing them, so the settings of each
// layout are stored whichever type is set.
const json::Record<LayoutConfig>& LayoutConfig::record() {
  using L = LayoutConfig;
  static const json::Record<L> r{"LayoutConfig",
                                 {
                                     json::field("type", &L::type),
                                     json::field("cameraOverlay", &L::camera_overlay),
                                     json::field("splitScreen", &L::split_screen),
                                     json::field("cutoutCamera", &L::cutout_camera),
                                 },
                                 {.extras = &L::extras}};
  return r;
}

// Gives the cutout camera's own ratio when it is present and above 0, else the overlay camera's.
// An own ratio of 1.5 is returned as it is, while 0, -1 or an absent one falls back. The overlay's
// ratio is returned unchecked, so a caller that divides by the result can't rely on it being
// positive.
double LayoutConfig::cutout_aspect_ratio(const LayoutConfig& layout) {
  const auto& own = layout.cutout_camera.cutout_camera_aspect_ratio;
  // Written so that NaN falls back too.
  if (own && *own > 0) return *own;
  return layout.camera_overlay.overlay_camera_aspect_ratio;
}

}  // namespace cw::project
