/*
 * Turns rounded rectangles in points into window pixels and calls the setter only when they differ
 * from the region it last accepted. Cards join the bars as square-cornered rectangles,
 * region_pixels converts them together, and the state in WindowShape both decides whether to call
 * and records what was taken.
 */
#include "shell/window_region.hpp"

#include <algorithm>
#include <cmath>

namespace cw::studio {

using ui::Rect;

std::vector<platform::RoundedRect> region_pixels(std::span<const RegionRect> rects, float f) {
  auto sat = [](double v) -> std::int32_t {
    // Casting NaN or an out-of-range double to int32 is undefined, so NaN becomes 0 and the rest
    // is clamped.
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  std::vector<platform::RoundedRect> out;
  for (const auto& r : rects) {
    // Negated comparisons skip a NaN edge along with an empty or inverted rectangle.
    if (!(r.rect.max.x > r.rect.min.x) || !(r.rect.max.y > r.rect.min.y)) continue;
    platform::RoundedRect p;
    // Edges round outward so that partly covered pixels stay inside: at 1.5 pixels per point, 10.3
    // to 20.2 becomes 15 to 31.
    p.left = sat(std::floor(r.rect.min.x * f));
    p.top = sat(std::floor(r.rect.min.y * f));
    p.right = std::max(sat(std::ceil(r.rect.max.x * f)), p.left + 1);
    p.bottom = std::max(sat(std::ceil(r.rect.max.y * f)), p.top + 1);
    p.diameter = sat(std::round(2.0 * r.radius * f));
    out.push_back(p);
  }
  return out;
}

void apply_window_region(WindowShape& shape, const RegionSetter& set_region,
                         std::optional<std::vector<RegionRect>> bars, std::span<const Rect> cards,
                         float pixels_per_point) {
  if (!shape.has_handle()) return;
  const bool wanted = bars.has_value();
  std::vector<platform::RoundedRect> px;
  if (wanted) {
    for (const Rect& a : cards) {
      auto round32 = [](float v) { return std::round(v * 32) / 32; };
      bars->push_back({Rect{{round32(a.min.x), round32(a.min.y)}, {round32(a.max.x), round32(a.max.y)}}, 0});
    }
    px = region_pixels(*bars, pixels_per_point);
  }
  const bool nothing_yet = std::holds_alternative<WindowShape::NothingApplied>(shape.state);
  bool apply = false;
  if (!wanted) {
    // Once the setter accepts an empty list the state is NoRegion, so the plain window is not
    // requested again every frame.
    apply = nothing_yet || std::holds_alternative<WindowShape::Applied>(shape.state);
  } else if (!px.empty()) {
    const auto* applied = std::get_if<WindowShape::Applied>(&shape.state);
    apply = applied == nullptr || *applied != px;
  }
  if (apply && set_region && set_region(shape.window, px)) {
    if (px.empty())
      shape.state = WindowShape::NoRegion{};
    else
      shape.state = px;
  }
}

}  // namespace cw::studio
