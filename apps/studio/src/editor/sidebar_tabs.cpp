/*
 * Draws the column of section tabs and, beside it, the card with the chosen section's content. A
 * click writes the editor's section before the card is drawn, so the card shows the new choice in
 * the same frame. The assistant's chat is drawn straight into the card, while the other sections
 * go through sidebar_body in a scroll area.
 */
#include "editor/sidebar_tabs.hpp"

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/layer_inspector.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {

namespace {

// By section value.
constexpr std::array<int, 12> tab_icons = {21, 22, 23, 24, 25, 27, 26, 28, 29, 42, 30, 15};
// Indexed by section value like the icons, not by place in the column: sidebar_tab_order puts the
// agent first, yet its tip is the tenth here. A change to the section values must be carried into
// both tables.
constexpr std::array<std::string_view, 12> tab_tips = {
    "General",    "Cursor",          "Camera Layout", "Camera Style",
    "Captions",   "Audio",           "Narration",     "Keyboard Shortcuts",
    "Animations", "Agent (\u2318L)", "Device frame",  "Chapters"};

constexpr float tabs_width = 40;
constexpr float tabs_gap = 8;

}  // namespace

void sidebar_tabs(SidebarSection& section, ui::Ui& ui) {
  ui.add_space(8);
  for (const SidebarSection s : sidebar_tab_order) {
    const auto v = static_cast<std::size_t>(s);
    const ui::Response r = ui::tool_toggle_button(ui, static_cast<ui::Icon>(tab_icons[v]), section == s,
                                                  with_platform_keys(tab_tips[v]));
    if (r.clicked) section = s;
    // The style's own item spacing is taken off the 6: with a spacing of 4, 2 is added.
    ui.add_space(6 - ui.style().item_spacing.y);
  }
}

void sidebar_column(Editor& e, ui::Ui& ui) {
  const ui::Vec2 at = ui.cursor();
  const ui::Vec2 room = ui.available_size();
  ui.child(ui::Rect::from_min_size(at, {tabs_width, room.y}), ui::Layout::top_down(),
           [&](ui::Ui& column) { sidebar_tabs(e.section, column); });
  // With 400 of width the card runs from 48 to 400, and its content, inset by 18 a side, is 316
  // wide.
  const ui::Rect card{{at.x + tabs_width + tabs_gap, at.y}, {at.x + room.x, at.y + room.y}};
  // The whole area is claimed before the early return, so the layout is the same when no card
  // fits.
  ui.advance(ui::Rect{at, card.max});
  if (card.width() <= 0 || card.height() <= 0) return;
  const ui::Palette p = ui::active_palette();
  ui::Painter painter = ui.painter();
  painter.rect_filled(card, 14, p[ui::Role::panel]);
  painter.rect_stroke(card, 14, ui::Stroke{1, p[ui::Role::border]});
  const ui::Rect inside{{card.min.x + 18, card.min.y + 10}, {card.max.x - 18, card.max.y - 10}};
  // The body sits below the shell's screens: it reaches the layer
  // inspector through the editor.
  if (!e.layer_inspector) e.layer_inspector = [&e](ui::Ui& u) { layer_inspector(e, u); };
  ui.child(inside, ui::Layout::top_down(), [&](ui::Ui& content) {
    if (e.section == SidebarSection::agent) {
      // An empty entry leaves the card blank.
      if (const auto& chat = e.sidebar_content[static_cast<std::size_t>(e.section)]) chat(content);
      return;
    }
    ui::scroll_area(content, "sidebar-section", ui::ScrollAxis::Vertical, {0, 0},
                    [&](ui::Ui& body, ui::ScrollView& view) {
                      // Panels that bring a part of themselves into view reach
                      // the section's scroll area here, for this frame only.
                      body.ctx().memory_put<ui::ScrollView*>(kSidebarScrollKey, &view);
                      sidebar_body(e, e.section, body);
                      body.ctx().memory_erase(kSidebarScrollKey);
                    });
  });
}

}  // namespace cw::studio
