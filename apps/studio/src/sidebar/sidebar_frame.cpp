/*
 * Splits the given area into a fixed column of tabs and a card, then draws the chosen section's
 * row inside the card. The tabs run first and write the editor's section, which the card then
 * reads.
 */
#include "sidebar/sidebar_frame.hpp"

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/sections.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {

namespace {

constexpr float tabs_width = 40;
constexpr float tabs_gap = 8;

}  // namespace

void sidebar_tabs(SidebarSection& section, ui::Ui& ui) {
  ui.add_space(8);
  for (const SidebarSectionRow& row : sidebar_sections()) {
    const ui::Response r =
        ui::tool_toggle_button(ui, row.icon, section == row.id, with_platform_keys(row.tip));
    if (r.clicked) section = row.id;
    // The style's own spacing is taken off so the gap comes to 6: a spacing of 4 adds 2.
    ui.add_space(6 - ui.style().item_spacing.y);
  }
}

void sidebar_column(Editor& e, ui::Ui& ui) {
  const ui::Vec2 at = ui.cursor();
  const ui::Vec2 room = ui.available_size();
  ui.child(ui::Rect::from_min_size(at, {tabs_width, room.y}), ui::Layout::top_down(),
           [&](ui::Ui& column) { sidebar_tabs(e.section, column); });
  const ui::Rect card{{at.x + tabs_width + tabs_gap, at.y}, {at.x + room.x, at.y + room.y}};
  // Claims the whole area before the early return below, so the parent's layout is the same when
  // the card has no room.
  ui.advance(ui::Rect{at, card.max});
  if (card.width() <= 0 || card.height() <= 0) return;
  const ui::Palette p = ui::active_palette();
  ui::Painter painter = ui.painter();
  painter.rect_filled(card, 14, p[ui::Role::panel]);
  painter.rect_stroke(card, 14, ui::Stroke{1, p[ui::Role::border]});
  const ui::Rect inside{{card.min.x + 18, card.min.y + 10}, {card.max.x - 18, card.max.y - 10}};
  const SidebarSectionRow& row = sidebar_section(e.section);
  ui.child(inside, ui::Layout::top_down(), [&](ui::Ui& content) {
    if (row.body == SectionBody::whole_card) {
      row.draw(e, content);
      return;
    }
    ui::scroll_area(content, "sidebar-section", ui::ScrollAxis::Vertical, {0, 0},
                    [&](ui::Ui& body, ui::ScrollView& view) {
                      // Panels that bring a part of themselves into view reach
                      // the section's scroll area here, for this frame only.
                      body.ctx().memory_put<ui::ScrollView*>(kSidebarScrollKey, &view);
                      // `view` is valid only inside this callback, so the stored pointer must be
                      // erased after the body on every path.
                      sidebar_body(e, row, body);
                      body.ctx().memory_erase(kSidebarScrollKey);
                    });
  });
}

}  // namespace cw::studio
