// The program's own cursor sets, drawn in code: "macos" (dark cursors with
// a white outline), "light" (white with a dark outline), "pixel" (pixel
// art), "dot" and "touch" (circular marks). Any other set id has no drawn
// images. Images are small and drawn on request; callers keep them (frame
// composition as one texture per set and kind). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cw/project/geometry.hpp"

namespace cw::session {

struct CursorSetImage {
  std::vector<std::uint8_t> rgba;  // rows from the top, not premultiplied
  project::Point hot_spot{};       // points
  double width = 0;                // points
  double height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;

  friend bool operator==(const CursorSetImage&, const CursorSetImage&) = default;
};

enum class CursorShape { arrow, pointing_hand, i_beam, crosshair, open_hand, closed_hand, none };

// Colours: alpha in the top byte, then red, green, blue.
using Colour = std::uint32_t;
constexpr Colour grey(std::uint8_t level, std::uint8_t alpha) {
  return Colour{alpha} << 24 | Colour{level} << 16 | Colour{level} << 8 | Colour{level};
}

// A closed polygon in points (the last point joins the first).
struct VectorShape {
  std::vector<project::Point> points;
  double stroke_width = 0;  // 0: no stroke
  Colour fill = 0;
  Colour stroke = 0;
};

struct Disc {
  project::Point centre{};
  double radius = 0;
  Colour colour = 0;
};

// The shape a recorded cursor kind ("arrow", "iBeam", ...) is drawn as.
CursorShape cursor_shape(std::string_view kind);

// The image of `kind` in the drawn set `set_id` (exact texts); none for any
// other set and for kinds the set does not draw.
std::optional<CursorSetImage> cursor_set_image(std::string_view set_id, std::string_view kind);

// The vector cursor of a shape in two colours; none for CursorShape::none.
std::optional<CursorSetImage> draw_cursor_shape(CursorShape shape, Colour fill, Colour stroke);

// Two pixels per point, 16 samples per pixel; the last shape covering a
// sample colours it (its stroke within the stroke width inside the edge and
// half of it outside).
CursorSetImage rasterize_shapes(project::Size size, project::Point hot_spot,
                                std::span<const VectorShape> shapes);

// As rasterize_shapes(); a sample takes the last of the three discs that
// holds it.
CursorSetImage draw_discs(project::Size size, project::Point hot_spot, const std::array<Disc, 3>& discs);

}  // namespace cw::session
