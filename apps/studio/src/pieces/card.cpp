#include "pieces/card.hpp"

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Role;
using ui::Vec2;

Rect card(ui::Ui& root, float content_height, ui::AddFn add) {
  const auto p = ui::active_palette();
  const Rect screen = root.clip_rect();
  const Vec2 size{400 + 44, content_height + 40};
  const Rect r = Rect::from_center_size(screen.center(), size);
  root.painter().rect_filled(r, 10, p[Role::bg]);
  root.painter().rect_stroke(r, 10, ui::Stroke{1, p[Role::border]});
  root.child(Rect{{r.min.x + 22, r.min.y + 20}, {r.max.x - 22, r.max.y - 20}}, ui::Layout::top_down(), add);
  return r;
}

void card_badge(ui::Ui& row, ui::Icon icon, ui::Color color) {
  const auto p = ui::active_palette();
  const Rect badge = row.allocate_exact_size({40, 40}, ui::Sense::Hover).rect;
  row.painter().rect_filled(badge, 7, p[Role::surface]);
  ui::paint_icon(row.painter(), Rect::from_center_size(badge.center(), {18, 18}), icon, color);
}

}  // namespace cw::studio
