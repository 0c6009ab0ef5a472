/*
 * Toggles a popup below a clicked anchor and draws it for as long as it is open.
 */
#include "cw/ui/drop_down.hpp"

#include "cw/ui/palette.hpp"

namespace cw::ui {

PopupFrame drop_down_frame() {
  const Palette p = active_palette();
  return PopupFrame{p[Role::panel], Stroke{1, p[Role::border]}, 8, 8, 4};
}

bool drop_down(Ui& ui, std::string_view name, const Response& anchor, AddFn add) {
  return drop_down(ui, name, anchor, drop_down_frame(), add);
}

bool drop_down(Ui& ui, std::string_view name, const Response& anchor, const PopupFrame& frame, AddFn add) {
  // The press behind this click may already have closed the popup; without this check the click
  // would open it again.
  if (anchor.clicked && !take_popup_closed_by_press(ui, name)) {
    if (is_popup_open(ui, name)) {
      close_popup(ui, name);
    } else {
      open_popup_at(ui, name, {anchor.rect.min.x, anchor.rect.max.y + frame.gap}, anchor.rect);
    }
  }
  if (!is_popup_open(ui, name)) return false;
  return popup_at(ui, name, frame, add);
}

}  // namespace cw::ui
