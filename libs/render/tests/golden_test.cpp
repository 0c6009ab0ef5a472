// A few small pictures drawn by the CPU reference, kept as PNG files: a
// change to the reference's maths shows here before it can move the GPU
// tests' yardstick. CW_WRITE_GOLDEN=1 writes them anew (after a deliberate
// change, checked by eye).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "cw/image/image.hpp"
#include "cw/testing/files.hpp"
#include "reference.hpp"

namespace cw::render {
namespace {

// Side of the square target in pixels. The kept PNG files have this width, so a change here needs
// them written anew.
constexpr std::uint32_t kSide = 48;

// Red rises with x, green falls with y and blue is a checkerboard of 3-pixel squares, so a picture
// that is mirrored, turned or shifted gives different bytes.
reference::Image texture_pattern() {
  reference::Image image{12, 12, std::vector<std::uint8_t>(12 * 12 * 4)};
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 12; ++x) {
      std::uint8_t* p = &image.rgba[(y * 12 + x) * 4];
      // Runs from 10 to 230 over the twelve columns, and green below from 255 to 35 over the rows,
      // so neither leaves the range of a byte.
      p[0] = static_cast<std::uint8_t>(20 * x + 10);
      p[1] = static_cast<std::uint8_t>(255 - 20 * y);
      p[2] = static_cast<std::uint8_t>((x / 3 + y / 3) % 2 ? 200 : 60);
      p[3] = 255;
    }
  return image;
}

// Starts each draw as the whole target; a scene then narrows dst where it wants a smaller shape.
Params at(std::uint32_t mode) {
  Params p;
  p.out_size = {kSide, kSide};
  p.dst = {0, 0, kSide, kSide};
  p.mode = mode;
  return p;
}

// The order in the list is the drawing order, so later entries lie over earlier ones. Any number
// but 0 and 1 gives the last scene.
std::vector<Params> scene(int which) {
  std::vector<Params> s;
  if (which == 0) {  // gradient, shadow, rounded picture
    Params g = at(2);
    g.grad_start = {0, 0};
    g.grad_end = {1, 1};
    g.stop_count = 3;
    // Three colour channels, then the stop's position: 0, 0.5 and 1 along the gradient.
    g.stops[0] = {0.1f, 0.2f, 0.6f, 0};
    g.stops[1] = {0.8f, 0.3f, 0.5f, 0.5f};
    g.stops[2] = {1, 0.8f, 0.2f, 1};
    Params shadow = at(3);
    // The same rectangle and radius as the picture drawn over it, so what shows of the shadow is
    // its blur and its offset of 2 right and 4 down.
    shadow.dst = {10, 10, 28, 24};
    shadow.radius = 6;
    shadow.blur = 4;
    shadow.grad_start = {2, 4};
    shadow.color = {0, 0, 0, 1};
    shadow.alpha = 0.6f;
    Params picture = at(1);
    picture.dst = {10, 10, 28, 24};
    picture.radius = 6;
    s = {g, shadow, picture};
  } else if (which == 1) {  // highlight with holes, click ring, rotated sprite
    Params solid = at(0);
    solid.color = {0.9f, 0.9f, 0.85f, 1};
    Params highlight = at(6);
    highlight.color = {0, 0, 0, 0.55f};
    highlight.radius = 4;
    highlight.stop_count = 2;
    // For a highlight the same array holds holes as x, y, width and height: this one spans 4 to 18
    // across and 4 to 16 down.
    highlight.stops[0] = {4, 4, 14, 12};
    highlight.stops[1] = {26, 20, 16, 20};
    Params click = at(7);
    click.dst = {8, 22, 24, 24};
    click.color = {1, 0.8f, 0, 0.5f};
    click.stops[0] = {1, 0.2f, 0, 1};
    click.extra = {9, 2, 0, 0};
    Params sprite = at(4);
    sprite.dst = {28, 4, 14, 14};
    // The pivot is the sprite's own top left corner, so it swings about that corner and not about
    // its centre.
    sprite.pivot = {28, 4};
    sprite.rotation = 0.4f;
    sprite.alpha = 0.8f;
    s = {solid, highlight, click, sprite};
  } else {  // graded camera with a table, blurred bitmap
    Params camera = at(1);
    camera.dst = {4, 4, 40, 40};
    // Half the side of 40, which makes the rounded square a full circle.
    camera.radius = 20;
    camera.mirror = 1;
    camera.grade = 1;
    camera.grade_a = {0.4f, -0.2f, 1.3f, 0.435f};
    camera.grade_b = {0.3f, -0.2f, 0.5f, 1.4f};
    camera.grade_c = {0.1f, 0.7f, 0.2f, 0.6f};
    camera.grade_d = {3, 1.0f / 12, 1.0f / 12, 5};
    camera.grade_gamma = {0.8f, 1, 1.2f, 1};
    Params bitmap = at(8);
    bitmap.dst = {20, 30, 26, 14};
    bitmap.extra = {0.1f, 0.15f, 0, 0};
    bitmap.alpha = 0.7f;
    s = {camera, bitmap};
  }
  return s;
}

reference::Image draw_scene(int which) {
  const reference::Image tex = texture_pattern();
  Lut lut = Lut::identity(3);
  // Entries are red, green and blue in turn. Red is raised (0.5 becomes about 0.71), green is kept
  // and blue is lowered, so channels that were swapped would show.
  for (std::size_t i = 0; i < lut.entries.size(); i += 3) {
    lut.entries[i] = std::sqrt(lut.entries[i]);
    lut.entries[i + 2] *= 0.7f;
  }
  const reference::Volume table = reference::Volume::from_lut(lut);
  reference::Image target = reference::Image::filled(kSide, kSide, {0, 0, 0, 0});
  // Every draw gets the same texture and table, and each blends onto what the earlier ones left in
  // target.
  for (const Params& p : scene(which)) reference::draw(target, p, tex, table);
  return target;
}

TEST(Golden, ReferenceScenes) {
  // The count must follow the branches of scene: one added there is not drawn until this is
  // raised.
  for (int which = 0; which < 3; ++which) {
    const std::string path = std::string(CW_TEST_DATA) + "/golden/scene" + std::to_string(which) + ".png";
    const reference::Image drawn = draw_scene(which);
    // Only the variable's presence is tested, so even CW_WRITE_GOLDEN=0 writes the files, and
    // nothing is compared in that run.
    if (std::getenv("CW_WRITE_GOLDEN") != nullptr) {
      auto png = image::encode_png({drawn.width, drawn.height, drawn.rgba}, image::PngCompression::Default);
      ASSERT_TRUE(png);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      continue;
    }
    auto golden = image::decode_image_file(path);
    ASSERT_TRUE(golden) << golden.error().to_string();
    ASSERT_EQ(golden->width, kSide);
    // Equal width and equal byte count together fix the height too, and keep the loop below inside
    // both buffers.
    ASSERT_EQ(golden->rgba.size(), drawn.rgba.size());
    int worst = 0;
    for (std::size_t i = 0; i < drawn.rgba.size(); ++i)
      worst = std::max(worst, std::abs(int{drawn.rgba[i]} - int{golden->rgba[i]}));
    // A channel may be off by one step of 255: 127 against 128 passes, 126 against 128 fails.
    EXPECT_LE(worst, 1) << path;
  }
}

}  // namespace
}  // namespace cw::render
