// The camera panel's pieces (see cw/studio/panels.hpp for the panel). UI
// thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/config.hpp"

namespace cw::studio {

// A look's chip text: the name without a trailing ".cube" (small letters only).
std::string look_chip_label(std::string_view name);
// The looks offered: the library's, then a stored one it lacks.
std::vector<std::string> offered_looks(std::vector<std::string> library,
                                       const std::optional<std::string>& stored);

// The grade rule: a neutral grade is stored first when there is none, the
// change is written, and a grade that is then neutral is removed.
void write_grade(project::CameraConfig& camera, const std::function<void(project::ColorGrade&)>& change);

// One colour wheel of the grade: its title, its master's range, neutral
// value and step per point of dragging, and the four numbers it edits.
struct GradeWheelSpec {
  std::string_view label;
  double min = 0;
  double max = 0;
  double neutral = 0;
  double step = 0;
  std::array<double, 4> project::ColorGrade::*field = nullptr;

  [[nodiscard]] std::array<double, 4> read(const project::ColorGrade& g) const { return g.*field; }
  [[nodiscard]] std::array<double, 4>& write(project::ColorGrade& g) const { return g.*field; }
};
// Lift, Gamma, Gain, Offset.
std::array<GradeWheelSpec, 4> grade_wheel_specs();

// The wheels' cell width d (its height is d + 34) and wheel side w for the
// available width.
struct GradeCellSize {
  float cell = 0;
  float wheel = 0;
};
GradeCellSize grade_cell_size(float available_width);

}  // namespace cw::studio
