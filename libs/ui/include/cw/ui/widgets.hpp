// The shared widgets every screen draws with the active palette. Each is
// called once per frame, reads the palette at the call (so a theme change
// shows on the next frame), draws, and returns that frame's response.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/ui/icons.hpp"
#include "cw/ui/ui.hpp"

namespace cw::ui {

// Buttons.
Response primary_button(Ui& ui, std::string_view label);
Response secondary_button(Ui& ui, std::string_view label);
Response accent_pill_button(Ui& ui, std::string_view label);
Response icon_button(Ui& ui, Icon icon, float icon_side, std::string_view hover_text, Color hover_color);
Response toolbar_icon_button(Ui& ui, Icon icon, std::string_view hover_text);
Response toolbar_button(Ui& ui, Icon icon, std::string_view label, bool menu_mark);
Response tool_toggle_button(Ui& ui, Icon icon, bool active, std::string_view hover_text);
Response round_icon_button(Ui& ui, Icon icon, bool highlighted, std::string_view hover_text);

// Text fields and labels.
void field_heading(Ui& ui, std::string_view text);
void hint_label(Ui& ui, std::string_view text);
// Edits `text` in place; the box's outline shows the focus the previous frame left.
Response text_field(Ui& ui, std::string& text, std::string_view hint);
// The id the next text_field drawn in `ui` takes (to give it the focus).
Id next_text_field_id(const Ui& ui);
Response text_area(Ui& ui, std::string& text, std::string_view hint, unsigned rows);

// Value controls.
bool toggle_row(Ui& ui, std::string_view label, std::string_view hint, bool& value);
struct SliderRowResult {
  Response response;
  bool reset = false;
};
SliderRowResult slider_row(Ui& ui, std::string_view label, double& value, double min, double max,
                           std::optional<double> default_value, std::string_view suffix);
std::optional<std::size_t> segmented_choice(Ui& ui, std::size_t selected,
                                            std::span<const std::string> options);
std::optional<std::size_t> choice_chips(Ui& ui, std::size_t selected, std::span<const std::string> options);
struct DeletableChipsResult {
  std::optional<std::size_t> chosen;
  std::optional<std::size_t> deleted;
};
DeletableChipsResult deletable_choice_chips(Ui& ui, std::size_t selected,
                                            std::span<const std::string> options);
// A chip's text: the label when it fits within `limit` points at 13 points,
// else the longest shortened form ending in "…" that fits, else "…".
std::string fit_chip_label(Context& ctx, std::string_view label, float limit);
// The toggle's track colour at animation value t.
Color toggle_track_color(const Palette& p, float t);

// Copy and link widgets.
Response copy_button(Ui& ui, std::string_view text, std::string_view hover_text);
void copyable_text(Ui& ui, std::string_view value, std::string_view hover_text);
void readonly_text_box(Ui& ui, std::string_view link, bool* qr);
void share_link_row(Ui& ui, std::string_view link, bool* qr, Color text_color);
// The value's first line, with " …" when more lines follow.
std::string copyable_display_text(std::string_view value);
inline constexpr double kCopyConfirmSeconds = 1.5;

// Menu rows and check boxes.
Response menu_check_item(Ui& ui, bool checked, std::string_view label);
struct StyledText {
  std::string_view text;
  float size = 14;
  std::optional<Color> color;  // palette `text` when none
};
enum class CheckboxMode : std::uint8_t { Wrap = 1, OneLine = 2 };
Response wrapping_checkbox(Ui& ui, bool& value, const StyledText& label, std::uint8_t mode);

}  // namespace cw::ui
