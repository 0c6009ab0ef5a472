#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.hpp"

namespace cw::render {
namespace {

using testing::Gpu;

TEST(Textures, ZeroSizeUploadsOneTexel) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const std::vector<std::uint8_t> texel{1, 2, 3, 4};
  auto t = upload_texture(g.gpu.device, *g.gpu.queue, 0, 0, texel, "tiny");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ((*t)->width, 1u);
  EXPECT_EQ((*t)->height, 1u);
  EXPECT_EQ(*gpu::read_texture((*t)->texture), texel);
}

// Pixels of the wrong length would make GL read past the caller's buffer.
TEST(Textures, PixelsOfTheWrongLengthAreRefused) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const std::vector<std::uint8_t> short_pixels(4 * 4 * 4 - 1);
  auto t = upload_texture(g.gpu.device, *g.gpu.queue, 4, 4, short_pixels, "short");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, RenderError::Kind::InvalidData);
  auto video = new_video_texture(g.gpu.device, 2, 2, "video");
  ASSERT_TRUE(video);
  EXPECT_FALSE(g.gpu.queue->write_texture(video->texture, std::vector<std::uint8_t>(15)));
  EXPECT_TRUE(g.gpu.queue->write_texture(video->texture, std::vector<std::uint8_t>(16)));
}

TEST(Textures, SizesBeyondTheDeviceAreRefusedNamingTheLimit) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const gpu::Limits& limits = g.gpu.device->limits();
  auto wide = new_video_texture(g.gpu.device, limits.max_texture_2d + 1, 4, "wide");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, RenderError::Kind::Limit);
  EXPECT_NE(wide.error().message.find("2D texture limit of " + std::to_string(limits.max_texture_2d)),
            std::string::npos)
      << wide.error().message;

  Lut big;
  big.size = limits.max_texture_3d + 1;
  big.entries.resize(3);  // refused on its size before its entries count
  EXPECT_FALSE(create_lut_texture(g.gpu.device, *g.gpu.queue, big, "big"));

  // Sizes computed in floats are checked before they become integers.
  EXPECT_FALSE(g.gpu.device->check_extent_2d(std::nan(""), 4));
  EXPECT_FALSE(g.gpu.device->check_extent_2d(INFINITY, 4));
  EXPECT_FALSE(g.gpu.device->check_extent_2d(4, -1));
  EXPECT_FALSE(g.gpu.device->check_extent_2d(1e12, 4));
  EXPECT_EQ(*g.gpu.device->check_extent_2d(0, 2.5), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
}

TEST(Textures, LookUpTableAsHalfFloats) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  Lut lut = Lut::identity(2);
  lut.entries[0] = 1.2f;
  lut.entries[1] = -0.1f;
  lut.entries[2] = 0.5f;
  lut.entries[3] = std::nanf("");  // would turn every graded pixel to NaN
  lut.entries[4] = 1.0f / 3;
  lut.title = "Look";
  auto t = create_lut_texture(g.gpu.device, *g.gpu.queue, lut, "look");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ((*t)->size, 2u);
  EXPECT_EQ((*t)->title, "Look");
  auto bytes = gpu::read_texture((*t)->texture);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 8u * 8);
  auto half_at = [&](std::size_t i) {
    return static_cast<std::uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  };
  EXPECT_EQ(half_at(0), 0x3c00);  // 1.2 clamped to 1
  EXPECT_EQ(half_at(1), 0x0000);  // -0.1 clamped to 0
  EXPECT_EQ(half_at(2), 0x3800);  // 0.5
  EXPECT_EQ(half_at(3), 0x3c00);  // alpha 1
  EXPECT_EQ(half_at(4), 0x0000);  // not a number: 0
  EXPECT_EQ(half_at(5), 0x3555);  // 1/3 rounded to nearest
  Lut wrong = Lut::identity(2);
  wrong.entries.pop_back();
  EXPECT_FALSE(create_lut_texture(g.gpu.device, *g.gpu.queue, wrong, "wrong"));
}

TEST(Textures, Premultiply) {
  std::vector<std::uint8_t> px{200, 100, 50, 128, 9, 8, 7, 0, 10, 20, 30, 255};
  premultiply(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
}

}  // namespace
}  // namespace cw::render
