// The camera bubble: the open camera's live picture in a small window of
// its own, from the first countdown frame until the recording screens end.
//
// Threads: UI thread. The camera's reader writes the feed; the step only
// takes a share of its latest picture and converts it after.
#pragma once

#include <optional>

#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"
#include "start/recording_screen.hpp"

namespace cw::studio {

inline constexpr float kBubbleSize = 180;
inline constexpr std::uint32_t kBubbleMaxSide = 360;

// The centre square of a w × h texture, in texture coordinates.
ui::Rect centre_square_uv(int width, int height);
// Where the bubble first opens on a monitor of that size (points).
ui::Vec2 bubble_position(std::optional<ui::Vec2> monitor);

// Once per frame: takes the camera thread's answer, turns a new picture
// into the bubble's texture (made once, then updated in place) and fixes
// the bubble's place.
void camera_bubble_step(CameraPreview& preview, ui::Context& ctx, std::optional<ui::Vec2> monitor);

// The bubble window's fixed id.
inline constexpr std::uint64_t kBubbleWindowId = 0xB0BB1E;
// The bubble's window: "Camera", 180 × 180 at its place, undecorated, see-
// through, above, not taking the focus, shaped to its rounded square.
ui::OsWindowOptions bubble_window_spec(ui::Vec2 position);
// Shows the bubble window this frame (drawn within it).
void show_camera_bubble(const CameraPreview& preview, ui::WindowFrame& frame);

// Draws the bubble over `ui`'s whole area. Gives whether a drag began on it
// (the window system then moves the bubble's window).
bool camera_bubble_painter(ui::Ui& ui, const CameraPreview& preview);

}  // namespace cw::studio
