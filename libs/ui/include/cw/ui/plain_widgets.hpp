// The toolkit's plain widgets in the program's palette: selectable buttons, clickable texts and a one-line
// check box. Each is called once per frame and returns that frame's response.
//
// Threads: the UI thread, as the Ui.
#pragma once

#include <string_view>

#include "cw/ui/layout.hpp"

namespace cw::ui {

// The toolkit's standard button: a filled box; a disabled one shows faded
// and cannot be clicked.
Response standard_button(Ui& ui, std::string_view label, bool enabled = true);
// A button without a frame that shows filled while `selected`.
Response selectable_button(Ui& ui, bool selected, std::string_view label);
// A text that acts as a button: the pointing hand while hovered, the hover
// text after the toolkit's delay, a click or keyboard activation clicks it.
Response clickable_text(Ui& ui, std::string_view text, float size, Color color, std::string_view hover_text);
// A check box with its label on one line; a click flips `value` (`changed`).
Response checkbox(Ui& ui, bool& value, std::string_view label);

}  // namespace cw::ui
