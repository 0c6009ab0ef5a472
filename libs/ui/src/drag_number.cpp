/*
 * Draws a number in a box and lets a horizontal drag change it. The value is first brought into
 * range, then the pointer is sensed, and the new value is worked out from the start value that the
 * context's memory keeps for the drag. Painting comes last, so the text shows this frame's value.
 */
#include "cw/ui/drag_number.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "toolkit.hpp"

namespace cw::ui {

namespace {

// The number being dragged and its value when the drag began: one drag
// at a time, since the pointer makes only one.
struct NumberDrag {
  Id id = 0;
  double start = 0;
};
constexpr std::string_view kDragKey = "ui.drag_number";

}  // namespace

DragNumberResponse drag_number(Ui& ui, double& value, const DragNumberLook& look) {
  const Id id = ui.next_auto_id();
  const Rect rect = ui.next_rect(look.size);
  ui.advance(rect);
  // NaN is replaced before the clamp, since std::clamp would hand it back unchanged. Neither
  // correction sets changed.
  if (std::isnan(value)) value = look.min;
  value = std::clamp(value, look.min, look.max);

  const PointerResponse p = sense_pointer(ui, rect, id);
  Context& ctx = ui.ctx();
  DragNumberResponse out;
  Response& r = out.response;
  r.id = id;
  r.rect = rect;
  r.enabled = ui.is_enabled();
  r.hovered = p.hovered;
  r.drag_started = p.drag_started;
  r.dragged = p.dragged;
  r.drag_stopped = p.drag_stopped;
  r.has_focus = p.dragged;
  out.double_clicked = p.double_clicked;

  if (p.drag_started) ctx.memory_put<NumberDrag>(kDragKey, {id, value});
  const NumberDrag* drag = ctx.memory_get<NumberDrag>(kDragKey);
  if (p.dragged && drag != nullptr && drag->id == id && p.press_pos && p.pointer) {
    // Measured from the press rather than the last frame, so steps do not pile up rounding: start
    // 10, speed 0.5 and 30 to the right give 25, whatever the value was in between.
    const double next = std::clamp(
        drag->start + static_cast<double>(p.pointer->x - p.press_pos->x) * look.speed, look.min, look.max);
    if (next != value) {
      value = next;
      r.changed = true;
    }
  }
  if (p.drag_stopped && drag != nullptr && drag->id == id) ctx.memory_erase(kDragKey);
  if (p.hovered || p.dragged) ctx.set_cursor(CursorIcon::ResizeHorizontal);

  const Palette pal = active_palette();
  const float fade = r.enabled ? 1.0f : GImGui->Style.DisabledAlpha;
  Painter painter = ui.painter();
  painter.rect_filled(rect, 3,
                      faded(p.hovered || p.dragged ? pal[Role::surface_hover] : pal[Role::bg], fade));
  // fmt rejects a negative precision, so decimals below zero count as zero.
  const Galley g = ctx.layout(fmt::format("{:.{}f}", value, std::max(look.decimals, 0)), look.text_size);
  painter.text(rect.center() - g.size * 0.5f, g, faded(pal[Role::text], fade));
  return out;
}

}  // namespace cw::ui
