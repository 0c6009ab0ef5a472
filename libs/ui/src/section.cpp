/*
 * Draws a thin dividing line, and a titled header that shows or hides a body when clicked. The
 * open state is kept in the context's memory between frames. The header looks it up, applies this
 * frame's click, paints itself and runs the body only while open.
 */
#include "cw/ui/section.hpp"

#include <fmt/format.h>

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"

namespace cw::ui {

void separator(Ui& ui) {
  ui.add_space(6);
  Response r = ui.allocate_exact_size({ui.available_size().x, 1}, Sense::Hover);
  ui.painter().line({r.rect.min.x, r.rect.center().y}, {r.rect.max.x, r.rect.center().y},
                    {1, active_palette()[Role::border]});
  ui.add_space(6);
}

bool collapsible_section(Ui& ui, std::string_view title, AddFn body, bool open_at_first) {
  const Palette p = active_palette();
  Context& ctx = ui.ctx();
  const Id id = ui.make_id(title);
  const std::string key = fmt::format("collapsible\x1f{}", id);
  bool* open = ctx.memory_get<bool>(key);
  // open_at_first counts only until a state is stored.
  if (open == nullptr) open = &ctx.memory_put<bool>(key, open_at_first);
  Galley g = ctx.layout(title, 14);
  const Rect slot = ui.next_rect({ui.available_size().x, 28});
  Response r = ui.interact(slot, id, Sense::Click);
  ui.advance(slot);
  // Flipped in the kept state before painting, so chevron, body and return value agree in the
  // frame of the click.
  if (r.clicked) *open = !*open;
  if (r.hovered) ctx.set_cursor(CursorIcon::PointingHand);
  Painter painter = ui.painter();
  if (r.hovered) painter.rect_filled(slot, 4, p[Role::surface]);
  const float cy = slot.center().y;
  // The chevron points down while open and right while closed.
  const Rect mark = Rect::from_center_size({slot.min.x + 10, cy}, {10, 10});
  if (*open) {
    paint_icon(painter, mark, Icon::ChevronDown, p[Role::text_muted]);
  } else {
    const Vec2 tri[3] = {{mark.min.x + 2, mark.min.y}, {mark.max.x - 1, cy}, {mark.min.x + 2, mark.max.y}};
    painter.convex_filled(tri, p[Role::text_muted]);
  }
  // Centred in the row: a text 16 high starts 6 below the top of the 28 high slot.
  painter.text({slot.min.x + 22, cy - g.size.y / 2}, g, p[Role::text]);
  if (!*open) return false;
  ui.add_space(2);
  ui.scope(Layout::top_down(), body);
  return true;
}

}  // namespace cw::ui
