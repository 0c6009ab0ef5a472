// The mouse cursor on X11: the shown cursor's image through XFixes, the
// theme's cursors through libXcursor, and the pointer position.
//
// A `CursorWatcher` owns a connection of its own and belongs to one thread
// (the cursor recorder's polling thread). The free functions open a
// connection per call and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/platform/error.hpp"

namespace cw::platform {

// A cursor picture: straight (not premultiplied) RGBA, rows from the top.
struct CursorPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t hot_x = 0;
  std::uint32_t hot_y = 0;
  std::vector<std::uint8_t> rgba;
};

// Premultiplied 0xAARRGGBB pixels (as X hands them out) to straight RGBA:
// alpha 0 gives 0,0,0,0; otherwise each colour is min(255, (c·255 + a/2) / a).
std::vector<std::uint8_t> unpremultiply_argb(std::span<const std::uint32_t> argb);

// The first image of the first of `names` that the user's Xcursor theme
// (XCURSOR_THEME or the X resources) has at the user's cursor size.
std::optional<CursorPixels> load_theme_cursor(std::span<const std::string_view> names);

// The pointer's position on the root window in pixels, or nothing.
std::optional<std::pair<double, double>> pointer_position();

class CursorWatcher {
 public:
  // Connects to DISPLAY and asks for cursor-change notices on the root.
  // Fails with a text when there is no display or no XFixes.
  static Result<CursorWatcher> open();
  CursorWatcher(CursorWatcher&&) noexcept;
  CursorWatcher& operator=(CursorWatcher&&) noexcept;
  ~CursorWatcher();

  // The shown cursor's serial and image (one round trip), or nothing.
  std::optional<std::pair<std::uint64_t, CursorPixels>> current();
  // Reads the notices already queued, without asking the server; the serial
  // of the last one, or nothing when none came.
  std::optional<std::uint64_t> take_change();

  struct Impl;

 private:
  explicit CursorWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cw::platform
