/*
 * Draws the camera's style controls: mirror, sharpen and grain, then face tracking, looks and
 * colour grading. Values are read from the project and written back as edits. Two settings are
 * stored by absence when neutral: a framing zoom of 1 and a default colour grade are removed
 * rather than saved, so readers must treat a missing value as neutral. Grade sliders write through
 * write_grade, which keeps that rule for them.
 */
#include "sidebar/camera_panel.hpp"

#include <algorithm>
#include <cmath>

#include "cw/session/assets.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/asset_import.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/grade_wheels.hpp"
#include "sidebar/panel_edits.hpp"

namespace cw::studio {

namespace {

using project::ColorGrade;
using project::Project;

void face_tracking(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Face tracking");
  if (!e.session->face_tracker.detector) {
    // Cannot be switched here: the stored value shows greyed and stays.
    const bool stored = e.project().config.camera.enable_face_tracking;
    // The row is drawn in its own scope to learn its rectangle, and a hover-only area over that
    // rectangle then carries the explanation.
    const ui::Rect region =
        ui.scope(ui::Layout::top_down(), [&](ui::Ui& row) { (void)follow_face_fallback(row, stored); });
    ui.hover_text(ui.interact(region, ui.make_id("face-tracking-unavailable"), ui::Sense::Hover),
                  "Not available yet \u00b7 on the product roadmap");
    return;
  }
  bool follow = e.project().config.camera.enable_face_tracking;
  if (ui::toggle_row(ui, "Follow my face",
                     "Keep your face centred in the camera. Detected on this computer, nothing leaves it.",
                     follow))
    e.apply(edits::commit(e.doc, [&](Project& p) { p.config.camera.enable_face_tracking = follow; }),
            frame_time(ui));
  // Tests the toggle's value after this frame's click, so the framing slider shows as soon as
  // tracking is switched on.
  if (!follow) return;
  const std::optional<double> stored = e.project().config.camera.cw_face_tracking_zoom;
  // A missing, non-finite or non-positive zoom is shown as 1; the stored value itself changes only
  // when the slider writes.
  const double zoom = stored && std::isfinite(*stored) && *stored > 0 ? *stored : 1;
  slider_setting(e, ui, "Framing", zoom, 0.5, 2, 1, "\u00d7", 1, [](Project& p, double v) {
    auto& z = p.config.camera.cw_face_tracking_zoom;
    // Neutral framing is stored as no value. The small tolerance lets a slider result that is off
    // by rounding still count as 1.
    if (std::abs(v - 1) <= 1e-9) {
      z.reset();
    } else {
      z = v;
    }
  });
  ui::hint_label(
      ui,
      "Lower is a wider shot, higher is closer. The window glides after you and holds still for small "
      "movements.");
}

// Offers the library's looks as chips, with "None" in front, so chip numbers run one ahead of the
// names: chip 2 stands for names[1]. Choosing chip 0 clears the stored look.
void looks(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Look");
  const std::optional<std::string> lut = e.project().config.camera.lut;
  const std::vector<std::string> names = offered_looks(session::list_luts(e.session->asset_roots), lut);
  std::vector<std::string> chips{"None"};
  std::size_t selected = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    chips.push_back(look_chip_label(names[i]));
    if (lut && names[i] == *lut) selected = i + 1;
  }
  if (auto chosen = ui::choice_chips(ui, selected, chips))
    e.apply(edits::commit(e.doc,
                          [&](Project& p) {
                            p.config.camera.lut =
                                *chosen == 0 ? std::nullopt : std::optional(names[*chosen - 1]);
                          }),
            frame_time(ui));
  if (ui::secondary_button(ui, "Import .cube\u2026").clicked) {
    static const std::array<std::string, 2> extensions{"cube", "CUBE"};
    choose_and_import_asset(
        e, "3D LUT", extensions, std::nullopt, [](Editor& ed, const std::string& name, EditorTime now) {
          ed.apply(edits::commit(ed.doc, [&](Project& p) { p.config.camera.lut = name; }), now);
        });
  }
  ui::hint_label(ui, "3D LUTs in DaVinci Resolve's .cube format; the file is copied into the project.");
  // Tests the look read at the start, so the intensity slider appears one frame after a first look
  // is chosen.
  if (lut)
    slider_setting(e, ui, "Look intensity", e.project().config.camera.lut_intensity, 0, 1, 1, "", 1,
                   [](Project& p, double v) { p.config.camera.lut_intensity = v; });
}

// One adjustment row; the member pointer tells the shared loop which grade field to read and
// write.
struct GradeSlider {
  std::string_view label;
  double ColorGrade::*field;
  double min, max, reset;
};

void color_grade(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Color Wheels");
  ui::hint_label(ui, "DaVinci Resolve primaries: the puck shifts colour, the number under it is the master.");
  ui.add_space(6);
  const GradeCellSize size = grade_cell_size(ui.available_size().x);
  const std::array<GradeWheelSpec, 4> specs = grade_wheel_specs();
  camera_grade_controls(ui, specs, project::CameraConfig::color_grade(e.project().config.camera), size.cell,
                        size.cell + 34, size.wheel, e);
  ui.add_space(4);
  ui::field_heading(ui, "Adjustments");
  static constexpr std::array<GradeSlider, 9> sliders{{
      {"Temperature", &ColorGrade::temperature, -100, 100, 0},
      {"Tint", &ColorGrade::tint, -100, 100, 0},
      {"Contrast", &ColorGrade::contrast, 0, 2, 1},
      {"Pivot", &ColorGrade::pivot, 0, 1, 0.435},
      {"Color Boost", &ColorGrade::color_boost, -100, 100, 0},
      {"Shadows", &ColorGrade::shadows, -100, 100, 0},
      {"Highlights", &ColorGrade::highlights, -100, 100, 0},
      {"Saturation", &ColorGrade::saturation, 0, 100, 50},
      {"Hue", &ColorGrade::hue, 0, 100, 50},
  }};
  for (const GradeSlider& s : sliders) {
    // Read afresh: an earlier row's change this frame shows in the later ones.
    const double value = project::CameraConfig::color_grade(e.project().config.camera).*s.field;
    slider_setting(e, ui, s.label, value, s.min, s.max, s.reset, "", 1, [&](Project& p, double v) {
      write_grade(p.config.camera, [&](ColorGrade& g) { g.*s.field = v; });
    });
  }
  ui.add_space(6);
  const auto& stored = e.project().config.camera.cw_color_grade;
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& row) {
    // Disabled when there is nothing to undo, which covers both a missing grade and a stored one
    // that equals the default.
    row.set_enabled(stored && !ColorGrade::is_default(*stored));
    if (ui::secondary_button(row, "Reset grade").clicked)
      e.apply(edits::commit(e.doc, [](Project& p) { p.config.camera.cw_color_grade.reset(); }),
              frame_time(row));
  });
}

}  // namespace

