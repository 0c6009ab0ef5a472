// The texts and boxes every lane shares: trimmed numbers, ruler steps and
// labels, scaled colours and the lane item box.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "timeline/axis.hpp"
#include "timeline/lanes.hpp"

namespace cw::studio {

// Near-whole values print without decimals, others with up to two: 1.5 becomes "1.50" and then
// "1.5", and 2.004 becomes "2.00" and then "2".
std::string format_trimmed_number(double x) {
  if (std::fabs(x - std::round(x)) < 1e-9) {
    const double r = std::round(x);
    // Casting a double outside the int64 range is undefined, so large values such as 1e19 are held
    // at the limits first.
    std::int64_t whole = 0;
    if (std::isnan(r))
      whole = 0;
    else if (r >= 9223372036854775807.0)
      whole = std::numeric_limits<std::int64_t>::max();
    else if (r <= -9223372036854775808.0)
      whole = std::numeric_limits<std::int64_t>::min();
    else
      whole = static_cast<std::int64_t>(r);
    return fmt::format("{}", whole);
  }
  std::string s = fmt::format("{:.2f}", x);
  // "nan" and "inf" have no point and pass unchanged.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

// Picks the smallest step that spans at least 70 pixels: at 100 pixels per second 0.5 s gives 50
// and 1 s gives 100, so the step is 1. When even 300 s is too narrow, it is 600.
double ruler_step_seconds(float px_per_second) {
  constexpr std::array<double, 12> steps{0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300};
  for (double s : steps)
    if (static_cast<double>(px_per_second) * s >= 70) return s;
  return 600;
}

std::string ruler_label(double t) {
  const double m = std::max(0.0, std::floor(t / 60));
  const double r = t - 60 * m;
  if (std::fabs(t - std::trunc(t)) < 0.000001) return fmt::format("{}:{:02}", m, std::llround(r));
  return fmt::format("{}:{:04.1f}", m, r);
}

// Alpha is scaled along with the colour, so a factor below 1 also makes the result more
// transparent. Adding 0.5 rounds to nearest, and the clamp keeps factors above 1 from overflowing
// the byte.
ui::Color scale_color(ui::Color c, float f) {
  auto ch = [f](std::uint8_t v) {
    const float s = static_cast<float>(v) * f + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(s, 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

LaneItemLook lane_item_look(ui::Color color, bool selected) {
  return {scale_color(color, selected ? 0.42f : 0.26f),
          {selected ? 2.0f : 1.0f, selected ? color : scale_color(color, 0.75f)}};
}

void paint_lane_item(const ui::Painter& painter, const ui::Rect& rect, const LaneItemLook& look) {
  constexpr float kRadius = 8;
  painter.rect_filled(rect, kRadius, look.fill);
  // The outline lies inside the rectangle, so a selected box does not grow.
  const float h = look.outline.width / 2;
  const ui::Rect inner{{rect.min.x + h, rect.min.y + h}, {rect.max.x - h, rect.max.y - h}};
  // The radius shrinks by the same half width, so the stroke's outer edge follows the fill's
  // corners: a width of 2 gives a radius of 7, with the outer edge at 8.
  painter.rect_stroke(inner, kRadius - h, look.outline);
}

void paint_lane_item(const ui::Painter& painter, const ui::Rect& rect, ui::Color color, bool selected) {
  paint_lane_item(painter, rect, lane_item_look(color, selected));
}

}  // namespace cw::studio
