/*
 * Draws the area picking overlay and turns a mouse drag into a screen rectangle. The picker
 * carries the drag between frames: a press sets the anchor, each later frame updates the
 * selection, and the release either reports it or drops it. Work is done in overlay points, and
 * the window's origin is added only to the reported area.
 */
#include "start/area_select.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace cw::studio {

using ui::Rect;
using ui::Vec2;

void draw_label(ui::Ui& ui, const Rect& box, float radius, std::string_view text, float size) {
  const ui::Painter painter = ui.painter();
  painter.rect_filled(box, radius, kLabelFill);
  // Titles of other programs are outside input: drawn as text, nothing else.
  const ui::Galley g = ui.ctx().layout(text, size);
  const Vec2 c = box.center();
  painter.text({c.x - g.size.x / 2, c.y - g.size.y / 2}, g, ui::kWhite);
}

// The strips above and below span the full width, those at the sides only the hole's height. They
// must not overlap, because the translucent colour would be darker where it is filled twice.
void dim_around(const ui::Painter& p, const Rect& r, const Rect& s) {
  p.rect_filled(Rect{r.min, {r.max.x, s.min.y}}, 0, kOverlayDim);
  p.rect_filled(Rect{{r.min.x, s.max.y}, r.max}, 0, kOverlayDim);
  p.rect_filled(Rect{{r.min.x, s.min.y}, {s.min.x, s.max.y}}, 0, kOverlayDim);
  p.rect_filled(Rect{{s.max.x, s.min.y}, {r.max.x, s.max.y}}, 0, kOverlayDim);
}

void cancel_on_escape(ui::Ui& ui, bool close_requested, PickOutcome& outcome) {
  if (ui.ctx().key_pressed(ui::Key::Escape) || close_requested) outcome = pick_outcome::Cancelled{};
}

void area_selection_overlay(ui::Ui& ui, AreaPicker& p, Vec2 origin, bool close_requested,
                            PickOutcome& outcome) {
  ui::Context& ctx = ui.ctx();
  const Rect r = ui.clip_rect();
  (void)ui.interact(r, ui.make_id("area-select"), ui::Sense::Click);
  const ui::Painter painter = ui.painter();
  if (p.backdrop) painter.image(*p.backdrop, r);
  const auto pointer = ctx.input().pointer;
  // The drag: from the press on R to the release.
  // R is the whole window: a press anywhere on it starts the drag, also in
  // the window's first frames, before the toolkit knows what is hovered.
  if (ctx.button_pressed(0) && pointer && r.contains(*pointer)) p.anchor = *pointer;
  // The release's own position ends the drag too.
  if (p.anchor && pointer) {
    // A drag may leave the window; clamping both ends keeps the area inside it.
    auto clamp = [&](Vec2 v) {
      return Vec2{std::clamp(v.x, r.min.x, r.max.x), std::clamp(v.y, r.min.y, r.max.y)};
    };
    const Vec2 a = clamp(*p.anchor), b = clamp(*pointer);
    // Sorts the corners so any drag direction works: a press at (500, 400) and a release at (200,
    // 100) give (200, 100) to (500, 400).
    p.selection = Rect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
  }
  if (p.anchor && !ctx.input().buttons[0]) {
    // Both sides need at least 32 points, so a plain click or a 200 by 20 drag is discarded and
    // the hint returns.
    if (p.selection && p.selection->width() >= 32 && p.selection->height() >= 32) {
      const Rect s = *p.selection;
      outcome = pick_outcome::Area{
          Rect{{s.min.x + origin.x, s.min.y + origin.y}, {s.max.x + origin.x, s.max.y + origin.y}}};
    } else {
      p.selection.reset();
    }
    p.anchor.reset();
  }
  if (p.selection) {
    const Rect s = *p.selection;
    dim_around(painter, r, s);
    // Drawn one point outside the selection on each side.
    painter.rect_stroke(Rect{{s.min.x - 1, s.min.y - 1}, {s.max.x + 1, s.max.y + 1}}, 0, {2, ui::kWhite});
    // NaN is caught first because lround has no defined result for it.
    auto whole = [](float v) { return std::isnan(v) ? 0L : std::lround(v); };
    const std::string size = fmt::format("{} \u00d7 {}", whole(s.width()), whole(s.height()));
    draw_label(ui, Rect::from_center_size({s.center().x, s.max.y + 22}, {120, 26}), 7, size, 13);
  } else {
    painter.rect_filled(r, 0, kOverlayDim);
    draw_label(ui, Rect::from_center_size({r.center().x, r.min.y + 60}, {420, 40}), 10,
               "Drag to select the area to record \u00b7 Esc to cancel", 14);
  }
  // Runs last so that a cancel overwrites an area reported in the same frame.
  cancel_on_escape(ui, close_requested, outcome);
  ctx.request_repaint();
}

}  // namespace cw::studio