// Shortens the label only; the project keeps the full file name. The match minds case, so
// "Film.cube" becomes "Film" but "Film.CUBE" stays whole.
std::string look_chip_label(std::string_view name) {
  if (name.ends_with(".cube")) name.remove_suffix(5);
  return std::string(name);
}

// Adds the project's own look when the library lacks it, so its chip can still be shown as
// selected instead of "None".
std::vector<std::string> offered_looks(std::vector<std::string> library,
                                       const std::optional<std::string>& stored) {
  if (stored && std::ranges::find(library, *stored) == library.end()) library.push_back(*stored);
  return library;
}

// Fills in a default grade if none is stored, applies the change, then removes the grade if it is
// back to default. Moving Contrast from 1 to 1.2 stores a grade; moving it back to 1 with the rest
// untouched removes it. It alters the given camera directly, so call it from inside an edit.
void write_grade(project::CameraConfig& camera, const std::function<void(ColorGrade&)>& change) {
  if (!camera.cw_color_grade) camera.cw_color_grade = ColorGrade{};
  change(*camera.cw_color_grade);
  if (ColorGrade::is_default(*camera.cw_color_grade)) camera.cw_color_grade.reset();
}

std::array<GradeWheelSpec, 4> grade_wheel_specs() {
  return {{
      {"Lift", -1, 1, 0, 0.0025, &ColorGrade::lift},
      {"Gamma", -1, 1, 0, 0.0025, &ColorGrade::gamma},
      {"Gain", 0, 4, 1, 0.0025, &ColorGrade::gain},
      {"Offset", -25, 75, 25, 0.05, &ColorGrade::offset},
  }};
}

// Splits the width among four cells and limits each to 56 to 112. A width of 418 gives cells of
// 100 with wheels of 72, the cap; 258 gives 60 and 42. Under 242 the cells stop shrinking, so four
// no longer fit in the width.
GradeCellSize grade_cell_size(float available_width) {
  const float d = std::clamp((available_width - 18) / 4, 56.0f, 112.0f);
  return {d, std::min(d - 18, 72.0f)};
}

void camera_panel(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Camera Style");
  // A missing camera adds this hint but does not hide the controls, so the style can be set
  // regardless.
  if (e.session->sources.camera_paths.empty()) ui::hint_label(ui, "No camera recorded");
  bool mirror = e.project().config.camera.mirror;
  if (ui::toggle_row(ui, "Mirror horizontally", "", mirror))
    e.apply(edits::commit(e.doc, [&](Project& p) { p.config.camera.mirror = mirror; }), frame_time(ui));
  slider_setting(e, ui, "Sharpen", e.project().config.camera.sharpen01, 0, 1, 0, "", 1,
                 [](Project& p, double v) { p.config.camera.sharpen01 = v; });
  slider_setting(e, ui, "Grain", e.project().config.camera.grain, 0, 1, 0, "", 1,
                 [](Project& p, double v) { p.config.camera.grain = v; });
  face_tracking(e, ui);
  looks(e, ui);
  color_grade(e, ui);
}

}  // namespace cw::studio
