// Drop-down popups below a button: a click on the button toggles one, a
// click outside it or Escape (as every popup, popup.hpp) closes it, and its
// content may close it too.
// Call it every frame, right after its button.
//
// Threads: the UI thread.
#pragma once

#include <string_view>

#include "cw/ui/popup.hpp"

namespace cw::ui {

// The frame of the app's drop-downs: panel fill, border outline.
PopupFrame drop_down_frame();

// Toggles the drop-down `name` when `anchor` was clicked and draws it below
// the anchor, left edges lined up, while it is open. Gives whether it is
// open after this frame.
bool drop_down(Ui& ui, std::string_view name, const Response& anchor, AddFn add);
// The same in a frame of the caller's look.
bool drop_down(Ui& ui, std::string_view name, const Response& anchor, const PopupFrame& frame, AddFn add);

}  // namespace cw::ui
