/*
 * Draws the shared push buttons in the active palette's colours, by two routes. The primary and
 * secondary buttons describe a look and leave sizing, sensing and painting to Ui::button. The
 * others reserve a rectangle through `painted` and then draw by hand, because their colours depend
 * on the hover state in the response. They draw the background before icon and label, which would
 * otherwise be covered. Nothing is kept between calls.
 */
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

// Reserves `size` with the click sense; the hand cursor while hovered.
Response painted(Ui& ui, Vec2 size) {
  Response r = ui.allocate_exact_size(size, Sense::Click);
  if (r.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  return r;
}

Rect icon_box(Vec2 c, float side) {
  return Rect::from_center_size(c, {side, side});
}

}  // namespace

Response primary_button(Ui& ui, std::string_view label) {
  const Palette p = active_palette();
  // The fill is chosen before the response exists, so it follows the enabled state and not the
  // hover.
  return ui.button({.text = label,
                    .text_size = 14,
                    .text_color = kWhite,
                    .fill = ui.is_enabled() ? p[Role::accent] : p[Role::surface_hover],
                    .outline = {},
                    .min_size = {0, 32},
                    .rounding = 4});
}

Response secondary_button(Ui& ui, std::string_view label) {
  const Palette p = active_palette();
  Response r = ui.button({.text = label,
                          .text_size = 14,
                          .text_color = p[Role::text],
                          .fill = p[Role::surface_hover],
                          .outline = {1, ui.is_enabled() ? p[Role::text_faint] : p[Role::border]},
                          .min_size = {0, 32},
                          .rounding = 4});
  if (r.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  return r;
}

Response accent_pill_button(Ui& ui, std::string_view label) {
  const Palette p = active_palette();
  Galley g = ui.ctx().layout(label, 12);
  // The 32 extra points hold the icon and the margins: the icon spans 8 to 19, the label starts at
  // 24 and 8 points stay free after it. A label 60 wide makes a button 92 wide. Change the offsets
  // below together with this number.
  Response r = painted(ui, {g.size.x + 32, 22});
  Painter painter = ui.painter();
  painter.rect_filled(r.rect, 4, r.hovered ? p[Role::accent_hover] : p[Role::accent]);
  const float cy = r.rect.center().y;
  paint_icon(painter, icon_box({r.rect.min.x + 13.5f, cy}, 11), Icon::Sparkle, kWhite);
  painter.text({r.rect.min.x + 24, cy - g.size.y / 2}, g, kWhite);
  return r;
}

Response icon_button(Ui& ui, Icon icon, float icon_side, std::string_view hover_text, Color hover_color) {
  const Palette p = active_palette();
  // Leaves 6 points beside the icon and 4 above and below, so an icon side of 14 takes 26 × 22.
  Response r = painted(ui, {icon_side + 12, icon_side + 8});
  Painter painter = ui.painter();
  if (r.hovered) painter.rect_filled(r.rect, 7, p[Role::surface]);
  paint_icon(painter, icon_box(r.rect.center(), icon_side), icon,
             r.hovered ? hover_color : p[Role::text_muted]);
  ui.hover_text(r, hover_text);
  return r;
}

Response toolbar_icon_button(Ui& ui, Icon icon, std::string_view hover_text) {
  const Palette p = active_palette();
  Response r = painted(ui, {32, 32});
  Painter painter = ui.painter();
  if (r.hovered) painter.rect_filled(r.rect, 8, p[Role::surface]);
  paint_icon(painter, icon_box(r.rect.center(), 15), icon, p[Role::text]);
  ui.hover_text(r, hover_text);
  return r;
}

Response toolbar_button(Ui& ui, Icon icon, std::string_view label, bool menu_mark) {
  const Palette p = active_palette();
  Galley g = ui.ctx().layout(label, 14);
  // The label starts at 34, so 46 leaves 12 points after it. The menu mark adds 18: a label 50
  // wide gives 96, or 114 with the mark, whose box then starts 11 points after the label.
  Response r = painted(ui, {g.size.x + 46 + (menu_mark ? 18.0f : 0.0f), 32});
  Painter painter = ui.painter();
  if (r.hovered) painter.rect_filled(r.rect, 8, p[Role::surface]);
  const float cy = r.rect.center().y;
  paint_icon(painter, icon_box({r.rect.min.x + 19, cy}, 15), icon, p[Role::text]);
  painter.text({r.rect.min.x + 34, cy - g.size.y / 2}, g, p[Role::text]);
  if (menu_mark)
    paint_icon(painter, icon_box({r.rect.max.x - 14, cy}, 10), Icon::ChevronDown, p[Role::text_muted]);
  return r;
}

Response tool_toggle_button(Ui& ui, Icon icon, bool active, std::string_view hover_text) {
  const Palette p = active_palette();
  Response r = painted(ui, {40, 40});
  Painter painter = ui.painter();
  // Active wins over hover, so pointing at the active tool changes neither its fill nor its icon
  // colour.
  if (active)
    painter.rect_filled(r.rect, 9, p[Role::surface_hover]);
  else if (r.hovered)
    painter.rect_filled(r.rect, 9, p[Role::surface]);
  const Color c = active ? p[Role::accent_hover] : r.hovered ? p[Role::text] : p[Role::text_muted];
  paint_icon(painter, icon_box(r.rect.center(), 18), icon, c);
  // In the 40-point square the dot is centred at (34, 7), clear of the icon's box, which spans 11
  // to 29.
  if (active) painter.circle_filled({r.rect.max.x - 6, r.rect.min.y + 7}, 2.5f, p[Role::accent_hover]);
  ui.hover_text(r, hover_text);
  return r;
}

Response round_icon_button(Ui& ui, Icon icon, bool highlighted, std::string_view hover_text) {
  const Palette p = active_palette();
  Response r = painted(ui, {30, 30});
  Painter painter = ui.painter();
  // A highlighted button shows hover by its fill and keeps its icon colour; a plain one keeps its
  // fill and brightens the icon instead.
  const Color fill =
      highlighted ? (r.hovered ? p[Role::accent_hover] : p[Role::accent]) : p[Role::surface_hover];
  painter.rect_filled(r.rect, 4, fill);
  const Color c = highlighted ? p[Role::on_accent] : r.hovered ? p[Role::text] : p[Role::text_muted];
  paint_icon(painter, icon_box(r.rect.center(), icon == Icon::Stop ? 18.0f : 14.0f), icon, c);
  ui.hover_text(r, hover_text);
  return r;
}

}  // namespace cw::ui
