/*
 * Places a multi-line editor at the layout's cursor and then reserves the space it took.
 */
#include "sidebar/framed_text_field.hpp"

#include <algorithm>

namespace cw::studio {

void framed_text_field_body(ui::Ui& ui, std::string& text, std::string_view hint, ui::Color text_color,
                            ui::Color hint_color) {
  // Keeps the width positive when the box has no room left.
  const float width = std::max(ui.available_size().x, 1.0f);
  const ui::Vec2 at = ui.cursor();
  // No frame of its own: the field around it draws the box.
  const ui::Response r = ui.text_edit_multiline(ui.next_auto_id(), at, width, framed_text_field_rows, text,
                                                {.hint = hint,
                                                 .hint_color = hint_color,
                                                 .text_color = text_color,
                                                 .text_size = 14,
                                                 .read_only = false});
  // The editor was placed at an explicit position, so the layout is moved past its actual
  // rectangle here; what follows then starts below text that has grown.
  ui.advance(r.rect);
}

}  // namespace cw::studio
