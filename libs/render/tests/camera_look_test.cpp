// A camera graded from a project's settings with a .cube look, end to end:
// the file is written, loaded and uploaded, the layer drawn on the GPU and
// compared with the CPU reference drawing the same frame.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "cw/core/json.hpp"
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"
#include "cw/render/grade.hpp"
#include "cw/testing/files.hpp"
#include "gpu_fixture.hpp"
#include "reference.hpp"

namespace cw::render {
namespace {

TEST(CameraLook, GradedFromTheProjectWithACubeFile) {
  testing::Gpu g = testing::Gpu::make();
  ASSERT_TRUE(g);
  cw::testing::TempFolder dir;
  {
    // The stream lives in a block of its own so that it is closed, with its rows written out,
    // before load_cube_lut opens the file. Binary mode keeps the \r\n line ends exactly as
    // written.
    std::ofstream out(dir / "warm.cube", std::ios::binary);
    out << "TITLE \"Warm\"\r\nLUT_3D_SIZE 17\r\n";
    // Red runs fastest and blue slowest, the row order of a .cube file, giving 17 × 17 × 17 = 4913
    // rows. The clamp acts on red from step 14 on: 14 / 16 × 1.15 + 0.02 = 1.026 becomes 1, while
    // step 13 gives 0.954.
    for (int b = 0; b < 17; ++b)
      for (int gr = 0; gr < 17; ++gr)
        for (int r = 0; r < 17; ++r)
          out << fmt::format("{:.6f} {:.6f} {:.6f}\r\n", std::min(1.0, r / 16.0 * 1.15 + 0.02),
                             gr / 16.0 * 0.97, b / 16.0 * 0.8);
  }
  auto lut = load_cube_lut(dir / "warm.cube");
  ASSERT_TRUE(lut) << lut.error().to_string();
  auto table = create_lut_texture(g.gpu.device, *g.gpu.queue, *lut, "warm");
  ASSERT_TRUE(table) << table.error().to_string();

  // The camera's grade as a project stores it; intensity 0.8, sharpen 0.3.
  auto value = json::parse(R"({"lift": [0.05, 0, 0, 0], "gamma": [0, 0, 0.2, 0], "gain": [0, 0, 0, 1.1],
      "offset": [0, 0, 0, 27], "temperature": 20, "tint": -10, "contrast": 1.2, "pivot": 0.5,
      "colorBoost": 15, "shadows": 10, "highlights": -5, "saturation": 60, "hue": 55})");
  ASSERT_TRUE(value);
  auto color_grade = json::deserialize<project::ColorGrade>(*value);
  ASSERT_TRUE(color_grade) << color_grade.error().to_string();
  const CameraGrade grade = camera_grade_params(*color_grade, 0.8, 0, 0.3, grain_seed_at(1001));
  // With a neutral grade the two pictures could agree without any grading having run.
  ASSERT_FALSE(is_neutral(grade));

  // Red rises by 16 a column up to 240, green by 16 a row, and blue falls by 12 a column from 255
  // to 75, so a shifted sample or a swapped channel changes the numbers.
  reference::Image picture{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
  for (std::uint32_t i = 0; i < 16 * 16; ++i) {
    picture.rgba[i * 4] = static_cast<std::uint8_t>(i % 16 * 16);
    picture.rgba[i * 4 + 1] = static_cast<std::uint8_t>(i / 16 * 16);
    picture.rgba[i * 4 + 2] = static_cast<std::uint8_t>(255 - i % 16 * 12);
    picture.rgba[i * 4 + 3] = 255;
  }
  TextureRef texture = g.upload(16, 16, picture.rgba);
  ComposedFrame frame;
  frame.width = 40;
  frame.height = 32;
  frame.backdrop.value = Backdrop::Color{{0.2f, 0.2f, 0.2f, 1}};
  frame.layers.push_back(
      {DrawLayer::Camera{std::nullopt, grade, texture, {}, {4, 2, 30, 28}, *table, 8, true}});
  FrameImage drawn = g.draw(frame);

  // The two lookups below ignore the handle they are given. That holds while the frame has one
  // picture and one look; a second of either would need a real lookup.
  const reference::Volume volume = reference::Volume::from_lut(*lut);
  const reference::Image expected = reference::render(
      build_draw_list(frame), 40, 32, [&](const GpuTexture*) { return &picture; },
      [&](const LutTexture*) { return &volume; });
  ASSERT_EQ(drawn.pixels.size(), expected.rgba.size());
  int worst = 0;
  // The largest difference of a single channel decides, so one bad pixel cannot hide in an
  // average.
  for (std::size_t i = 0; i < expected.rgba.size(); ++i)
    worst = std::max(worst, std::abs(int{drawn.pixels[i]} - int{expected.rgba[i]}));
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace cw::render
