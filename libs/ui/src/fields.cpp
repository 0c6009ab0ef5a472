/*
 * Draws headings, hints and boxed text inputs in the active palette. Both inputs keep one order:
 * derive the id, ask whether it had focus, reserve the space, paint the box, then place the text
 * edit inside, so that the text lands on top of the box.
 */
#include <algorithm>

#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

// The text edit's id: the UI's next automatic id with a salt of the kind,
// fixed before anything is drawn so focus can be read from the last frame.
Id edit_id(const Ui& ui, std::string_view salt) {
  return hash_id(ui.peek_auto_id(), salt);
}

void paint_box(Ui& ui, const Rect& r, bool focused) {
  const Palette p = active_palette();
  Painter painter = ui.painter();
  painter.rect_filled(r, 4, p[Role::bg]);
  painter.rect_stroke(r, 4, {1, focused ? p[Role::accent] : p[Role::border]});
}

Ui::TextEditLook edit_look(std::string_view hint) {
  const Palette p = active_palette();
  return {.hint = hint, .hint_color = p[Role::text_faint], .text_color = p[Role::text], .text_size = 14};
}

}  // namespace

void field_heading(Ui& ui, std::string_view text) {
  ui.add_space(6);
  ui.label(text, 16, active_palette()[Role::text]);
  ui.add_space(4);
}

void hint_label(Ui& ui, std::string_view text) {
  ui.label(text, 13, active_palette()[Role::text_muted]);
}

// Matches the id of the next text_field only when called on the same ui before another automatic
// id is taken, and only while both use the same salt.
Id next_text_field_id(const Ui& ui) {
  return edit_id(ui, "single-line");
}

Response text_field(Ui& ui, std::string& text, std::string_view hint) {
  const Id id = edit_id(ui, "single-line");
  const bool focused = ui.ctx().had_focus(id);
  Response box = ui.allocate_exact_size({ui.available_size().x, 36}, Sense::Hover);
  paint_box(ui, box.rect, focused);
  Rect inner{{box.rect.min.x + 12, box.rect.min.y}, {box.rect.max.x - 12, box.rect.max.y}};
  return ui.text_edit_line(id, inner, text, edit_look(hint));
}

Response text_area(Ui& ui, std::string& text, std::string_view hint, unsigned rows) {
  const Id id = edit_id(ui, "multi-line");
  const bool focused = ui.ctx().had_focus(id);
  const float width = ui.available_size().x;
  // Leaves 12 on each side; the floor of 1 keeps the wrap width positive in a very narrow ui.
  const float inner_w = std::max(1.0f, width - 24);
  Galley g = ui.ctx().layout(text, 14, FontKind::Proportional, inner_w, Wrap::Words);
  const float row_h = ui.text_row_height(14);
  // Grows with the wrapped text but never below rows: 3 rows asked and 5 laid out at a row height
  // of 17 give 5 * 17 + 16 = 101, with 8 of the 16 above the text.
  const float h = row_h * static_cast<float>(std::max<std::size_t>(rows, g.rows.size())) + 16;
  Response box = ui.allocate_exact_size({width, h}, Sense::Hover);
  paint_box(ui, box.rect, focused);
  return ui.text_edit_multiline(id, {box.rect.min.x + 12, box.rect.min.y + 8}, inner_w, rows, text,
                                edit_look(hint));
}

}  // namespace cw::ui
