#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace cw::render {
namespace {

using testing::Gpu;
using testing::pixel;

TEST(Compositor, SolidBackdropReadsBack) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame;
  frame.width = 8;
  frame.height = 4;
  frame.backdrop.value = Backdrop::Color{{1.0f, 0.0f, 0.0f, 1.0f}};
  FrameImage image = g.draw(frame);
  ASSERT_EQ(image.pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 7, 3), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
}  // namespace cw::render
