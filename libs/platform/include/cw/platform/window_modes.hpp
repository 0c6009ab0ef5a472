// The program window's own shape and moves on X11: a region made of rounded
// rectangles (SHAPE extension) and a move that the window manager carries out
// (_NET_WM_MOVERESIZE), for a borderless window dragged by its background.
//
// Threads: any thread; each call uses its own connection to DISPLAY.
#pragma once

#include <cstdint>
#include <span>

namespace cw::platform {

// A rounded rectangle in physical pixels: right and bottom exclusive, the
// corner's diameter.
struct RoundedRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t diameter = 0;
  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

// True when DISPLAY can be reached and its server has SHAPE.
bool window_shape_supported();
// Sets the bounding and input region of `window` to the union of `rects`;
// an empty span removes the region (the plain rectangle again). False when
// the server refused or is unreachable.
bool set_window_region(std::uint64_t window, std::span<const RoundedRect> rects);
// Asks the window manager to move `window` with the pointer, which is at
// (x_root, y_root) on the screen with the primary button down. `display` is
// the connection that owns the window (an Xlib Display*): the pointer grab
// its press took ends there first, so that the window manager can take it.
bool start_window_move(void* display, std::uint64_t window, int x_root, int y_root);

}  // namespace cw::platform
