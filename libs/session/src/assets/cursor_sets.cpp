/*
 * Draws cursor pictures into RGBA buffers at two pixels a point, from outlines, discs or rows of
 * cells. cursor_set_image chooses by set: two sets are plain discs whatever the kind, while the
 * others first turn the kind into a CursorShape. Outlines and discs go through sample(), which
 * asks a colour function at several points of each pixel and so gets smooth edges; cells are
 * copied straight into the buffer and keep hard ones. Sizes, hot spots and coordinates are in
 * points, with y growing downwards. A Colour holds alpha in its top byte, then red, green and
 * blue.
 */
#include "cw/session/cursor_sets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace cw::session {
namespace {

using project::Point;
using project::Size;

constexpr double pixels_per_point = 2;
constexpr int samples_per_side = 4;
// In points. shape_colour lets it reach 1.1 points into the shape but only 0.55 points out of it.
constexpr double outline_width = 1.1;

// Pixel art: "#" dark, "." light, blank transparent; 3 x 3 pixels a cell.
constexpr int pixels_per_cell = 3;
// Must stay in step with the constants above: 1.5 points at 2 pixels a point are the 3 pixels of a
// cell. pixel_art works out points and pixels separately, so a mismatch would stretch the picture.
constexpr double points_per_cell = 1.5;
constexpr Colour pixel_dark = grey(20, 255);
constexpr Colour pixel_light = grey(255, 255);

// 12 x 18 cells make 18 x 27 points, or 36 x 54 pixels. The tip is the top left cell, hence the
// hot spot {0, 0}.
constexpr std::array<std::string_view, 18> arrow_cells{
    "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ", "#....#      ",
    "#.....#     ", "#......#    ", "#.......#   ", "#........#  ", "#.........# ", "#.....######",
    "#..#..#     ", "#.#.#..#    ", "##  #..#    ", "#    #..#   ", "     #..#   ", "      ##    ",
};
// 16 x 18 cells make 24 x 27 points. The hot spot's x of 8.25 points is 5.5 cells, the middle of
// the first dark cell in the fingertip.
constexpr std::array<std::string_view, 18> hand_cells{
    "     ##         ", "    #..#        ", "    #..#        ", "    #..#        ", "    #..###      ",
    "    #..#..###   ", "    #..#..#..## ", "#   #..#..#..#.#", "##  #..#..#..#.#", "#.# #..........#",
    "#..##..........#", " #.............#", " #............# ", "  #...........# ", "  #..........#  ",
    "   #.........#  ", "   #.........#  ", "    #########   ",
};
// 7 x 15 cells make 10.5 x 22.5 points, and the hot spot {5.25, 11.25} is their exact middle.
constexpr std::array<std::string_view, 15> i_beam_cells{
    "### ###", "   #   ", "   #   ", "   #   ", "   #   ", "   #   ", "   #   ", "   #   ",
    "   #   ", "   #   ", "   #   ", "   #   ", "   #   ", "   #   ", "### ###",
};

// Rounds up so that a fraction of a pixel is not cut off: 10.2 points need 20.4 pixels and get 21.
// The size must not be negative.
std::uint32_t pixel_count(double points) {
  return static_cast<std::uint32_t>(std::ceil(pixels_per_point * points));
}

CursorSetImage empty_image(Size size, Point hot_spot) {
  CursorSetImage image;
  image.hot_spot = hot_spot;
  image.width = size.width;
  image.height = size.height;
  image.pixel_width = pixel_count(size.width);
  image.pixel_height = pixel_count(size.height);
  // All zero is fully transparent, so the drawing code can simply skip pixels it does not hit. The
  // product is widened to size_t before multiplying.
  image.rgba.assign(std::size_t{image.pixel_width} * image.pixel_height * 4, 0);
  return image;
}

// Fills each pixel from its 16 samples: `colour_at` gives a sample's colour,
// or none. Colours are averaged weighted by alpha; alpha is the mean.
template <typename ColourAt>
CursorSetImage sample(Size size, Point hot_spot, ColourAt colour_at) {
  CursorSetImage image = empty_image(size, hot_spot);
  for (std::uint32_t i = 0; i < image.pixel_height; ++i) {
    for (std::uint32_t j = 0; j < image.pixel_width; ++j) {
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      for (int k = 0; k < samples_per_side; ++k) {
        for (int l = 0; l < samples_per_side; ++l) {
          // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on both axes, never on its edge. For
          // pixel 0 that is 0.0625 to 0.4375 points.
          Point p{(j + (l + 0.5) / samples_per_side) / pixels_per_point,
                  (i + (k + 0.5) / samples_per_side) / pixels_per_point};
          std::optional<Colour> c = colour_at(p);
          // A miss adds nothing to the sums but still counts among the 16 that alpha is divided
          // by, which is what makes edges fade.
          if (!c) continue;
          std::uint64_t alpha = *c >> 24;
          // Without the weight, empty or faint samples would darken the edge. With 8 opaque white
          // samples and 8 misses, red is 8 * 255 * 255 / (8 * 255) = 255, and alpha is 2040 / 16 =
          // 127.
          r += ((*c >> 16) & 0xff) * alpha;
          g += ((*c >> 8) & 0xff) * alpha;
          b += (*c & 0xff) * alpha;
          a += alpha;
        }
      }
      // Keeps the divisions below from dividing by zero; the pixel stays transparent.
      if (a == 0) continue;
      std::uint8_t* px = &image.rgba[(std::size_t{i} * image.pixel_width + j) * 4];
      // The colour is stored undimmed by alpha, that is, not premultiplied.
      px[0] = static_cast<std::uint8_t>(r / a);
      px[1] = static_cast<std::uint8_t>(g / a);
      px[2] = static_cast<std::uint8_t>(b / a);
      px[3] = static_cast<std::uint8_t>(a / (samples_per_side * samples_per_side));
    }
  }
  return image;
}

// Clamping t makes a point past an end measure to that end: from (13, 4) to the segment (0,
// 0)-(10, 0), t is 1.3, becomes 1, and the distance is 5. A segment of no length counts as a
// single point.
double segment_distance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Walks the edges once, both to tell inside from outside by counting the edges crossed by a ray to
// the right, and to find the distance to the nearest edge. An odd count is inside. A shape without
// points has no colour.
std::optional<Colour> shape_colour(const VectorShape& shape, Point p) {
  const auto& pts = shape.points;
  if (pts.empty()) return std::nullopt;
  bool inside = false;
  double nearest = INFINITY;
  // j trails i by one and starts at the last point, so the outline is closed without repeating its
  // first point.
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const Point& a = pts[i];
    const Point& b = pts[j];
    // The first test is true only when the edge's ends lie on different sides of the ray. It keeps
    // the division from meeting a zero height and counts a corner shared by two edges correctly.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    nearest = std::min(nearest, segment_distance(p, a, b));
  }
  bool stroked = shape.stroke_width > 0;
  // With a stroke of 1.1, a sample 1.0 inside the edge takes the stroke colour and one 1.2 inside
  // the fill. Outside, 0.5 is still stroke and 0.6 is empty.
  if (inside) return stroked && nearest < shape.stroke_width ? shape.stroke : shape.fill;
  if (stroked && nearest < shape.stroke_width / 2) return shape.stroke;
  return std::nullopt;
}

