// The camera style's colour wheels (a puck on a hue disc for the colour
// offsets, a drag number under it for the master) and the face-following
// toggle shown when there is no face detector. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "cw/project/config.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/camera_panel.hpp"

namespace cw::studio {

// One row of wheels, one cell each (`cell_width` × `cell_height`, 6 points
// apart) with a disc of `wheel_diameter`. `grade` is the caller's copy of
// the grade (the neutral one when none is stored); an edit writes the
// project at once with a quick refresh, and each gesture on a wheel or its
// number is one undo step.
void camera_grade_controls(ui::Ui& ui, std::span<const GradeWheelSpec> wheels,
                           const project::ColorGrade& grade, float cell_width, float cell_height,
                           float wheel_diameter, Editor& e);

// "Follow my face" greyed out with the stored value: never changes (false).
bool follow_face_fallback(ui::Ui& ui, bool value);

// The wheel's geometry, in units of its radius, screen axes (y down).
// The red, green and blue offsets of a puck at `o` (held to the unit disc).
std::array<double, 3> grade_offsets_at(ui::Vec2 o);
// Where the puck of stored offsets sits (on the rim at most).
ui::Vec2 grade_puck_at(double red, double green, double blue);
// The colour of rim vertex `i` of the hue disc's 48 segments.
ui::Color grade_rim_color(std::size_t i, bool dark);

}  // namespace cw::studio
