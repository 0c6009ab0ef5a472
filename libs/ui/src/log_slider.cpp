/*
 * Draws a slider whose rail is logarithmic, so equal pointer steps multiply the value by equal
 * factors. log_slider turns the pointer position into a value with log_slider_value, then places
 * the handle with its inverse, log_slider_fraction. Both divide by min, so min must be above zero
 * and not above max.
 */
#include "cw/ui/log_slider.hpp"

#include <algorithm>
#include <cmath>

#include "cw/ui/pointer.hpp"
#include "toolkit.hpp"

namespace cw::ui {

float log_slider_value(float min, float max, float t) {
  // With min 1 and max 100, t 0.5 gives 1 * 100^0.5 = 10.
  const double v =
      min * std::pow(static_cast<double>(max) / min, std::clamp(static_cast<double>(t), 0.0, 1.0));
  // The ends give the ends exactly, not a rounding away from them.
  return t <= 0 ? min : t >= 1 ? max : std::clamp(static_cast<float>(v), min, max);
}

float log_slider_fraction(float min, float max, float value) {
  // Written as a negation so that NaN also lands at 0.
  if (!(value > min)) return 0;
  if (value >= max) return 1;
  return static_cast<float>(std::log(static_cast<double>(value) / min) /
                            std::log(static_cast<double>(max) / min));
}

Response log_slider(Ui& ui, float& value, float min, float max, float width) {
  const Style& st = ui.style();
  Response r = ui.allocate_exact_size({width, st.interact_size.y}, Sense::Hover);
  const float before = value;
  // std::clamp would let NaN through. before keeps the NaN, so changed comes out true below.
  if (std::isnan(value)) value = min;
  value = std::clamp(value, min, max);
  // The handle's centre travels between these, so it stays on the rail.
  const float handle = st.interact_size.y * 0.3f;
  const float left = r.rect.min.x + handle;
  // At least one unit of rail keeps the divisions below from hitting zero in a narrow slider.
  const float right = std::max(r.rect.max.x - handle, left + 1);
  const PointerResponse p = sense_pointer(ui, r.rect, r.id);
  if ((p.clicked || p.dragged) && p.pointer) {
    value = log_slider_value(min, max, (p.pointer->x - left) / (right - left));
  } else if (p.drag_started && p.press_pos) {
    value = log_slider_value(min, max, (p.press_pos->x - left) / (right - left));
  }
  r.hovered = p.hovered;
  r.has_focus = p.dragged;
  // Also true when the incoming value was merely clamped into range.
  r.changed = value != before;

  const float x = left + log_slider_fraction(min, max, value) * (right - left);
  const float cy = r.rect.center().y;
  const float rail_h = st.slider_rail_height;
  const float fade = ui.is_enabled() ? 1.0f : 0.5f;
  Painter paint = ui.painter();
  paint.rect_filled({{left, cy - rail_h / 2}, {right, cy + rail_h / 2}}, rail_h / 2,
                    faded(st.slider_rail, fade));
  paint.rect_filled({{left, cy - rail_h / 2}, {x, cy + rail_h / 2}}, rail_h / 2,
                    faded(st.selection_fill, fade));
  const bool hot = p.hovered || p.dragged;
  paint.circle_filled({x, cy}, handle, faded(hot ? st.hovered_fill : st.inactive_fill, fade));
  paint.circle_stroke({x, cy}, handle, {1, faded(st.inactive_fg, fade)});
  return r;
}

}  // namespace cw::ui
