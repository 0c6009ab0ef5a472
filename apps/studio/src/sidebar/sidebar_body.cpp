#include "sidebar/sidebar_body.hpp"

#include "sidebar/animations_section.hpp"
#include "sidebar/camera_layout_section.hpp"
#include "sidebar/chapters.hpp"
#include "sidebar/cursor_section.hpp"
#include "sidebar/device_section.hpp"
#include "sidebar/inspector.hpp"
#include "sidebar/shortcuts_section.hpp"

namespace cw::studio {

void sidebar_body(Editor& e, SidebarSection section, ui::Ui& ui) {
  if (section == SidebarSection::agent) return;
  ui.add_space(8);
  selection_inspector(e, ui);
  if (section == SidebarSection::chapters) {
    chapters_section(e, ui);
  } else if (section == SidebarSection::cursor) {
    cursor_section(e, ui);
  } else if (section == SidebarSection::animations) {
    animations_section(e, ui);
  } else if (section == SidebarSection::camera_layout) {
    camera_layout_section(e, ui);
  } else if (section == SidebarSection::device) {
    device_section(e, ui);
  } else if (section == SidebarSection::shortcuts) {
    shortcuts_section(e, ui);
  } else if (const auto& panel = e.sidebar_content[static_cast<std::size_t>(section)]) {
    // The section's panel, as its screen put it into the editor.
    panel(ui);
  }
  ui.add_space(24);
}

}  // namespace cw::studio