VectorShape polygon(std::vector<Point> points, Colour fill, Colour stroke) {
  return VectorShape{std::move(points), outline_width, fill, stroke};
}

// A stroke width of 0 leaves the bare fill, without a border.
VectorShape rectangle(double x0, double y0, double x1, double y1, Colour fill, Colour stroke,
                      double stroke_width = outline_width) {
  return VectorShape{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, stroke_width, fill, stroke};
}

// The longest row sets the width; shorter rows stay transparent on the right.
template <std::size_t N>
CursorSetImage pixel_art(const std::array<std::string_view, N>& rows, Point hot_spot) {
  std::size_t columns = 0;
  for (auto row : rows) columns = std::max(columns, row.size());
  CursorSetImage image;
  image.hot_spot = hot_spot;
  image.width = static_cast<double>(columns) * points_per_cell;
  image.height = static_cast<double>(N) * points_per_cell;
  image.pixel_width = static_cast<std::uint32_t>(columns * pixels_per_cell);
  image.pixel_height = static_cast<std::uint32_t>(N * pixels_per_cell);
  image.rgba.assign(std::size_t{image.pixel_width} * image.pixel_height * 4, 0);
  for (std::size_t row = 0; row < N; ++row) {
    for (std::size_t column = 0; column < rows[row].size(); ++column) {
      char cell = rows[row][column];
      // Any other character leaves its cell transparent.
      if (cell != '#' && cell != '.') continue;
      Colour c = cell == '#' ? pixel_dark : pixel_light;
      for (int dy = 0; dy < pixels_per_cell; ++dy) {
        for (int dx = 0; dx < pixels_per_cell; ++dx) {
          // The cell in row 1, column 2 covers x 6 to 8 and y 3 to 5.
          std::size_t x = column * pixels_per_cell + dx, y = row * pixels_per_cell + dy;
          std::uint8_t* px = &image.rgba[(y * image.pixel_width + x) * 4];
          // The casts keep the lowest byte, so each shift picks one channel.
          px[0] = static_cast<std::uint8_t>(c >> 16);
          px[1] = static_cast<std::uint8_t>(c >> 8);
          px[2] = static_cast<std::uint8_t>(c);
          px[3] = static_cast<std::uint8_t>(c >> 24);
        }
      }
    }
  }
  return image;
}

