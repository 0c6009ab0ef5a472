/*
 * Draws the default layout, camera switches, overlay sliders and aspect ratio choice, each showing
 * the project's value and passing a small writer to a shared config control. The two choices work
 * by index: shown_layout and shown_camera_ratio turn a stored value into an option number, and the
 * writers turn the number back through the same tables. The label lists inside the section must
 * therefore keep the order of those tables.
 */
#include "sidebar/camera_layout_section.hpp"

#include <cmath>
#include <string>

#include "cw/ui/widgets.hpp"
#include "sidebar/look_controls.hpp"

namespace cw::studio {

namespace {

// Stored text by option number, in step with the labels in camera_layout_section; reordering only
// one list would store a different layout from the one clicked.
constexpr std::array<std::string_view, 5> layout_types = {"screen-only", "camera-overlay", "split-screen",
                                                          "fullscreen-camera", "cutout-camera"};
// Width over height, in step with the ratio labels: 0.5625 is 9:16.
constexpr std::array<double, 5> camera_ratios = {16.0 / 9.0, 4.0 / 3.0, 1.0, 0.75, 0.5625};
constexpr std::size_t camera_overlay = 1;
constexpr std::size_t square = 2;

}  // namespace

// The fallback affects only what is highlighted; nothing here rewrites an unknown stored type.
std::size_t shown_layout(std::string_view type) {
  for (std::size_t i = 0; i < layout_types.size(); ++i)
    if (layout_types[i] == type) return i;
  return camera_overlay;
}

// The tolerance accepts rounded values: 1.778 still shows 16:9, while 1.5 is near none of them and
// shows 1:1.
std::size_t shown_camera_ratio(double ratio) {
  for (std::size_t i = 0; i < camera_ratios.size(); ++i)
    if (std::abs(camera_ratios[i] - ratio) <= 0.001) return i;
  return square;
}

void camera_layout_section(Editor& e, ui::Ui& ui) {
  static const std::array<std::string, 5> layouts = {"Only screen", "Camera overlay", "Split screen",
                                                     "Fullscreen camera", "Camera cutout"};
  static const std::array<std::string, 5> ratios = {"16:9", "4:3", "1:1", "3:4", "9:16"};
  ui::field_heading(ui, "Default layout");
  config_choice(
      e, ui, shown_layout(e.project().config.default_layout.type), layouts,
      [](project::Config& c, std::size_t i) { c.default_layout.type = std::string(layout_types[i]); });
  // Only a hint: the controls below are still drawn, so the layout can be set without a camera.
  if (!e.session->camera) ui::hint_label(ui, "No camera recorded");
  config_toggle(e, ui, "Hide camera", "", e.project().config.camera.hide,
                [](project::Config& c, bool v) { c.camera.hide = v; });
  config_toggle(e, ui, "Avoid empty area", "Scale the screen so no background shows while zoomed.",
                e.project().config.output.avoid_empty_zoom_area,
                [](project::Config& c, bool v) { c.output.avoid_empty_zoom_area = v; });
  config_slider(e, ui, "Camera rounded corners", e.project().config.styles.camera_border_radius_ratio01, 0,
                0.5, 0.15, "",
                [](project::Config& c, double v) { c.styles.camera_border_radius_ratio01 = v; });

  ui::field_heading(ui, "Camera overlay");
  const project::CameraOverlayLayout& o = e.project().config.default_layout.camera_overlay;
  config_slider(
      e, ui, "Camera position X", o.overlay_camera_position01.x, 0, 1, 1, "",
      [](project::Config& c, double v) { c.default_layout.camera_overlay.overlay_camera_position01.x = v; });
  config_slider(
      e, ui, "Camera position Y",
      e.project().config.default_layout.camera_overlay.overlay_camera_position01.y, 0, 1, 1, "",
      [](project::Config& c, double v) { c.default_layout.camera_overlay.overlay_camera_position01.y = v; });
  config_slider(
      e, ui, "Camera Size", e.project().config.default_layout.camera_overlay.overlay_camera_size_ratio01, 0.1,
      0.75, 0.35, "",
      [](project::Config& c, double v) { c.default_layout.camera_overlay.overlay_camera_size_ratio01 = v; });
  config_slider(
      e, ui, "Size during zoom", e.project().config.default_layout.camera_overlay.overlay_zoomed_camera_scale,
      0.25, 1, 0.8, "",
      [](project::Config& c, double v) { c.default_layout.camera_overlay.overlay_zoomed_camera_scale = v; });

  ui::field_heading(ui, "Camera aspect ratio");
  config_choice(
      e, ui, shown_camera_ratio(e.project().config.default_layout.camera_overlay.overlay_camera_aspect_ratio),
      ratios, [](project::Config& c, std::size_t i) {
        // The ratio is kept both in the overlay layout and in the camera's own settings. Both are
        // written in one go to keep them equal, since the choice above reads only the first.
        c.default_layout.camera_overlay.overlay_camera_aspect_ratio = camera_ratios[i];
        c.camera.aspect_ratio = camera_ratios[i];
      });
}

}  // namespace cw::studio
