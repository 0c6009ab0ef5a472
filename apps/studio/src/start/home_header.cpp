/*
 * Draws the label and buttons above the start screen's strip and reports clicks through the
 * caller's two references. It keeps no state: the tab flag is flipped in place, while opening or
 * making a project is left in the action for the caller to carry out, untouched when neither
 * button is clicked.
 */
#include "start/home_header.hpp"

#include "start/start_bar.hpp"

namespace cw::studio {

using ui::Rect;

ui::Response home_menu_button(ui::Ui& ui, ui::Icon icon, std::string_view title, std::string_view tooltip) {
  const ui::Palette p = ui::active_palette();
  const ui::Galley g = ui.ctx().layout(title, 13);
  // The 44 points are 32 before the title (icon from 10 to 24, then a gap of 8) and 12 after it,
  // so a 50-point title makes a 94-point button.
  const ui::Response r = ui.allocate_exact_size({g.size.x + 44, 28}, ui::Sense::Click);
  const ui::Painter painter = ui.painter();
  ui::Color content = pal(p, 29);
  if (r.hovered) {
    ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
    painter.rect_filled(r.rect, 2, pal(p, 30));
    content = pal(p, 31);
  }
  const float cy = r.rect.center().y;
  ui::paint_icon(painter, Rect::from_center_size({r.rect.min.x + 17, cy}, {14, 14}), icon, content);
  painter.text({r.rect.min.x + 32, cy - g.size.y / 2}, g, content);
  ui.hover_text(r, tooltip);
  return r;
}

void home_header(ui::Ui& row, bool& templates_tab, std::optional<StartAction>& action) {
  const ui::Palette p = ui::active_palette();
  // Read before the buttons run, so a click on the tab button changes this label from the next
  // frame on.
  row.label(templates_tab ? "TEMPLATES" : "RECENT PROJECTS", 14, pal(p, 6), ui::Wrap::None);
  // Laid out from the right, so the button added first ends up outermost.
  row.scope(ui::Layout::right_to_left(), [&](ui::Ui& right) {
    if (!templates_tab) {
      if (home_menu_button(right, ui::Icon::Sparkle, "Templates",
                           "Start a video from a template: no recording needed")
              .clicked)
        templates_tab = true;
    } else if (home_menu_button(right, ui::Icon::Folder, "Recent", "Back to your recent projects").clicked) {
      templates_tab = false;
    }
    if (home_menu_button(right, ui::Icon::Folder, "Open", "Open a project, or import a Screen Studio project")
            .clicked)
      action = start_action::OpenProject{};
    if (home_menu_button(right, ui::Icon::Plus, "New",
                         "A new project from a screencast or video you already have")
            .clicked)
      action = start_action::NewProject{};
  });
}

}  // namespace cw::studio
