// The camera layout in effect at a recording time, where it puts the screen
// and the camera on the canvas, and the camera's rectangle for a frame.
// Lengths in canvas units. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/engine/motion.hpp"
#include "cw/project/config.hpp"
#include "cw/project/scene.hpp"
#include "cw/session/canvas.hpp"

namespace cw::session {

// A LayoutConfig without the section's own unknown keys.
struct EffectiveLayout {
  std::string type = "camera-overlay";
  project::CameraOverlayLayout camera_overlay{};
  project::SplitScreenLayout split_screen{};
  project::CutoutCameraLayout cutout_camera{};
  friend bool operator==(const EffectiveLayout&, const EffectiveLayout&) = default;
};

// The last enabled range holding t (start ≤ t < end) over the default.
EffectiveLayout layout_in_effect(const project::LayoutConfig& default_layout,
                                 const std::vector<project::Layout>& layouts, double source_ms);

// `overrides`' keys written over `base` and read back; nulls are skipped
// except for the two optional ratios. Anything that does not read back
// gives `base` unchanged.
template <typename R>
R merge_layout_settings(const R& base, const json::Object& overrides);

struct CameraPlacement {
  struct None {};
  struct Floating {
    double size_ratio = 0.5;
    double padding_ratio = 0.5;
    double aspect = 1;  // > 0
    double zoomed_scale = 0.8;
    project::Point position{1, 1};
  };
  struct Rect {
    project::Rect rect{};
  };
  std::variant<None, Floating, Rect> value = None{};
};

struct LayoutPlacement {
  CameraPlacement camera{};
  CanvasGeometry geometry{};
  bool screen_visible = true;
};

LayoutPlacement placement_for_layout(const EffectiveLayout& layout, const CanvasGeometry& geometry,
                                     double camera_aspect);

// True when a zoom holds t (or starts within 350 ms with early start on).
bool zoom_active(const engine::ZoomTrack& track, double source_ms);

// The camera's rectangle for the zoom viewport V; none without a camera.
std::optional<project::Rect> camera_target_rect(const LayoutPlacement& placement,
                                                const project::Rect& viewport, bool zoom_is_active);

}  // namespace cw::session
