// The context menu of an item of the layers lane: split it at the clicked
// time, pin or unpin it, take its group apart or put it together again,
// delete it or its whole group. Each command is one undo step and closes
// the menu. UI thread.
#pragma once

#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The menu's rows on `menu` for the item `id`, opened at timeline time
// `menu_time_ms`; no rows when no item has the id.
void layer_clip_menu(ui::Ui& menu, Editor& e, std::string_view id, double menu_time_ms);

// The menu's own commands (the others are the editor's layer commands).
void split_layer_at(Editor& e, std::string_view id, double at_ms, EditorTime now);
void pin_layer(Editor& e, std::string_view id, EditorTime now);
void unpin_layer(Editor& e, std::string_view id, EditorTime now);
void delete_layer_group(Editor& e, std::string_view id, EditorTime now);

}  // namespace cw::studio
