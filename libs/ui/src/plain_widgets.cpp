/*
 * Small widgets built from the Ui's own parts. The two buttons fetch the active palette at each
 * call, so a palette change shows the next time they are drawn; clickable_text gets its colour
 * from the caller, and checkbox hands over to wrapping_checkbox.
 */
#include "cw/ui/plain_widgets.hpp"

#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {

Response standard_button(Ui& ui, std::string_view label, bool enabled) {
  const Palette p = active_palette();
  Response r;
  ui.scope(Layout::left_to_right(), [&](Ui& b) {
    // Set on the scope's Ui rather than on the caller's.
    b.set_enabled(enabled);
    r = b.button({.text = label,
                  .text_size = 14,
                  .text_color = p[Role::text],
                  .fill = p[Role::surface],
                  .outline = {1, p[Role::border]},
                  .rounding = 4});
  });
  return r;
}

// A selected button has a frame and full text colour, an unselected one muted text and no frame.
Response selectable_button(Ui& ui, bool selected, std::string_view label) {
  const Palette p = active_palette();
  return ui.button({.text = label,
                    .text_size = 14,
                    .text_color = selected ? p[Role::text] : p[Role::text_muted],
                    .fill = p[Role::surface_hover],
                    .rounding = 4,
                    .frame = selected});
}

Response clickable_text(Ui& ui, std::string_view text, float size, Color color, std::string_view hover_text) {
  Galley gal = ui.ctx().layout(text, size);
  // The text is laid out first because the clickable area is exactly its size.
  const Response r = ui.allocate_exact_size(gal.size, Sense::Click);
  ui.painter().text(r.rect.min, gal, color);
  if (r.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  if (!hover_text.empty()) ui.hover_text(r, hover_text);
  return r;
}

Response checkbox(Ui& ui, bool& value, std::string_view label) {
  return wrapping_checkbox(ui, value, {.text = label}, static_cast<std::uint8_t>(CheckboxMode::OneLine));
}

}  // namespace cw::ui
