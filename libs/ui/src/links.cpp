/*
 * Lays out the text and senses its rectangle before drawing, so pointer and underline follow the
 * same frame's response.
 */
#include "cw/ui/links.hpp"

#include "cw/ui/palette.hpp"

namespace cw::ui {

Response hyperlink(Ui& ui, std::string_view text, float size) {
  const Color color = active_palette()[Role::accent];
  Galley g = ui.ctx().layout(text, size);
  Response r = ui.allocate_exact_size(g.size, Sense::Click);
  if (r.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  Painter paint = ui.painter();
  paint.text(r.rect.min, g, color);
  // Keyboard focus underlines too, so the link stands out without a pointer.
  if (r.hovered || r.has_focus)
    paint.line({r.rect.min.x, r.rect.max.y - 1}, {r.rect.max.x, r.rect.max.y - 1}, Stroke{1, color});
  return r;
}

}  // namespace cw::ui
