// The editor's keyboard shortcuts, read once per frame after the playback
// clock: a table of keys (Ctrl standing for ⌘) whose matched presses are
// taken out of the frame, then the actions in a fixed order. UI thread.
#pragma once

#include "cw/ui/context.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// One row's keys: Ctrl must be held exactly as listed; Shift and Alt must
// be held when listed and may be either when not.
struct KeyCombo {
  ui::Key key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// Whether this frame holds a press that fits `combo`; a fitting press is
// taken out, so later rows and widgets do not see it.
bool take_shortcut(ui::Context& ctx, KeyCombo combo);

// The shortcuts of one frame. Nothing is read while a text edit has the
// keyboard or the export window shows; while a take records only Space
// and Esc act. Behind a modal (a dialog over the editor) Esc is the dialog's.
void editor_shortcuts(Editor& e, ui::Context& ctx, EditorTime now, bool behind_modal = false);

}  // namespace cw::studio
