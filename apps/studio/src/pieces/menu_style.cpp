/*
 * Fills the style from whichever palette is active at the moment of the call, so a style kept
 * across a palette change keeps the old colours and has to be asked for again.
 */
#include "pieces/menu_style.hpp"

#include "cw/ui/palette.hpp"

namespace cw::studio {

ui::BodyStyle menu_body_style(float min_width) {
  const ui::Palette p = ui::active_palette();
  auto pal = [&](int n) { return p.colors[static_cast<std::size_t>(n)]; };
  return {.item_spacing_y = 2,
          .button_padding = {10, 6},
          .widget_rounding = 2,
          .widget_stroke = {1, pal(29)},
          .hovered_fill = ui::contrast_wash(p, 36),
          .active_fill = ui::contrast_wash(p, 48),
          .selection_stroke = {1, pal(9)},
          .selection_fill = ui::contrast_wash(p, 22),
          .min_width = min_width};
}

}  // namespace cw::studio
