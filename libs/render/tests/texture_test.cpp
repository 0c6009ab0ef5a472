/*
 * Uploads raw pixels, colour tables and image files to a GPU device, then reads the texels back
 * and compares them byte for byte, or checks which error a refused input gives. Each test that
 * touches a texture makes its own Gpu, so no device state passes from one test to the next. ASSERT
 * guards the results that later lines dereference, since a failed ASSERT leaves the test at once,
 * while EXPECT lets the remaining checks run. The ffmpeg test also needs a working ffmpeg program
 * and fails, rather than skips, without one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/testing/files.hpp"
#include "gpu_fixture.hpp"

namespace cw::render {
namespace {

using testing::Gpu;

TEST(Textures, ZeroSizeUploadsOneTexel) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const std::vector<std::uint8_t> texel{1, 2, 3, 4};
  // Both sides are raised from 0 to 1, so the four bytes given are exactly one RGBA texel.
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
  // 63 bytes, one short of the 64 that 4 × 4 RGBA pixels take.
  const std::vector<std::uint8_t> short_pixels(4 * 4 * 4 - 1);
  auto t = upload_texture(g.gpu.device, *g.gpu.queue, 4, 4, short_pixels, "short");
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().is<RenderError::InvalidData>());
  auto video = new_video_texture(g.gpu.device, 2, 2, "video");
  ASSERT_TRUE(video);
  // A 2 × 2 texture takes 2 × 2 × 4 = 16 bytes: 15 are refused, exactly 16 accepted.
  EXPECT_FALSE(g.gpu.queue->write_texture(video->texture, std::vector<std::uint8_t>(15)));
  EXPECT_TRUE(g.gpu.queue->write_texture(video->texture, std::vector<std::uint8_t>(16)));
}

TEST(Textures, SizesBeyondTheDeviceAreRefusedNamingTheLimit) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const gpu::Limits& limits = g.gpu.device->limits();
  // One past the device's own limit, so the width is too large whatever GPU runs the test.
  auto wide = new_video_texture(g.gpu.device, limits.max_texture_2d + 1, 4, "wide");
  ASSERT_FALSE(wide);
  ASSERT_TRUE(wide.error().is<RenderError::Limit>());
  const std::string& message = wide.error().get_if<RenderError::Limit>()->message;
  EXPECT_NE(message.find("2D texture limit of " + std::to_string(limits.max_texture_2d)), std::string::npos)
      << message;

  Lut big;
  big.size = limits.max_texture_3d + 1;
  big.entries.resize(3);  // refused on its size before its entries count
  EXPECT_FALSE(create_lut_texture(g.gpu.device, *g.gpu.queue, big, "big"));

  // Sizes computed in floats are checked before they become integers.
  EXPECT_FALSE(g.gpu.device->check_extent_2d(std::nan(""), 4));
  EXPECT_FALSE(g.gpu.device->check_extent_2d(INFINITY, 4));
  EXPECT_FALSE(g.gpu.device->check_extent_2d(4, -1));
  // 1e12 does not fit in 32 bits, and converting such a float to an integer would be undefined
  // behaviour.
  EXPECT_FALSE(g.gpu.device->check_extent_2d(1e12, 4));
  // A side of 0 becomes 1, and 2.5 becomes 3 instead of being cut to 2.
  EXPECT_EQ(*g.gpu.device->check_extent_2d(0, 2.5), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
}

TEST(Textures, LookUpTableAsHalfFloats) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  // Size 2 means 2 × 2 × 2 = 8 colours of three floats each, so entries 0 to 2 are the first
  // colour and entry 3 starts the second.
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
  // 8 texels × 4 channels × 2 bytes: the upload adds an alpha to each colour.
  ASSERT_EQ(bytes->size(), 8u * 8);
  // Counts channels, four to a texel, where `entries` has three to a colour: entries[3] is
  // therefore read back at 4. The low byte comes first.
  auto half_at = [&](std::size_t i) {
    return static_cast<std::uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  };
  EXPECT_EQ(half_at(0), 0x3c00);  // 1.2 clamped to 1
  EXPECT_EQ(half_at(1), 0x0000);  // -0.1 clamped to 0
  EXPECT_EQ(half_at(2), 0x3800);  // 0.5
  EXPECT_EQ(half_at(3), 0x3c00);  // alpha 1
  EXPECT_EQ(half_at(4), 0x0000);  // not a number: 0
  // 1/3 is 1.3333 × 2^-2: exponent field 13 gives 0x3400, and 0.3333 × 1024 = 341.33 becomes 341,
  // or 0x155.
  EXPECT_EQ(half_at(5), 0x3555);  // 1/3 rounded to nearest
  Lut wrong = Lut::identity(2);
  // Leaves 23 of the 24 floats that size 2 needs.
  wrong.entries.pop_back();
  EXPECT_FALSE(create_lut_texture(g.gpu.device, *g.gpu.queue, wrong, "wrong"));
}

TEST(Textures, Premultiply) {
  // At alpha 128, 200 × 128 / 255 = 100.4 gives 100. Alpha 0 clears the colour, and alpha 255
  // leaves it unchanged.
  std::vector<std::uint8_t> px{200, 100, 50, 128, 9, 8, 7, 0, 10, 20, 30, 255};
  premultiply(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
}

std::filesystem::path ffmpeg_program() {
  // A variable that is set but empty counts as unset; the null test must come first, as getenv
  // gives null for a missing one.
  if (const char* p = std::getenv("CW_FFMPEG"); p != nullptr && *p != '\0') return p;
  return "/usr/bin/ffmpeg";
}

TEST(ImageTextures, PremultipliedOnTheWayIn) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  cw::testing::TempFolder dir;
  const std::vector<std::uint8_t> straight{200, 100, 50, 128, 90, 80, 70, 0, 10, 20, 30, 255};
  auto png = image::encode_png({3, 1, straight});
  ASSERT_TRUE(png);
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before it is loaded below.
  std::ofstream(dir / "three.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  auto t = load_image_texture(g.gpu.device, *g.gpu.queue, dir / "three.png");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_EQ((*t)->width, 3u);
  EXPECT_EQ(*gpu::read_texture((*t)->texture),
            (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
  EXPECT_EQ((*t)->texture.label, (dir / "three.png").string());
}

TEST(ImageTextures, FilesMadeByFfmpegDecodeToTheirColour) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  cw::testing::TempFolder dir;
  struct Row {
    const char* file;
    const char* source;
    std::array<int, 3> colour;
    int tolerance;  // lossy formats
  };
  const Row rows[] = {
      {"c.png", "color=c=0x3366cc:s=16x16,format=rgba", {0x33, 0x66, 0xcc}, 0},
      {"c.jpg", "color=c=0x3366cc:s=16x16", {0x33, 0x66, 0xcc}, 6},
      {"c.webp", "color=c=0x3366cc:s=16x16", {0x33, 0x66, 0xcc}, 6},
      // ffmpeg's fixed GIF palette holds red as 252.
      {"c.gif", "color=c=red:s=16x16", {255, 0, 0}, 3},
  };
  for (const Row& row : rows) {
    cw::Command c(ffmpeg_program(),
                  {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", row.source});
    // The colour source has no end of its own; one frame makes ffmpeg stop.
    c.add_args({"-frames:v", "1"});
    c.arg((dir / row.file).string());
    auto run = cw::run_capture(c);
    ASSERT_TRUE(run && run->status.success())
        << row.file << ": " << (run ? run->stderr_bytes : "not started");
    auto t = load_image_texture(g.gpu.device, *g.gpu.queue, dir / row.file);
    ASSERT_TRUE(t) << row.file << ": " << t.error().to_string();
    auto texels = gpu::read_texture((*t)->texture);
    ASSERT_TRUE(texels);
    // Byte offset of pixel (8, 8) in rows of 16: (8 × 16 + 8) × 4 = 544.
    const std::size_t mid = (8 * 16 + 8) * 4;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR((*texels)[mid + i], row.colour[i], row.tolerance) << row.file << i;
    EXPECT_EQ((*texels)[mid + 3], 255) << row.file;
  }
}

TEST(ImageTextures, MissingTextAndHugeFilesErr) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  cw::testing::TempFolder dir;
  auto missing = load_image_texture(g.gpu.device, *g.gpu.queue, dir / "none.png");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<RenderError::Io>());
  EXPECT_EQ(missing.error().get_if<RenderError::Io>()->message, "reading " + (dir / "none.png").string());

  // The name says PNG but the content is text: the file can be read, so the error is Decode, not
  // Io.
  std::ofstream(dir / "notes.png") << "just some words\n";
  auto text = load_image_texture(g.gpu.device, *g.gpu.queue, dir / "notes.png");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().is<RenderError::Decode>());

  // A PNG header that declares 20000 × 10 pixels is refused before any
  // pixel memory is taken.
  std::vector<std::uint8_t> wide = *image::encode_png({1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}});
  const std::uint32_t w = 20000;
  // The width sits big-endian at bytes 16 to 19, after the 8-byte signature and the header chunk's
  // length and type; 20000 is 00 00 4e 20. The chunk's checksum stays as encoded and no longer
  // matches, so looking for the limit in the message tells a refusal for size from one for damage.
  wide[16] = static_cast<std::uint8_t>(w >> 24), wide[17] = static_cast<std::uint8_t>(w >> 16);
  wide[18] = static_cast<std::uint8_t>(w >> 8), wide[19] = static_cast<std::uint8_t>(w);
  auto huge = decode_image_texture(g.gpu.device, *g.gpu.queue, wide, "wide");
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().to_string().find("16384"), std::string::npos) << huge.error().to_string();
}

}  // namespace
}  // namespace cw::render
