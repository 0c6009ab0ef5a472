#include "cw/agent/frame_change.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace cw::agent {
namespace {

constexpr std::size_t W = 640, H = 360;

using Frame = std::vector<std::uint8_t>;

Frame grey(std::size_t size = W * H) {
  return Frame(size, 100);
}

// `count` pixels from the top left, row by row inside a box `box_w` wide.
Frame with_changes(std::size_t count, std::size_t box_w, int delta = 60) {
  Frame f = grey();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (k / box_w) * W + k % box_w;
    f[i] = static_cast<std::uint8_t>(100 + delta);
  }
  return f;
}

TEST(FrameChange, ClassifiesBySpreadOfChangedPixels) {
  const Frame a = grey();
  struct Case {
    const char* name;
    Frame b;
    MotionLevel want;
  };
  Frame corners = grey();
  corners[0] = 200;
  corners[W * H - 1] = 0;
  for (std::size_t k = 1; k < 40; ++k) corners[k * W] = 200;  // enough pixels to count
  const std::vector<Case> cases{
      {"equal frames", grey(), MotionLevel::Still},
      {"25 changed pixels (0.000109)", with_changes(25, 5), MotionLevel::Still},
      {"26 changed pixels (0.000113)", with_changes(26, 13), MotionLevel::Small},
      {"a 10 x 10 square", with_changes(100, 10), MotionLevel::Small},
      {"opposite corners", corners, MotionLevel::Large},
      {"differences of 14", with_changes(2000, 50, 14), MotionLevel::Still},
      {"differences of -14", with_changes(2000, 50, -14), MotionLevel::Still},
      {"differences of 15", with_changes(2000, 50, 15), MotionLevel::Small},
      {"differences of -15", with_changes(2000, 50, -15), MotionLevel::Small},
      {"every pixel", Frame(W * H, 0), MotionLevel::Large},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_frame_change(a, c.b, W), c.want) << c.name;
}

TEST(FrameChange, ComparesTheCommonLengthAgainstTheFirstFramesRows) {
  // The second frame ends before the change: nothing is compared there.
  Frame a = grey();
  for (std::size_t i = W * 300; i < W * H; ++i) a[i] = 0;
  EXPECT_EQ(classify_frame_change(a, grey(W * 300), W), MotionLevel::Still);
  // The total comes from the first frame: 25 changed pixels of a 640 x 10
  // first frame are a wide share even against a long second frame.
  EXPECT_EQ(classify_frame_change(grey(W * 10), with_changes(25, 25), W), MotionLevel::Small);
  // Shorter than one row: the total is 1, so one changed pixel is large.
  EXPECT_EQ(classify_frame_change(Frame{100, 100}, Frame{100, 0}, W), MotionLevel::Large);
  EXPECT_EQ(classify_frame_change(Frame{}, Frame{}, W), MotionLevel::Still);
}

TEST(FrameChange, WidthZeroCountsAsOne) {
  const Frame a(100, 0);
  Frame b = a;
  b[40] = 50;
  // One column of 100 rows: the box of one pixel is 1 % of the frame.
  EXPECT_EQ(classify_frame_change(a, b, 0), classify_frame_change(a, b, 1));
  EXPECT_EQ(classify_frame_change(a, b, 0), MotionLevel::Small);
  EXPECT_EQ(compare_motion_frames(a, b, 0), MotionLevel::Small);
}

}  // namespace
}  // namespace cw::agent
