/*
 * Runs parse_hex_color over a table of texts that must give an exact colour and a list of texts
 * that must give none.
 */
#include <gtest/gtest.h>

#include "cw/render/color.hpp"

namespace cw::render {
namespace {

TEST(ParseHexColor, ReadsTheThreeForms) {
  struct Row {
    const char* text;
    Color expected;
  };
  // In the short form each digit stands for a pair, so #0f0 reads as 00 ff 00. Eight digits end in
  // alpha: 80 is 128, or 128 / 255 = 0.50196.
  const Row rows[] = {
      {"#fa4a32", {250 / 255.0f, 74 / 255.0f, 50 / 255.0f, 1.0f}},
      {"fa4a32", {250 / 255.0f, 74 / 255.0f, 50 / 255.0f, 1.0f}},
      {"##fa4a32", {250 / 255.0f, 74 / 255.0f, 50 / 255.0f, 1.0f}},
      {"  #fa4a32\n", {250 / 255.0f, 74 / 255.0f, 50 / 255.0f, 1.0f}},
      {"\u3000#FA4A32\u00a0", {250 / 255.0f, 74 / 255.0f, 50 / 255.0f, 1.0f}},
      {"#FFF", {1, 1, 1, 1}},
      {"#0f0", {0, 1, 0, 1}},
      {"#00000080", {0, 0, 0, 128 / 255.0f}},
  };
  for (const Row& row : rows) {
    auto c = parse_hex_color(row.text);
    ASSERT_TRUE(c) << row.text;
    EXPECT_EQ(*c, row.expected) << row.text;
  }
  auto c = parse_hex_color("#fa4a32");
  EXPECT_NEAR(c->r, 0.98039, 1e-5);
  EXPECT_NEAR(c->g, 0.29020, 1e-5);
  EXPECT_NEAR(c->b, 0.19608, 1e-5);
  EXPECT_NEAR(parse_hex_color("#00000080")->a, 0.50196, 1e-5);
}

// Some of these have an accepted length and fail by their characters: é takes two bytes in UTF-8,
// so #12é45 has six bytes after the #.
TEST(ParseHexColor, OtherTextsAreNotColours) {
  for (const char* text : {"#12345", "#1234567", "", "#", "##", "#12g456", "#+12345", "#12\u00e945", "#ff ff",
                           "0x123456", "#123456789"})
    EXPECT_FALSE(parse_hex_color(text)) << text;
}

}  // namespace
}  // namespace cw::render
