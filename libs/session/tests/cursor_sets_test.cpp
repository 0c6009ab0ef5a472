/*
 * Checks the built-in cursor pictures by reading single pixels out of the images that
 * cursor_set_image, draw_discs and rasterize_shapes return. Shapes and hot spots are given in
 * points and images in pixels, two to a point, so most expected numbers are conversions between
 * the two. The tests go from sizes and lookups through outlines, discs and the cell-based set to
 * the mapping from cursor kinds to shapes. They need no session or GPU and share only the pixel
 * reader and three colours.
 */
#include "cw/session/cursor_sets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace cw::session {
namespace {

// The channels are int because a std::uint8_t would be printed as a character in a failure
// message.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Rows follow each other without padding, 4 bytes a pixel: in a picture 48 wide, (4, 20) starts at
// byte (20 * 48 + 4) * 4 = 3856. Nothing checks the range, so x and y must lie inside the image.
Rgba pixel(const CursorSetImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.pixel_width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Rgba white{255, 255, 255, 255};
constexpr Rgba dark{20, 20, 20, 255};
constexpr Rgba clear{0, 0, 0, 0};

TEST(CursorSets, SizesAndHotSpots) {
  struct Case {
    std::string set, kind;
    std::uint32_t width, height;
    project::Point hot;
  };
  // Width and height are pixels, hot spots are points. In the "pixel" set a cell is 3 pixels or
  // 1.5 points, so the iBeam of 7 by 15 cells is 21 by 45 pixels, with its hot spot in the middle
  // cell at 3.5 * 1.5 = 5.25 and 7.5 * 1.5 = 11.25.
  std::vector<Case> cases{
      {"macos", "arrow", 48, 64, {2, 2}},
      {"light", "dragCopy", 48, 64, {2, 2}},
      {"macos", "pointingHand", 56, 64, {10.8, 2}},
      {"macos", "iBeamCursorForVerticalLayout", 44, 48, {11.2, 12}},
      {"light", "crosshair", 48, 48, {12, 12}},
      {"macos", "openHand", 64, 64, {16, 16}},
      {"macos", "closedHand", 64, 64, {16, 16}},
      {"dot", "arrow", 56, 56, {14, 14}},
      {"dot", "resizeLeftRight", 56, 56, {14, 14}},
      {"touch", "anything", 64, 64, {16, 16}},
      {"pixel", "arrow", 36, 54, {0, 0}},
      {"pixel", "pointingHand", 48, 54, {8.25, 0}},
      {"pixel", "iBeam", 21, 45, {5.25, 11.25}},
  };
  for (const auto& c : cases) {
    auto image = cursor_set_image(c.set, c.kind);
    ASSERT_TRUE(image) << c.set << " " << c.kind;
    EXPECT_EQ(image->pixel_width, c.width) << c.set << " " << c.kind;
    EXPECT_EQ(image->pixel_height, c.height) << c.set << " " << c.kind;
    EXPECT_EQ(image->hot_spot, c.hot) << c.set << " " << c.kind;
    EXPECT_EQ(image->rgba.size(), std::size_t{c.width} * c.height * 4);
  }
  // The image's own width and height are in points, half of its 36 by 54 pixels.
  EXPECT_EQ(cursor_set_image("pixel", "arrow")->width, 18);
  EXPECT_EQ(cursor_set_image("pixel", "arrow")->height, 27);

  // Names must match exactly, including case, and a set without a shape for a kind gives no image
  // instead of an arrow.
  for (auto [set, kind] : std::vector<std::pair<std::string, std::string>>{{"macos", "resizeLeftRight"},
                                                                           {"pixel", "crosshair"},
                                                                           {"Macos", "arrow"},
                                                                           {"macos-tahoe", "arrow"},
                                                                           {"", "arrow"},
                                                                           {"light", "Arrow"}})
    EXPECT_FALSE(cursor_set_image(set, kind)) << set << " " << kind;
  // The dot set draws the same picture for either kind, even one for which "macos" has none.
  EXPECT_EQ(cursor_set_image("dot", "arrow"), cursor_set_image("dot", "resizeLeftRight"));
}

TEST(CursorSets, OutlineReachesInsideAndOutsideTheEdge) {
  auto macos = cursor_set_image("macos", "arrow");
  ASSERT_TRUE(macos);
  // The arrow's left edge is at x = 2 points (pixel column 4).
  EXPECT_EQ(pixel(*macos, 8, 24), dark);    // well inside
  EXPECT_EQ(pixel(*macos, 4, 20), white);   // the 0.5 points inside the edge
  EXPECT_EQ(pixel(*macos, 5, 20), white);   // up to 1 point inside: still within 1.1
  EXPECT_EQ(pixel(*macos, 3, 20), white);   // the 0.5 points outside
  EXPECT_EQ(pixel(*macos, 2, 20), clear);   // beyond half the stroke width
  EXPECT_EQ(pixel(*macos, 40, 60), clear);  // away from the shape

  // The light set swaps the two colours: the same pixels are white inside and dark along the edge.
  auto light = cursor_set_image("light", "arrow");
  EXPECT_EQ(pixel(*light, 8, 24), white);
  EXPECT_EQ(pixel(*light, 4, 20), dark);

  // A finger line of the pointing hand: the stroke colour inside the fill.
  auto hand = cursor_set_image("macos", "pointingHand");
  EXPECT_EQ(pixel(*hand, 25, 30), white);
  EXPECT_EQ(pixel(*hand, 30, 44), dark);
}

TEST(CursorSets, DiscsAverageTheirSamplesByAlpha) {
  auto dot = cursor_set_image("dot", "arrow");
  ASSERT_TRUE(dot);
  EXPECT_EQ(pixel(*dot, 28, 28), (Rgba{30, 30, 30, 255}));     // the centre disc
  EXPECT_EQ(pixel(*dot, 28, 16), (Rgba{255, 255, 255, 230}));  // 6 points above the centre
  EXPECT_EQ(pixel(*dot, 28, 8), (Rgba{0, 0, 0, 70}));          // 10 points above
  EXPECT_EQ(pixel(*dot, 0, 0), clear);

  // Half of a pixel's samples in a disc: colour of the disc, half its alpha.
  std::array<Disc, 3> discs{Disc{{1, 1}, 0, 0}, Disc{{1, 1}, 0, 0},
                            Disc{{100.25, 0.25}, 100, grey(200, 200)}};
  // The third disc's left edge is at 100.25 - 100 = 0.25 points, halfway through pixel 0, which
  // spans 0 to 0.5. That pixel gets half the alpha, 100, but keeps the grey of 200, because
  // uncovered samples do not darken the colour. The two discs of radius 0 add nothing.
  auto half = draw_discs({1, 1}, {0, 0}, discs);
  ASSERT_EQ(half.pixel_width, 2u);
  EXPECT_EQ(pixel(half, 1, 0).r, 200);
  EXPECT_EQ(pixel(half, 1, 0).a, 200);
  EXPECT_EQ(pixel(half, 0, 0), (Rgba{200, 200, 200, 100}));

  // A shape without points covers nothing; sizes round up to whole pixels.
  std::vector<VectorShape> none{VectorShape{}};
  // 1.2 points are 2.4 pixels and round up to 3; 0.3 points are 0.6 and round up to 1. That makes
  // 3 * 1 * 4 = 12 bytes, all zero.
  auto blank = rasterize_shapes({1.2, 0.3}, {0, 0}, none);
  EXPECT_EQ(blank.pixel_width, 3u);
  EXPECT_EQ(blank.pixel_height, 1u);
  EXPECT_EQ(blank.rgba, std::vector<std::uint8_t>(12, 0));
}

TEST(CursorSets, PixelSetIsTheCellPictureThreeByThree) {
  // In these pictures '#' is the dark outline, '.' the white fill and a space is transparent.
  const std::vector<std::string> arrow{
      "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ", "#....#      ",
      "#.....#     ", "#......#    ", "#.......#   ", "#........#  ", "#.........# ", "#.....######",
      "#..#..#     ", "#.#.#..#    ", "##  #..#    ", "#    #..#   ", "     #..#   ", "      ##    ",
  };
  const std::vector<std::string> i_beam{"### ###", "   #   ", "   #   ", "   #   ", "   #   ",
                                        "   #   ", "   #   ", "   #   ", "   #   ", "   #   ",
                                        "   #   ", "   #   ", "   #   ", "   #   ", "### ###"};
  for (auto [kind, cells] : {std::pair{"arrow", &arrow}, std::pair{"iBeam", &i_beam}}) {
    auto image = cursor_set_image("pixel", kind);
    ASSERT_TRUE(image);
    for (std::uint32_t y = 0; y < image->pixel_height; ++y) {
      for (std::uint32_t x = 0; x < image->pixel_width; ++x) {
        // Integer division maps each block of three by three pixels to one cell. The loops follow
        // the image's size, so an image larger than the cell picture would read past its rows.
        char cell = (*cells)[y / 3][x / 3];
        Rgba expected = cell == '#' ? dark : cell == '.' ? white : clear;
        // Stops at the first wrong pixel; the arrow alone has 36 * 54 = 1944 of them.
        ASSERT_EQ(pixel(*image, x, y), expected) << kind << " at " << x << "," << y;
      }
    }
  }
}

TEST(CursorSets, KindsMapToShapes) {
  // These kinds have no shape of their own here and share the arrow, whereas an unknown or wrongly
  // cased kind gives `none`.
  for (const char* kind : {"arrow", "dragCopy", "dragLink", "contextualMenu", "disappearingItem",
                           "busyButClickable", "operationNotAllowed"})
    EXPECT_EQ(cursor_shape(kind), CursorShape::arrow) << kind;
  EXPECT_EQ(cursor_shape("pointingHand"), CursorShape::pointing_hand);
  EXPECT_EQ(cursor_shape("iBeam"), CursorShape::i_beam);
  EXPECT_EQ(cursor_shape("openHand"), CursorShape::open_hand);
  EXPECT_EQ(cursor_shape("closedHand"), CursorShape::closed_hand);
  EXPECT_EQ(cursor_shape("resizeUpDown"), CursorShape::none);
  EXPECT_EQ(cursor_shape("Arrow"), CursorShape::none);
}

}  // namespace
}  // namespace cw::session
