// The pixel size SVG artwork is drawn at, shared by the drawing module and
// the program.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace cw::studio {

// The scale of a document of w × h user units: its longer side at least
// `target` (never scaled down to it) and at most 4096.
inline double svg_scale(double w, double h, double target) {
  const double m = std::max(w, h);
  return std::min(4096 / m, std::max(target / m, 1.0));
}

inline std::pair<std::uint32_t, std::uint32_t> svg_pixel_size(double w, double h, double target) {
  const double scale = svg_scale(w, h, target);
  auto side = [&](double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v * scale))); };
  return {side(w), side(h)};
}

}  // namespace cw::studio
