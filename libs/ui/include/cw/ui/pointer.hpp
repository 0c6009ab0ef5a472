// Pointer gestures beyond the primary click: drags that report where they
// were pressed, secondary and double clicks, the pointer's position, and
// both scroll axes with the modifier zoom.
//
// Threads: the UI thread, as the Ui.
#pragma once

#include <optional>

#include "cw/ui/layout.hpp"

namespace cw::ui {

// Points the pointer must move with the button held before a press becomes a drag.
inline constexpr float kDragThreshold = 6;
// Points one wheel notch scrolls.
inline constexpr float kScrollPerNotch = 50;

// What a rectangle sensed this frame (primary button unless named).
struct PointerResponse {
  Id id = 0;
  Rect rect;
  bool hovered = false;
  bool clicked = false;            // pressed and released on it without becoming a drag
  bool double_clicked = false;     // the second press of a double click
  bool secondary_clicked = false;  // the secondary button released on it
  bool drag_started = false;       // the frame the press became a drag
  bool dragged = false;            // a drag of it goes on (also in its first and last frames)
  bool drag_stopped = false;       // the frame the button went up after a drag
  // The pointer where the primary button went down: an item dragged from it
  // follows the pointer from the press, not from where the drag was noticed.
  std::optional<Vec2> press_pos;
  std::optional<Vec2> pointer;  // now, when known
};

// Senses clicks and drags of `rect` under `id`, without moving the layout.
// A drag keeps its item active until release, wherever the pointer goes.
PointerResponse sense_pointer(Ui& ui, const Rect& rect, Id id, bool allow_overlap = false);

// The pointer's position this frame; none when it is outside the window.
std::optional<Vec2> pointer_pos(const Ui& ui);
// Whether the primary (0), secondary (1) or middle (2) button is held.
bool button_down(const Ui& ui, int button);
bool shift_held(const Ui& ui);

// This frame's wheel as scroll in points (one notch is 50), and the zoom
// factor the modifier (Ctrl) + wheel asks for: exp(dy ÷ 200) with dy the
// vertical amount in points. While the modifier is held the wheel zooms and
// scrolls nothing. Both axes are zero (factor 1) while a modal blocks the Ui.
struct ScrollInput {
  Vec2 delta;      // points; positive y: the wheel turned away from the user
  float zoom = 1;  // multiply the scale by this
};
ScrollInput scroll_input(const Ui& ui);

}  // namespace cw::ui
