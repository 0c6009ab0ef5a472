/*
 * Checks how text becomes an OutputAspect and how a ratio is then used and labelled. from_text()
 * gives an aspect, automatic or with a ratio, or else an error text. ratio() takes a number
 * without that check, so ratio_in_use() and aspect_ratio_label() have to treat unusable numbers as
 * automatic. The tests share no state.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cw/project/config.hpp"

namespace cw::project {
namespace {

TEST(OutputAspect, TextsThatRead) {
  struct Case {
    const char* text;
    std::optional<double> ratio;  // none: Auto
  };
  const Case cases[] = {
      {"auto", std::nullopt},
      {"AUTO", std::nullopt},
      {"Auto", std::nullopt},
      {" auto ", std::nullopt},
      {"\u3000auto\u00a0", std::nullopt},
      {"16:9", 16.0 / 9.0},
      {"16x9", 16.0 / 9.0},
      {"16X9", 16.0 / 9.0},
      {"16/9", 16.0 / 9.0},
      {" 16 : 9 ", 16.0 / 9.0},
      {"4:3", 4.0 / 3.0},
      {"1x3", 1.0 / 3.0},
      {"1.5", 1.5},
      {"+2", 2},
      {"1e3", 1000},
      {"12.", 12},
      {".5", 0.5},
      {"4.9e-324", 4.9e-324},  // subnormal, still above 0
  };
  for (const auto& c : cases) {
    auto a = OutputAspect::from_text(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    if (c.ratio) {
      EXPECT_EQ(*a, OutputAspect::ratio(*c.ratio)) << c.text;
    } else {
      EXPECT_EQ(*a, OutputAspect::automatic()) << c.text;
    }
  }
}

// The value must be finite and above zero: 1e400 overflows and -0 is not above zero. The
// multiplication sign in the 16×9 text is no separator, unlike a plain x.
TEST(OutputAspect, TextsThatFailQuoteTheTextUntrimmed) {
  const char* cases[] = {"16:0", "0:9",       "-16:9",     "16:",   ":9",   "16:9:1", "16 by 9",
                         "",     "   ",       "auto auto", "inf",   "NaN",  "1e400",  "-0",
                         "0x10", "16\u00d79", "1e",        "1.2.3", "0x1A", "1 000",  "infinity:1"};
  for (const char* text : cases) {
    auto a = OutputAspect::from_text(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error(), std::string("aspect ratio must be \"auto\" or width / height as a number, not \"") +
                             text + "\"");
  }
  // Blanks at both ends stay in the message, while the tab, quote and backslash come back escaped.
  auto quoted = OutputAspect::from_text("  16:0 \t\"\\");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error(),
            "aspect ratio must be \"auto\" or width / height as a number, not \"  16:0 \\t\\\"\\\\\"");
}

TEST(OutputAspect, RatiosNotAboveZeroAreKeptButUsedAsAuto) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double r : {0.0, -1.0, -0.0, nan, inf}) {
    EXPECT_FALSE(OutputAspect::ratio(r).ratio_in_use()) << r;
    EXPECT_EQ(aspect_ratio_label(OutputAspect::ratio(r)), "Auto") << r;
  }
  EXPECT_EQ(OutputAspect::ratio(1.5).ratio_in_use(), 1.5);
  EXPECT_FALSE(OutputAspect::automatic().ratio_in_use());
}

TEST(OutputAspect, Labels) {
  struct Case {
    double ratio;
    const char* label;
  };
  // A named label needs a ratio within about a millionth of the named one: 0.9999995 is 5e-7 away
  // from 1 and matches, 1.0000011 is 1.1e-6 away and shows as 1.000. Ratios without a name show
  // three decimals.
  const Case cases[] = {
      {16.0 / 9.0, "Wide 16:9"},  {1.7777778, "Wide 16:9"},
      {1.778, "1.778"},           {1, "Square 1:1"},
      {4.0 / 3.0, "Classic 4:3"}, {0.5625, "Vertical 9:16"},
      {0.75, "Tall 3:4"},         {0.8, "Portrait 4:5"},
      {7.0 / 3.0, "2.333"},       {2, "2.000"},
      {1.0000011, "1.000"},       {0.9999995, "Square 1:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(aspect_ratio_label(OutputAspect::ratio(c.ratio)), c.label) << c.ratio;
  EXPECT_EQ(aspect_ratio_label(OutputAspect::automatic()), "Auto");
}

}  // namespace
}  // namespace cw::project
