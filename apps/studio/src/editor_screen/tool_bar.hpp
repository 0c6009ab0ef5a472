// The tool bar floating over the preview's left edge: buttons that add
// things at the playhead, as many groups as the preview's height holds, the
// rest in a "More tools" drop-down; the text tools open a drop-down of their
// own. The bar keeps no state between frames. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/add_at_playhead.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

struct AddEntry {
  std::string_view label;
  int icon;
  std::string_view hover;
};
// By value; the Voice-over hover text follows the recording (below).
const AddEntry& add_entry(AddKind kind);
std::string_view add_hover_text(const Editor& e, AddKind kind);

// The groups in bar order, each listing its entries in order.
inline constexpr std::size_t tool_group_count = 6;
std::span<const AddKind> tool_group(std::size_t position);

// Slots the bar holds in an area `height` points high: floor((H − 20) / 48), at least 0.
int tool_slots(float height);
// The bar's rectangle for an area with `slots` slots (none when 0).
std::optional<ui::Rect> tool_bar_rect(const ui::Rect& area, int slots);

// The rows of every group from `first_group` on; a click writes its entry into `choice`.
void more_tools_menu(std::size_t first_group, const Editor& e, std::optional<AddKind>& choice, ui::Ui& ui);
void text_tool_menu(const Editor& e, std::optional<AddKind>& choice, ui::Ui& ui);

// Draws the bar over `area` and gives the tool chosen in this frame (the
// last click wins).
std::optional<AddKind> tool_bar(ui::Ui& ui, Editor& e, const ui::Rect& area);
// After the bar: while the voice-over bar is closed and nothing records,
// the microphone's meter is released and its levels read 0.
void voice_over_hand_off(Editor& e);

}  // namespace cw::studio
