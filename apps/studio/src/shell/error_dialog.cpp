#include "shell/error_dialog.hpp"

#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "pieces/card.hpp"

namespace cw::studio {

using ui::Rect;
using ui::Role;

ErrorDialogActions draw_error_dialog(ui::Ui& root, const std::string& text, bool on_start) {
  ui::Context& ctx = root.ctx();
  const auto p = ui::active_palette();
  const Rect screen_rect = root.clip_rect();
  ErrorDialogActions out;
  root.modal("error", [&](ui::Ui& layer) {
    layer.painter().rect_filled(screen_rect, 0, on_start ? ui::Color{0, 0, 0, 0} : p[Role::scrim]);
    out.card = card(layer, [&](ui::Ui& ui) {
      ui.horizontal([&](ui::Ui& row) {
        card_badge(row, ui::Icon{9}, p[Role::danger]);
        row.scope(ui::Layout::top_down(), [&](ui::Ui& col) {
          col.add_space(10);
          col.label("Something went wrong", 16, p[Role::text], ui::Wrap::None, ui::FontKind::Strong);
        });
      });
      ui.add_space(14);
      ui.label(text, 13, p[Role::text_muted], ui::Wrap::Words);
      ui.add_space(16);
      ui.scope(ui::Layout::right_to_left(), [&](ui::Ui& row) {
        if (ui::primary_button(row, "OK").clicked) out.close = true;
      });
    });
    // Sensed after the card: sensed first, the backdrop would take the
    // pointer from the card's OK (and a click on the card, lost, left the
    // dialog to the next click outside it).
    const auto backdrop = layer.interact(screen_rect, layer.make_id("error-backdrop"), ui::Sense::Click);
    if (backdrop.clicked && !out.card.contains(*ctx.input().pointer)) out.close = true;
    if (layer.key_pressed(ui::Key::Escape)) out.close = true;
  });
  return out;
}

}  // namespace cw::studio
