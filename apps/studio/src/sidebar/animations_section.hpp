// The animations section: the cursor and screen springs (presets and
// sliders), the motion blur and the automatic zooms' switches. UI thread only.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "cw/project/geometry.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

struct SpringPreset {
  std::string_view label;
  double stiffness, damping, mass;
  [[nodiscard]] project::Spring spring() const {
    return {stiffness, damping, mass, true, project::Spring::default_precision};
  }
};

// The first preset whose stiffness and damping lie within 1e-6 of `s`'s.
std::optional<std::size_t> matching_spring_preset(std::span<const SpringPreset> presets,
                                                  const project::Spring& s);

void animations_section(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
