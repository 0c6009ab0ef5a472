#include "cw/ui/textures.hpp"

#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"

namespace cw::ui {
namespace {

TEST(Textures, DecodedImagesArePremultipliedOnUpload) {
  // A 2 × 1 PNG made and decoded by libs/image: half-transparent red, opaque blue.
  const image::Image src{2, 1, {255, 0, 0, 128, 0, 0, 255, 255}};
  auto png = image::encode_png(src);
  ASSERT_TRUE(png.has_value());
  auto decoded = image::decode_image(std::span<const std::uint8_t>(*png));
  ASSERT_TRUE(decoded.has_value());
  testing::Harness h;
  auto id = upload_image(h.ctx(), "photo", *decoded);
  ASSERT_TRUE(id.has_value());
  const auto& tex = h.textures().all().back();
  EXPECT_EQ(tex.name, "photo");
  EXPECT_EQ(tex.width, 2);
  EXPECT_EQ(tex.rgba, (std::vector<std::uint8_t>{128, 0, 0, 128, 0, 0, 255, 255}));
  // A view whose pixels do not match its size is refused.
  EXPECT_FALSE(upload_image(h.ctx(), "bad", image::ImageView{3, 1, decoded->rgba}).has_value());
}

}  // namespace
}  // namespace cw::ui
