#include <gtest/gtest.h>

#include "cw/image/image.hpp"

namespace cw::image {
namespace {

// A row or column of pixels whose four channels all hold the given values.
Image line(std::vector<int> values, bool across) {
  const auto n = static_cast<std::uint32_t>(values.size());
  Image image{across ? n : 1, across ? 1 : n, {}};
  for (int v : values) image.rgba.insert(image.rgba.end(), 4, static_cast<std::uint8_t>(v));
  return image;
}

std::vector<int> red_values(const Image& image) {
  std::vector<int> out;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.push_back(image.rgba[i]);
  return out;
}

TEST(ResizeTriangle, WeightsWorkedByHand) {
  struct Case {
    std::vector<int> source;
    std::uint32_t size;
    std::vector<int> expected;
  };
  // Halving: the filter spans two source pixels each side; weights 0.75, 0.75, 0.25 (normalised).
  // Doubling: plain linear interpolation between pixel centres, edges held.
  for (const Case& c : {Case{{0, 0, 255, 255}, 2, {36, 219}}, Case{{0, 255}, 4, {0, 64, 191, 255}},
                        Case{{10, 20, 30}, 3, {10, 20, 30}}, Case{{0, 90, 180}, 1, {90}}}) {
    for (bool across : {true, false}) {
      auto out = resize_triangle(line(c.source, across), across ? c.size : 1, across ? 1 : c.size);
      ASSERT_TRUE(out) << out.error().to_string();
      EXPECT_EQ(red_values(*out), c.expected) << (across ? "across" : "down");
      // Every channel, alpha too, goes through the same filter.
      EXPECT_EQ(*out, line(c.expected, across));
    }
  }
}

TEST(ResizeTriangle, KeepsAFlatColourFlatAtAnySize) {
  Image flat{7, 5, {}};
  for (int i = 0; i < 35; ++i) flat.rgba.insert(flat.rgba.end(), {12, 200, 99, 77});
  for (auto [w, h] : {std::pair{3u, 2u}, {20u, 13u}, {1u, 1u}, {7u, 40u}}) {
    auto out = resize_triangle(flat, w, h);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->rgba.size(), std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out->rgba.size(); i += 4) {
      ASSERT_EQ(std::vector<int>(out->rgba.begin() + i, out->rgba.begin() + i + 4),
                (std::vector<int>{12, 200, 99, 77}))
          << w << "x" << h;
    }
  }
}

TEST(ResizeTriangle, BothAxesAtOnce) {
  // Every row 0, 0, 255, 255 and 4 rows: halving both sides gives 36, 219 in each row.
  Image rows{4, 4, {}};
  for (int y = 0; y < 4; ++y)
    for (int v : {0, 0, 255, 255}) rows.rgba.insert(rows.rgba.end(), 4, static_cast<std::uint8_t>(v));
  auto out = resize_triangle(rows, 2, 2);
  ASSERT_TRUE(out);
  EXPECT_EQ(red_values(*out), (std::vector<int>{36, 219, 36, 219}));
  // A strong reduction spans many source pixels per output pixel.
  Image wide{300, 2, std::vector<std::uint8_t>(300 * 2 * 4, 77)};
  auto narrow = resize_triangle(wide, 7, 1);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->rgba, std::vector<std::uint8_t>(7 * 4, 77));
}

TEST(ResizeTriangle, RefusesEmptyAndOversizedTargets) {
  Image one{1, 1, {1, 2, 3, 4}};
  for (auto [w, h] : {std::pair{0u, 1u}, {1u, 0u}, {16385u, 1u}}) {
    auto out = resize_triangle(one, w, h);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is<ImageError::InvalidInput>());
  }
  EXPECT_FALSE(resize_triangle(ImageView{2, 2, one.rgba}, 1, 1));
}

TEST(ResizeBox, AveragesBlocksAndRefusesEnlarging) {
  struct Case {
    std::vector<int> source;
    std::uint32_t size;
    std::vector<int> expected;
  };
  // Halving averages pairs (rounded to nearest); 3 → 2 takes blocks of one
  // and two; the same size copies.
  for (const Case& c : {Case{{0, 0, 255, 255}, 2, {0, 255}}, Case{{0, 90, 180}, 1, {90}},
                        Case{{10, 20, 31}, 2, {10, 26}}, Case{{7, 8, 9}, 3, {7, 8, 9}}}) {
    for (bool across : {true, false}) {
      auto out = resize_box(line(c.source, across), across ? c.size : 1, across ? 1 : c.size);
      ASSERT_TRUE(out) << out.error().to_string();
      EXPECT_EQ(*out, line(c.expected, across)) << (across ? "across" : "down");
    }
  }
  EXPECT_TRUE(resize_box(line({1, 2}, true), 3, 1).error().is<ImageError::InvalidInput>());
  EXPECT_TRUE(resize_box(line({1, 2}, true), 0, 1).error().is<ImageError::InvalidInput>());
}

TEST(ResizeLanczos, FlatStaysFlatAndAStepRingsWithinBytes) {
  // A flat colour keeps its value at any size: the weights sum to one.
  for (std::uint32_t size : {1u, 3u, 7u, 20u}) {
    auto out = resize_lanczos3(line(std::vector<int>(10, 77), true), size, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(red_values(*out), std::vector<int>(size, 77)) << size;
  }
  // Halving a sharp step: the far ends stay within the lobes' ripple of
  // their values, the middle passes between, more steeply than the triangle.
  auto step = resize_lanczos3(line({0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}, true), 6, 1);
  ASSERT_TRUE(step);
  const auto v = red_values(*step);
  EXPECT_LE(v.front(), 2);
  EXPECT_GE(v.back(), 253);
  EXPECT_LT(v[2], 128);
  EXPECT_GT(v[3], 128);
  const auto soft =
      red_values(*resize_triangle(line({0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}, true), 6, 1));
  EXPECT_GT(v[3] - v[2], soft[3] - soft[2]);
  EXPECT_TRUE(resize_lanczos3(line({1}, true), 0, 1).error().is<ImageError::InvalidInput>());
}

}  // namespace
}  // namespace cw::image
