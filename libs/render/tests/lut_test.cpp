#include <gtest/gtest.h>

#include "cw/render/gpu/device.hpp"
#include "cw/render/lut.hpp"

namespace cw::render {
namespace {

TEST(LutIdentity, EdgeAtLeastTwo) {
  for (std::uint32_t n : {0u, 1u, 2u}) {
    const Lut lut = Lut::identity(n);
    EXPECT_EQ(lut.size, 2u);
    EXPECT_EQ(lut.entries.size(), 8u * 3);
    EXPECT_EQ(lut.title, "Identity");
  }
  const Lut three = Lut::identity(3);
  ASSERT_EQ(three.entries.size(), 27u * 3);
  EXPECT_EQ((std::vector<float>(three.entries.begin() + 3, three.entries.begin() + 6)),
            (std::vector<float>{0.5f, 0, 0}));
  EXPECT_EQ((std::vector<float>(three.entries.end() - 3, three.entries.end())),
            (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(three.domain_max, (std::array<float, 3>{1, 1, 1}));
}

TEST(HalfFloat, RoundsToNearestTiesToEven) {
  struct Row {
    float value;
    std::uint16_t half;
  };
  const Row rows[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3c00},
      {0.5f, 0x3800},
      {65504.0f, 0x7bff},
      {65520.0f, 0x7c00},                    // rounds up past the largest half
      {1.0f + 1.0f / 2048, 0x3c00},          // tie between 0x3c00 and 0x3c01: even
      {1.0f + 3.0f / 2048, 0x3c02},          // tie between 0x3c01 and 0x3c02: even
      {1.0f + 1.0f / 2048 + 1e-7f, 0x3c01},  // just past the tie
      {5.9604645e-8f, 0x0001},               // the smallest subnormal
      {2.9802322e-8f, 0x0000},               // half of it: tie to even zero
      {1e-3f, 0x1419},
      {std::numeric_limits<float>::infinity(), 0x7c00},
  };
  for (const Row& row : rows) EXPECT_EQ(gpu::to_half(row.value), row.half) << row.value;
  EXPECT_NE(gpu::to_half(std::numeric_limits<float>::quiet_NaN()) & 0x3ff, 0) << "NaN stays NaN";
  for (std::uint16_t h : {0x3c00, 0x0001, 0x03ff, 0x7bff, 0xbc00, 0x1419})
    EXPECT_EQ(gpu::to_half(gpu::from_half(h)), h);
}

}  // namespace
}  // namespace cw::render
