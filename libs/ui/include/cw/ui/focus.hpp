// Keyboard focus asked for by the program: a text edit that opens for
// typing takes the keys without a click of its own.
//
// Threads: the UI thread.
#pragma once

#include "cw/ui/layout.hpp"

namespace cw::ui {

// Gives the keyboard focus to the widget `id` drawn next in `ui` (a text
// edit), unless it holds it already.
void request_focus(Ui& ui, Id id);
// Takes the keyboard focus from the widget `id` when it holds it. A text
// edit that is drawn late in a frame lets go on a press elsewhere only when
// it is drawn; a press on a widget drawn before it must release it first,
// or that press is lost.
void release_focus(Ui& ui, Id id);

}  // namespace cw::ui
