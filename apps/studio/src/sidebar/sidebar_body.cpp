/*
 * Draws the selected item's inspector, then the section's content; whole_card rows return at once
 * because sidebar_column draws those itself.
 */
#include "sidebar/sidebar_body.hpp"

#include "sidebar/inspector.hpp"

namespace cw::studio {

void sidebar_body(Editor& e, const SidebarSectionRow& row, ui::Ui& ui) {
  if (row.body == SectionBody::whole_card) return;
  ui.add_space(8);
  selection_inspector(e, ui);
  row.draw(e, ui);
  ui.add_space(24);
}

void sidebar_body(Editor& e, SidebarSection section, ui::Ui& ui) {
  sidebar_body(e, sidebar_section(section), ui);
}

}  // namespace cw::studio
