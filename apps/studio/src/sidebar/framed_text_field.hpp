// The inside of a framed multi-line text field: one multi-line editor that
// fills the box's inner width, is at least five rows high, grows with its
// text and draws nothing of its own around it. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"

namespace cw::studio {

inline constexpr unsigned framed_text_field_rows = 5;

// Edits `text` in place; the caller reads it after the call.
void framed_text_field_body(ui::Ui& ui, std::string& text, std::string_view hint, ui::Color text_color,
                            ui::Color hint_color);

}  // namespace cw::studio
