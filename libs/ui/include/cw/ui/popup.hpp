// Popups anchored above a widget, and context menus at a point: the
// toolkit's popup windows with our own frame. A click on the anchor toggles
// one; a click outside it closes it; its content is drawn every frame while
// it is open. Call the popup every frame, right after its anchor.
//
// Escape closes the top-most open popup (a submenu before the menu it
// opens from) before any screen sees the key: the frame's press of Escape is
// then taken (Context::key_pressed gives false), so a dialog, a selection
// or a mode under the popup stays. Over a modal only the modal's own
// popups close this way; a modal itself closes by its owner's Escape, which
// sees the key once no popup is open over it.
//
// Threads: the UI thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "cw/ui/layout.hpp"

namespace cw::ui {

enum class PopupAlign : std::uint8_t { Left, Right };  // the anchor's edge the popup lines up with

struct PopupFrame {
  Color fill;
  Stroke outline;
  float rounding = 6;
  float margin = 10;  // inside, on every side
  float gap = 4;      // between the anchor and the popup
};

// Toggles the popup `name` when `anchor` was clicked, and draws it above the
// anchor while it is open, with `align`'s edge at the anchor's. Gives
// whether it is open after this frame.
bool popup_above(Ui& ui, std::string_view name, const Response& anchor, PopupAlign align,
                 const PopupFrame& frame, AddFn add);
// Opens the popup `name` with its top-left corner at `at` (a context menu,
// or a drop-down under its `anchor`); draw it every frame with popup_at
// until it closes.
void open_popup_at(Ui& ui, std::string_view name, Vec2 at, std::optional<Rect> anchor = std::nullopt);
bool popup_at(Ui& ui, std::string_view name, const PopupFrame& frame, AddFn add);
void close_popup(Ui& ui, std::string_view name);
// Closes the popup whose body is being drawn (a choice made in it).
void close_current_popup(Ui& body);
// Whether this click's press closed the popup `name` (a press outside an
// open popup closes it and still reaches what it lands on): an anchor
// that toggles the popup then leaves it closed. Forgets it.
bool take_popup_closed_by_press(Ui& ui, std::string_view name);
[[nodiscard]] bool is_popup_open(const Ui& ui, std::string_view name);
// Where a popup of `size` wanted at `pos` goes: inside the window `screen`,
// on the other side of `anchor` (`gap` away) when its own side has no room.
// Every popup is placed so.
Vec2 popup_place(Vec2 pos, Vec2 size, Vec2 screen, const std::optional<Rect>& anchor, float gap);
// Whether any popup of the toolkit is open in this context (modals aside).
[[nodiscard]] bool any_popup_open(Context& ctx);

}  // namespace cw::ui
