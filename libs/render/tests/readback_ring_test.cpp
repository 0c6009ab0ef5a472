// Frames read back through the ring while the next ones are drawn.
#include "cw/render/gpu/readback_ring.hpp"

#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace cw::render {
namespace {

using testing::Gpu;

// With no layers the backdrop fills the frame, so any one pixel tells which frame a copy holds.
ComposedFrame solid_frame(std::uint32_t w, std::uint32_t h, Color c) {
  ComposedFrame frame;
  frame.width = w;
  frame.height = h;
  frame.backdrop.value = Backdrop::Color{c};
  return frame;
}

// Each copy holds the frame drawn before it was started, not a later one
// drawn into the same target while it was in flight; sizes may change.
TEST(ReadbackRing, EachCopyHoldsItsOwnFrameInOrder) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ReadbackRing ring(2);
  // Channels of exactly 0 or 1 become 0 or 255, so the checks below can compare for equality.
  const std::array<Color, 4> colours{{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}}};
  const std::array<std::uint32_t, 4> widths{5, 5, 5, 7};
  std::vector<std::vector<std::uint8_t>> got;
  // The buffer is sized from the oldest copy, not from the frame drawn last, because the two can
  // differ in width. A failed ASSERT leaves only this lambda; the count check after the loops then
  // stops the test.
  auto finish = [&] {
    std::vector<std::uint8_t> out(ring.oldest_size());
    auto done = ring.finish_oldest(*g.compositor, out);
    ASSERT_TRUE(done) << done.error().to_string();
    got.push_back(std::move(out));
  };
  for (std::size_t i = 0; i < colours.size(); ++i) {
    ASSERT_TRUE(draw_layers(*g.compositor, solid_frame(widths[i], 3, colours[i])));
    ASSERT_TRUE(ring.start(*g.compositor));
    // Waiting for a second copy means frame 0 is finished only after frame 1 was drawn into the
    // target and its copy started. One copy remains after the loop and is drained below.
    if (ring.pending() > 1) finish();
  }
  while (ring.pending() > 0) finish();

  ASSERT_EQ(got.size(), colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    ASSERT_EQ(got[i].size(), std::size_t{widths[i]} * 3 * 4) << "frame " << i;
    // The last pixel of the last row is wrong if rows are misplaced or the copy is cut short.
    const std::uint8_t* last = &got[i][got[i].size() - 4];
    EXPECT_EQ(last[0], colours[i].r * 255) << "frame " << i;
    EXPECT_EQ(last[1], colours[i].g * 255) << "frame " << i;
    EXPECT_EQ(last[2], colours[i].b * 255) << "frame " << i;
    EXPECT_EQ(last[3], 255) << "frame " << i;
  }
}

TEST(ReadbackRing, RefusesWhatItCannotDo) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ReadbackRing ring(1);
  auto early = ring.start(*g.compositor);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().to_string(), "nothing rendered");
  // 32 bytes, exactly one 4 × 2 frame.
  std::vector<std::uint8_t> out(4 * 2 * 4);
  EXPECT_FALSE(ring.finish_oldest(*g.compositor, out)) << "nothing in flight";

  ASSERT_TRUE(draw_layers(*g.compositor, solid_frame(4, 2, {1, 0, 0, 1})));
  ASSERT_TRUE(ring.start(*g.compositor));
  EXPECT_FALSE(ring.start(*g.compositor)) << "its one buffer is in flight";
  std::vector<std::uint8_t> small(3);
  EXPECT_FALSE(ring.finish_oldest(*g.compositor, small));
  EXPECT_EQ(ring.pending(), 0u) << "a failed finish still frees the buffer";
  // No new draw is needed: the target still holds the frame, and the failed finish gave back the
  // only buffer.
  ASSERT_TRUE(ring.start(*g.compositor));
  EXPECT_TRUE(ring.finish_oldest(*g.compositor, out));
}

// Straight into the caller's bytes: the same as read_back_frame, in either
// order; nothing drawn or a buffer of another size is refused.
TEST(ReadBackFrameInto, SameBytesAsReadBackFrame) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  std::vector<std::uint8_t> out(6 * 4 * 4);
  auto early = read_back_frame_into(*g.compositor, out);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().to_string(), "nothing rendered");

  ComposedFrame frame = solid_frame(6, 4, {1, 0.5, 0, 1});
  // A half-transparent blue rectangle in the top left corner makes the pixels differ by place, and
  // the backdrop has unequal red and blue, so flipped rows or swapped channels would show.
  frame.layers.push_back({DrawLayer::SolidRect{std::nullopt, {0, 0, 3, 2}, {0, 0, 1, 0.5}, 0}});
  ASSERT_TRUE(draw_layers(*g.compositor, frame));
  for (PixelOrder order : {PixelOrder::Rgba, PixelOrder::Bgra}) {
    ASSERT_TRUE(read_back_frame_into(*g.compositor, out, order));
    auto image = read_back_frame(*g.compositor, order);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(out, image->pixels);
  }
  // One pixel short of the 96 bytes needed.
  std::vector<std::uint8_t> small(out.size() - 4);
  EXPECT_FALSE(read_back_frame_into(*g.compositor, small));
}

}  // namespace
}  // namespace cw::render
