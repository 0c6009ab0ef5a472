/*
 * Checks the text keys of device frames, the shapes drawn for a device around a recording, and the
 * parsing of aspect ratios. The drawing tests pass an area and compare the body, screen, content
 * and shapes with sizes worked out from the body's short side, s. The area's own proportions also
 * serve as the recording's and decide whether the device lies or stands.
 */
#include "cw/engine/device_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace cw::engine {
namespace {

TEST(DeviceFrameKey, ParsesOnlyExactKeys) {
  // White space around a key is cut, including kinds outside ASCII, but letter case must match.
  // One kind has a hyphen in its own name, so a key cannot simply be split at the first hyphen,
  // and that name alone is still a key without a colour.
  const std::vector<std::pair<std::string, std::optional<DeviceFrame>>> cases = {
      {"phone-black", DeviceFrame{DeviceKind::phone, DeviceColour::black}},
      {"  tablet-white\t", DeviceFrame{DeviceKind::tablet, DeviceColour::white}},
      {"\xE3\x80\x80phone-silver\xC2\xA0", DeviceFrame{DeviceKind::phone, DeviceColour::silver}},
      {"punch-hole-natural", DeviceFrame{DeviceKind::punch_hole, DeviceColour::natural}},
      {"Phone-black", std::nullopt},
      {"phone-gold", std::nullopt},
      {"phone", std::nullopt},
      {"watch-black", std::nullopt},
      {"punch-hole", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [key, frame] : cases) EXPECT_EQ(parse_device_frame(key), frame) << key;
}

TEST(DeviceFrameKey, EveryFrameRoundTrips) {
  // Goes through the listed kinds and colours in both directions. A new kind or colour has to be
  // added to these lists, or it is not checked.
  for (auto kind : {DeviceKind::phone, DeviceKind::punch_hole, DeviceKind::tablet}) {
    for (auto colour :
         {DeviceColour::black, DeviceColour::silver, DeviceColour::natural, DeviceColour::white}) {
      const DeviceFrame frame{kind, colour};
      EXPECT_EQ(parse_device_frame(device_frame_key(frame)), frame) << device_frame_key(frame);
    }
  }
  EXPECT_EQ(device_frame_key({DeviceKind::punch_hole, DeviceColour::natural}), "punch-hole-natural");
}

TEST(DeviceFrameShapes, WideAreaGivesALyingPhone) {
  const auto d = device_frame_shapes(DeviceKind::phone, DeviceColour::black, {0, 0, 1600, 900});
  // D = (1 - 0.092) * 13 / 6 + 0.092
  const double body_h = 1600 / 2.0593333333333335;
  EXPECT_DOUBLE_EQ(d.body.width, 1600);
  EXPECT_NEAR(d.body.height, 777, 0.1);
  EXPECT_NEAR(d.body.height, body_h, 1e-9);
  EXPECT_NEAR(d.body.y, (900 - body_h) / 2, 1e-9);
  EXPECT_DOUBLE_EQ(d.body.x, 0);
  EXPECT_TRUE(d.overlays_on_top);

  // Four buttons, then the edge, the band and the glass.
  ASSERT_EQ(d.shapes.size(), 7u);
  const double s = body_h;
  const double m = 0.009 * s;
  // The phone lies on its side, so buttons that belong to its long sides are on the bottom and top
  // edges. Each starts m inside or outside the edge line and is 2 * m high, so the line runs
  // through its middle.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(d.shapes[i].y, d.body.y + d.body.height - m, 1e-9);  // bottom edge
  EXPECT_NEAR(d.shapes[3].y, d.body.y - m, 1e-9);                                              // top edge
  EXPECT_DOUBLE_EQ(d.shapes[0].x, 0.15 * 1600);
  EXPECT_DOUBLE_EQ(d.shapes[0].width, 0.04 * 1600);
  EXPECT_NEAR(d.shapes[0].height, 2 * m, 1e-9);
  EXPECT_EQ(d.shapes[0].colour, "#232326");
  EXPECT_EQ(d.shapes[4].colour, "#55555b");
  EXPECT_NEAR(d.shapes[4].height, body_h, 1e-9);
  EXPECT_NEAR(d.shapes[4].radius, 0.17 * s, 1e-9);
  EXPECT_EQ(d.shapes[5].colour, "#2a2a2d");
  EXPECT_EQ(d.shapes[6].colour, "#050506");
  // The glass is inset from the body by 0.014 of the short side; body.x is 0 here, so the inset is
  // the whole x.
  EXPECT_NEAR(d.shapes[6].x, 0.014 * s, 1e-9);

  // The pill sits near the screen's left edge, centred vertically.
  ASSERT_EQ(d.overlays.size(), 1u);
  const auto& pill = d.overlays[0];
  EXPECT_EQ(pill.colour, "#000000");
  EXPECT_NEAR(pill.x, d.screen.x + 0.03 * d.screen.height, 1e-9);
  EXPECT_NEAR(pill.y + pill.height / 2, d.screen.y + d.screen.height / 2, 1e-9);
  EXPECT_NEAR(pill.height, 0.3 * d.screen.height, 1e-9);

  // The 16:9 recording lies in the wider screen, full height, centred.
  EXPECT_NEAR(d.content.height, d.screen.height, 1e-9);
  // The screen is 13/6 as wide as high and the recording 16/9, so the recording covers about 82 %
  // of the width. Its corners are then well away from the screen's and take the small radius.
  EXPECT_NEAR(d.content.width, 1600.0 / 900 * d.screen.height, 1e-9);
  EXPECT_NEAR(d.content.x + d.content.width / 2, d.screen.x + d.screen.width / 2, 1e-9);
  EXPECT_NEAR(d.content_radius, 0.012 * s, 1e-9);  // covers less than 95 % of the width
}

TEST(DeviceFrameShapes, TallAreaGivesAStandingTablet) {
  const auto d = device_frame_shapes(DeviceKind::tablet, DeviceColour::silver, {100, 50, 700, 1000});
  EXPECT_FALSE(d.overlays_on_top);
  EXPECT_TRUE(d.overlays.empty());
  // The bezel takes 0.122 of the short side in both directions, so the body is less slender than
  // its 0.7 screen: r is about 0.727. At 700 wide the body is about 963 high and starts near y =
  // 68.
  const double r = 1 / ((1 - 0.122) / 0.7 + 0.122);
  EXPECT_NEAR(d.body.width / d.body.height, r, 1e-12);
  EXPECT_DOUBLE_EQ(d.body.width, 700);  // 0.7 < r: the width limits
  EXPECT_DOUBLE_EQ(d.body.x, 100);
  EXPECT_NEAR(d.body.y, 50 + (1000 - d.body.height) / 2, 1e-9);
  // One button on the right edge, the three bands, then the camera dot.
  ASSERT_EQ(d.shapes.size(), 5u);
  // The tablet stands, so the short side is now the width, where the lying phone used the height.
  const double s = d.body.width;
  EXPECT_NEAR(d.shapes[0].x, d.body.x + d.body.width - 0.009 * s, 1e-9);
  EXPECT_NEAR(d.shapes[0].y, d.body.y + 0.06 * d.body.height, 1e-9);
  EXPECT_EQ(d.shapes[1].colour, "#eceef0");
  const auto& dot = d.shapes[4];
  EXPECT_EQ(dot.colour, "#1c1c20");
  EXPECT_NEAR(dot.width, 0.012 * s, 1e-9);
  EXPECT_NEAR(dot.x + dot.width / 2, d.screen.x + d.screen.width / 2, 1e-9);
  EXPECT_LT(dot.y + dot.height, d.screen.y);  // in the glass above the screen
  // A 0.7 recording nearly fills the 0.7-ish screen: the big corner radius.
  EXPECT_GE(d.content.width, 0.95 * d.screen.width);
  EXPECT_GE(d.content.height, 0.95 * d.screen.height);
  // The body's corner radius less the two insets leaves 0.004 * 700 = 2.8, so the lower bound of
  // 0.02 * 700 = 14 decides.
  EXPECT_NEAR(d.content_radius, std::max(0.065 * s - 0.011 * s - 0.05 * s, 0.02 * s), 1e-9);
}

TEST(DeviceFrameShapes, DegenerateAreasStayFinite) {
  // An empty area has no usable proportions: height 0 would mean dividing by zero. The second area
  // has a width, so checking for a zero width alone would not be enough.
  for (const project::Rect& area : {project::Rect{0, 0, 0, 0}, project::Rect{0, 0, 500, 0}}) {
    for (auto kind : {DeviceKind::phone, DeviceKind::punch_hole, DeviceKind::tablet}) {
      const auto d = device_frame_shapes(kind, DeviceColour::white, area);
      // One test on the sum is enough, because a NaN or an infinity in any term keeps the sum from
      // being finite.
      for (const auto& s : d.shapes) EXPECT_TRUE(std::isfinite(s.x + s.y + s.width + s.height + s.radius));
      EXPECT_TRUE(std::isfinite(d.content.x + d.content.y + d.content.width + d.content.height));
    }
  }
}

TEST(AspectRatio, ParsesColonOrSlash) {
  // Both numbers must be above zero and finite, with exactly one separator between them. Spaces
  // around either number are allowed. Words such as inf and nan are listed because common number
  // parsers accept them.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"16:9", 16.0 / 9},      {"4/3", 4.0 / 3},      {" 21 : 9 ", 21.0 / 9},   {"1.85:1", 1.85},
      {"16:0", std::nullopt},  {"0:9", std::nullopt}, {"-16:9", std::nullopt},  {"16x9", std::nullopt},
      {"abc", std::nullopt},   {"", std::nullopt},    {"16:9/2", std::nullopt}, {"inf:1", std::nullopt},
      {"nan:1", std::nullopt}, {"16:", std::nullopt},
  };
  // The ratios are compared exactly, which works because the expected values come from the same
  // division of the same numbers.
  for (const auto& [text, ratio] : cases) EXPECT_EQ(parse_aspect_ratio(text), ratio) << text;
}

}  // namespace
}  // namespace cw::engine
