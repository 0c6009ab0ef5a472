// Menus at the pointer: a context menu opened by a secondary click, its
// submenus, and the rows menus are made of (plain entries with an optional
// hover text, separators, check boxes). A menu's body runs every frame while
// the menu is open, so its rows are rebuilt from the current model each time.
//
// Threads: the UI thread, as the Ui.
#pragma once

#include <string_view>

#include "cw/ui/layout.hpp"
#include "cw/ui/pointer.hpp"

namespace cw::ui {

// Height of one menu row.
inline constexpr float kMenuRowHeight = 24;

// A menu keyed by `id`, opened at the pointer in a frame where `open_now` is
// true; `body` runs on the menu's Ui every frame while it stays open. The
// menu is at least `min_width` wide (wider when a row needs it). A click
// outside closes it, as do Escape (popup.hpp), a chosen menu_entry and
// close_menu. Returns whether it is open.
bool context_menu(Ui& ui, Id id, bool open_now, float min_width, AddFn body);
// The menu of a sensed rectangle: opens on its secondary click.
inline bool context_menu(Ui& ui, const PointerResponse& r, float min_width, AddFn body) {
  return context_menu(ui, r.id, r.secondary_clicked, min_width, body);
}

// Closes the context menu that `menu` (its Ui or one of its submenus') belongs to.
void close_menu(Ui& menu);

// A row that opens `body` beside it while the pointer rests on it; returns
// whether the submenu is open. Its rows may call close_menu. Escape closes
// the submenu alone; its row opens it again on a click or once the pointer
// has left the row and come back.
bool submenu(Ui& menu, std::string_view label, AddFn body);
// A plain row; a disabled one shows faint and cannot be chosen. The hover
// text shows while the pointer rests on the row. A click on it closes the
// menu (or the popup it is drawn in): it has acted.
Response menu_entry(Ui& menu, std::string_view label, bool enabled = true, std::string_view hover_text = {});
void menu_separator(Ui& menu);
// A row with a check box showing `value`; a click flips it (`changed` is set).
Response menu_checkbox(Ui& menu, std::string_view label, bool& value);

}  // namespace cw::ui
