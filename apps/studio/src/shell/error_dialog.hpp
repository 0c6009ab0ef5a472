// The app-level error dialog: a modal card with the text and an OK button.
//
// Threads: UI thread only.
#pragma once

#include <optional>
#include <string>

#include "cw/ui/ui.hpp"

namespace cw::studio {

struct ErrorDialogActions {
  bool close = false;  // OK, Esc, or a click beside the card
  ui::Rect card;       // floated over the window, for its region
};

// One frame of the dialog over `root`. On the start screen its backdrop is
// clear (the compact window has nothing behind it to dim).
ErrorDialogActions draw_error_dialog(ui::Ui& root, const std::string& text, bool on_start);

}  // namespace cw::studio
