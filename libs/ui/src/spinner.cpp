/*
 * Draws a three-quarter ring that turns once a second by the input clock, requesting a repaint on
 * each call to keep it moving.
 */
#include "cw/ui/spinner.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "cw/ui/palette.hpp"

namespace cw::ui {

Response spinner(Ui& ui, float side) {
  Response r = ui.allocate_exact_size({side, side}, Sense::Hover);
  const double turn = std::fmod(ui.ctx().input_time(), 1.0);
  const float start = static_cast<float>(turn * 2 * std::numbers::pi);
  // Half the 2-point stroke lies outside the radius, leaving half a point to the square's edge.
  const float radius = side / 2 - 1.5f;
  const Vec2 c = r.rect.center();
  std::array<Vec2, 25> arc;
  for (std::size_t i = 0; i < arc.size(); ++i) {
    const float a =
        start + 1.5f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(arc.size() - 1);
    arc[i] = {c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
  }
  ui.painter().polyline(arc, false, {2, active_palette()[Role::accent]});
  ui.ctx().request_repaint();
  return r;
}

}  // namespace cw::ui
