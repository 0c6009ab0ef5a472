#include "pieces/card.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Role;
using ui::Vec2;

namespace {

constexpr float kCardWidth = 400 + 44;
constexpr Vec2 kMargin{22, 20};
// Where a card whose content has not been measured yet is drawn: out of sight.
constexpr float kAway = -100000;

}  // namespace

Rect card(ui::Ui& root, ui::AddFn add) {
  const auto p = ui::active_palette();
  ui::Context& ctx = root.ctx();
  const Rect screen = root.clip_rect();
  // The content's height as the last frame laid it out centres the card;
  // the frame is painted around this frame's content, whatever it holds.
  const std::string key = fmt::format("card-content-height/{}", root.id());
  const float* known = ctx.memory_get<float>(key);
  Rect r = known ? Rect::from_center_size(screen.center(), {kCardWidth, *known + 2 * kMargin.y})
                 : Rect::from_min_size({kAway, kAway}, {kCardWidth, 2 * kMargin.y});
  const float top = r.min.y + kMargin.y;
  float height = 0;
  root.paint_under(
      [&] {
        // Open below: nothing the content holds is cut at the card's edge.
        const Rect room{{r.min.x + kMargin.x, top},
                        {r.max.x - kMargin.x, std::max(screen.max.y, top) + 1e5f}};
        root.child(room, ui::Layout::top_down(), [&](ui::Ui& ui) {
          add(ui);
          height = std::max(ui.min_rect().max.y, ui.cursor().y - ui.style().item_spacing.y) - top;
          height = std::max(height, 0.0f);
        });
      },
      [&] {
        r.max.y = r.min.y + height + 2 * kMargin.y;
        root.painter().rect_filled(r, 10, p[Role::bg]);
        root.painter().rect_stroke(r, 10, ui::Stroke{1, p[Role::border]});
      });
  if (!known || *known != height) {
    ctx.memory_put<float>(key, height);
    ctx.request_repaint();
  }
  return r;
}

void card_badge(ui::Ui& row, ui::Icon icon, ui::Color color) {
  const auto p = ui::active_palette();
  const Rect badge = row.allocate_exact_size({40, 40}, ui::Sense::Hover).rect;
  row.painter().rect_filled(badge, 7, p[Role::surface]);
  ui::paint_icon(row.painter(), Rect::from_center_size(badge.center(), {18, 18}), icon, color);
}

}  // namespace cw::studio
