/*
 * Two checkable rows that size themselves from their laid-out label, reserve a clickable rectangle
 * and paint into it. menu_check_item only shows the state it is given, so its caller acts on the
 * returned click, while wrapping_checkbox flips the caller's value itself and reports the change.
 */
#include <algorithm>

#include "cw/ui/widgets.hpp"

namespace cw::ui {

Response menu_check_item(Ui& ui, bool checked, std::string_view label) {
  const Palette p = active_palette();
  const bool enabled = ui.is_enabled();
  Galley g = ui.ctx().layout(label, 14);
  // The 44 is 30 before the text, where the tick sits, and 14 after it.
  Response r = ui.allocate_exact_size({g.size.x + 44, 24}, Sense::Click);
  Painter painter = ui.painter();
  if (enabled && r.hovered) {
    ui.ctx().set_cursor(CursorIcon::PointingHand);
    painter.rect_filled(r.rect, 2, p[Role::surface]);
  }
  const float cy = r.rect.center().y;
  if (checked)
    paint_icon(painter, Rect::from_center_size({r.rect.min.x + 15, cy}, {12, 12}), Icon::Check,
               enabled ? p[Role::accent] : p[Role::text_faint]);
  if (!label.empty())
    painter.text({r.rect.min.x + 30, cy - g.size.y / 2}, g, enabled ? p[Role::text] : p[Role::text_faint]);
  return r;
}

Response wrapping_checkbox(Ui& ui, bool& value, const StyledText& label, std::uint8_t mode) {
  const Palette p = active_palette();
  const bool enabled = ui.is_enabled();
  // The box and its gap take 24; the floor of 1 keeps the wrap width positive in a narrow parent.
  const float wrap_width = std::max(ui.available_size().x - 24, 1.0f);
  Galley g = ui.ctx().layout(
      label.text, label.size, FontKind::Proportional, wrap_width,
      mode == static_cast<std::uint8_t>(CheckboxMode::OneLine) ? Wrap::OneRowElided : Wrap::Words);
  const float label_h = label.text.empty() ? 0 : g.size.y;
  Response r = ui.allocate_exact_size(
      {(label.text.empty() ? 0 : g.size.x) + 24, std::max(label_h, 16.0f) + 4}, Sense::Click);
  // Flipped before painting, so the box shows the new state in the same frame.
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  Painter painter = ui.painter();
  const bool hot = r.hovered && enabled;
  // Keeps the box beside the top of a wrapped label: a height of 60 is capped to 20, so the centre
  // sits 2 + 10 = 12 down.
  const Vec2 c{r.rect.min.x + 8, r.rect.min.y + 2 + std::min(label_h, 20.0f) / 2};
  // A rounded box with a tick, so it does not read as a choice of one.
  if (value) {
    painter.rect_filled(Rect::from_center_size(c, {16, 16}), 4,
                        hot ? p[Role::accent_hover] : p[Role::accent]);
    paint_icon(painter, Rect::from_center_size(c, {12, 12}), Icon::Check, p[Role::on_accent]);
  } else {
    painter.rect_stroke(Rect::from_center_size(c, {14.5f, 14.5f}), 3.25f,
                        {1.5f, hot ? p[Role::text_muted] : p[Role::text_faint]});
  }
  if (!label.text.empty())
    painter.text({r.rect.min.x + 24, r.rect.min.y + 2}, g, label.color.value_or(p[Role::text]));
  if (r.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  return r;
}

}  // namespace cw::ui
