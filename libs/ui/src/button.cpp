// The toolkit-level button that the shared buttons (buttons.cpp) dress.
#include <algorithm>

#include "cw/ui/layout.hpp"
#include "toolkit.hpp"

namespace cw::ui {

// The text is laid out first because the size follows from it: padding on both sides, then raised
// to the look's minimum and, in height, to the style's interact size. A text 50 wide with padding
// 8 gives 66, which a min_size.x of 80 raises to 80.
Response Ui::button(const ButtonLook& look) {
  Galley gal = ctx_->layout(look.text, look.text_size);
  const Style& st = style();
  Vec2 size{gal.size.x + 2 * st.button_padding.x, gal.size.y + 2 * st.button_padding.y};
  size.x = std::max(size.x, look.min_size.x);
  size.y = std::max({size.y, look.min_size.y, st.interact_size.y});
  Rect rect = place(size);
  take(rect);
  Response r = interact(rect, next_auto_id(), Sense::Click, look.allow_overlap);
  Painter p = painter();
  if (look.frame) {
    p.rect_filled(r.rect, look.rounding, look.fill);
    if (look.outline.width > 0) p.rect_stroke(r.rect, look.rounding, look.outline);
  }
  // Only the text fades here; fill and outline are drawn as the caller chose them.
  Color tc = enabled_ || !look.fade_when_disabled ? look.text_color
                                                  : faded(look.text_color, GImGui->Style.DisabledAlpha);
  Vec2 c = r.rect.center();
  p.text({c.x - gal.size.x / 2, c.y - gal.size.y / 2}, gal, tc);
  return r;
}

}  // namespace cw::ui