std::optional<CursorSetImage> pixel_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::arrow:
      return pixel_art(arrow_cells, {0, 0});
    case CursorShape::pointing_hand:
      return pixel_art(hand_cells, {8.25, 0});
    case CursorShape::i_beam:
      return pixel_art(i_beam_cells, {5.25, 11.25});
    // There are no cells for these shapes, so the set gives no picture for them.
    case CursorShape::crosshair:
    case CursorShape::open_hand:
    case CursorShape::closed_hand:
    case CursorShape::none:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Names must match exactly, including case. Seven kinds share the arrow, and an unknown kind gives
// none rather than an arrow, so the caller gets no picture for it.
CursorShape cursor_shape(std::string_view kind) {
  for (std::string_view arrow : {"arrow", "dragCopy", "dragLink", "contextualMenu", "disappearingItem",
                                 "busyButClickable", "operationNotAllowed"})
    if (kind == arrow) return CursorShape::arrow;
  if (kind == "pointingHand") return CursorShape::pointing_hand;
  if (kind == "iBeam" || kind == "iBeamCursorForVerticalLayout") return CursorShape::i_beam;
  if (kind == "crosshair") return CursorShape::crosshair;
  if (kind == "openHand") return CursorShape::open_hand;
  if (kind == "closedHand") return CursorShape::closed_hand;
  return CursorShape::none;
}

// Later shapes cover earlier ones. At each sample the last shape hit replaces the colour without
// blending, so the order of the span matters.
CursorSetImage rasterize_shapes(Size size, Point hot_spot, std::span<const VectorShape> shapes) {
  return sample(size, hot_spot, [&](Point p) {
    std::optional<Colour> colour;
    for (const auto& shape : shapes)
      if (auto c = shape_colour(shape, p)) colour = c;
    return colour;
  });
}

CursorSetImage draw_discs(Size size, Point hot_spot, const std::array<Disc, 3>& discs) {
  return sample(size, hot_spot, [&](Point p) -> std::optional<Colour> {
    // Goes from the last disc to the first, so the last lies on top; testing before the decrement
    // visits 2, 1 and 0 without wrapping the unsigned index. Discs are not blended: 6 points from
    // the centre of "dot", only the middle disc counts.
    for (std::size_t i = discs.size(); i-- > 0;)
      if (std::hypot(p.x - discs[i].centre.x, p.y - discs[i].centre.y) <= discs[i].radius)
        return discs[i].colour;
    return std::nullopt;
  });
}

