// The top bar's Presets menu and the preset dialog it opens. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The name a row shows in `width` points: whole when it fits on one row,
// else its first 28 characters and "…".
std::string preset_row_label(ui::Context& ctx, std::string_view name, float width);

// The menu's body, listed afresh every frame. Gives whether the menu is
// done (a row or button acted) and closes.
bool presets_menu(Editor& e, ui::Ui& menu);

// The dialog's body; `close` is set when it is done or cancelled.
void save_preset_dialog(PresetDialog& dialog, ui::Color title_color, ui::Color error_color, Editor& e,
                        bool& close, ui::Ui& ui);
// The dialog in a modal card over the window while `preset_dialog` holds one.
void show_preset_dialog(ui::Ui& root, Editor& e);

}  // namespace cw::studio