std::optional<CursorSetImage> draw_cursor_shape(CursorShape shape, Colour fill, Colour stroke) {
  switch (shape) {
    case CursorShape::arrow: {
      VectorShape outline = polygon(
          {{2, 2}, {2, 21.5}, {6.8, 17.3}, {10.1, 25}, {13.3, 23.6}, {10, 16.1}, {16.5, 16.1}}, fill, stroke);
      return rasterize_shapes({24, 32}, {2, 2}, std::span(&outline, 1));
    }
    case CursorShape::pointing_hand: {
      // The finger lines come after the hand, as they would otherwise vanish under its fill. They
      // are one point wide, in the stroke colour and without a border of their own.
      std::vector<VectorShape> shapes{
          polygon({{9, 2},
                   {12, 2},
                   {12.6, 3},
                   {12.6, 12.5},
                   {17, 13},
                   {21, 13.8},
                   {24, 15},
                   {25, 17},
                   {24.6, 22.5},
                   {22.5, 27},
                   {20, 29},
                   {11.5, 29},
                   {9, 27.5},
                   {4, 20.5},
                   {3.6, 18},
                   {5, 16.5},
                   {7, 16.8},
                   {8.6, 18.5},
                   {8.6, 3}},
                  fill, stroke),
          // The lines between the fingers.
          rectangle(12.4, 12.5, 13.4, 18, stroke, stroke, 0),
          rectangle(16.4, 13.3, 17.4, 18.3, stroke, stroke, 0),
          rectangle(20.4, 14.2, 21.4, 18.7, stroke, stroke, 0),
      };
      return rasterize_shapes({28, 32}, {10.8, 2}, shapes);
    }
    case CursorShape::i_beam: {
      // A stem and four serifs, each with its own outline. The hot spot is the middle of the stem:
      // (10 + 12.4) / 2 = 11.2 across and (2 + 22) / 2 = 12 down.
      std::vector<VectorShape> shapes{
          rectangle(10, 4, 12.4, 20, fill, stroke),      rectangle(5.5, 2, 10.5, 4.4, fill, stroke),
          rectangle(11.9, 2, 16.9, 4.4, fill, stroke),   rectangle(5.5, 19.6, 10.5, 22, fill, stroke),
          rectangle(11.9, 19.6, 16.9, 22, fill, stroke),
      };
      return rasterize_shapes({22, 24}, {11.2, 12}, shapes);
    }
    case CursorShape::crosshair: {
      std::vector<VectorShape> shapes{rectangle(11, 2, 13, 22, fill, stroke),
                                      rectangle(2, 11, 22, 13, fill, stroke)};
      return rasterize_shapes({24, 24}, {12, 12}, shapes);
    }
    case CursorShape::open_hand: {
      VectorShape hand = polygon({{6, 12},
                                  {7.5, 9.5},
                                  {9.5, 10.5},
                                  {10, 6},
                                  {12.5, 5},
                                  {13.5, 9.5},
                                  {15, 3.5},
                                  {17.5, 3.5},
                                  {18, 9.5},
                                  {20.5, 5},
                                  {23, 6},
                                  {22.5, 13},
                                  {26, 11},
                                  {28, 13},
                                  {25, 22},
                                  {22, 27},
                                  {12, 27.5},
                                  {7, 20}},
                                 fill, stroke);
      return rasterize_shapes({32, 32}, {16, 16}, std::span(&hand, 1));
    }
    case CursorShape::closed_hand: {
      VectorShape hand =
          polygon({{6, 15.5}, {7, 12.5},   {9.5, 11.5}, {11, 13}, {11.5, 10.5}, {13.5, 9},  {15.5, 10.5},
                   {16.5, 9}, {18.5, 8.5}, {20, 10.5},  {21, 9},  {23.5, 9.5},  {24.5, 12}, {26, 11.5},
                   {27, 14},  {26.5, 20},  {24, 25},    {19, 27}, {12, 27},     {8, 24},    {6.5, 19}},
                  fill, stroke);
      return rasterize_shapes({32, 32}, {16, 16}, std::span(&hand, 1));
    }
    case CursorShape::none:
      return std::nullopt;
  }
  return std::nullopt;
}

// The discs ignore the kind, so they give a picture even for an unknown one. "macos" and "light"
// use the same outlines with fill and stroke swapped. An unknown set gives nothing.
std::optional<CursorSetImage> cursor_set_image(std::string_view set_id, std::string_view kind) {
  if (set_id == "dot")
    return draw_discs({28, 28}, {14, 14},
                      {Disc{{14, 14}, 11, grey(0, 70)}, Disc{{14, 14}, 7, grey(255, 230)},
                       Disc{{14, 14}, 5, grey(30, 255)}});
  if (set_id == "touch")
    return draw_discs({32, 32}, {16, 16},
                      {Disc{{16, 16}, 14, grey(255, 150)}, Disc{{16, 16}, 11.5, grey(120, 120)},
                       Disc{{16, 16}, 4, grey(40, 220)}});
  if (set_id == "macos") return draw_cursor_shape(cursor_shape(kind), grey(20, 255), grey(255, 255));
  if (set_id == "light") return draw_cursor_shape(cursor_shape(kind), grey(255, 255), grey(20, 255));
  if (set_id == "pixel") return pixel_cursor(cursor_shape(kind));
  return std::nullopt;
}

}  // namespace cw::session
