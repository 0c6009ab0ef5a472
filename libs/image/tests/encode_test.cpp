/*
 * Encodes small images to PNG and JPEG in memory and judges the resulting bytes rather than
 * trusting the encoder's own word. The PNG path walks the chunk list, reads header fields at fixed
 * offsets, then decodes twice: with libpng and with the library's own decoder. The JPEG path
 * collects header facts from the segments and compares them with hand-worked table values, since
 * lossy pixels can't be compared exactly. Both paths also feed in buffers whose length disagrees
 * with the stated size.
 */
#include <png.h>

#include <gtest/gtest.h>

#include "cw/image/image.hpp"
#include "image_fixtures.hpp"

namespace cw::image {
namespace {

// Pixels with every channel varying, alpha included.
Image pattern(std::uint32_t width, std::uint32_t height) {
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = image.rgba.data() + image.offset(x, y);
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 5);
      // At width 61 alpha runs from 255 down to 75, so an encoder that dropped or premultiplied it
      // would fail the pixel comparison.
      p[3] = static_cast<std::uint8_t>(255 - x * 3);
    }
  }
  return image;
}

std::uint32_t be32(const std::uint8_t* p) {
  // Each byte is widened before its shift: promoted to plain int, a first byte of 0x80 or more
  // would shift into the sign bit.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunk types in file order.
std::vector<std::string> png_chunks(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> types;
  // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data (length, type, CRC),
  // so the bound keeps the length and type reads inside the buffer.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(&png[at]);
    types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    // The length field counts the data alone: IHDR with 13 bytes moves from 8 to 33.
    at += 12 + length;
  }
  return types;
}

TEST(EncodePng, LibpngReadsBackTheSamePixelsFromOnlyCriticalChunks) {
  const Image image = pattern(61, 17);
  for (PngCompression compression : {PngCompression::Fast, PngCompression::Default}) {
    auto png = encode_png(image, compression);
    ASSERT_TRUE(png) << png.error().to_string();
    auto chunks = png_chunks(*png);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.back(), "IEND");
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
    // IHDR: 61 x 17, depth 8, colour type 6 (RGBA), not interlaced.
    EXPECT_EQ(be32(&(*png)[16]), 61u);
    // IHDR's data begins at 16, after the signature, length and type; the width fills 16 to 19.
    EXPECT_EQ(be32(&(*png)[20]), 17u);
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 6);
    EXPECT_EQ((*png)[28], 0);

    // libpng's own simplified reader, not ours.
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, png->data(), png->size())) << read.message;
    // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 61 * 17 * 4 = 4148
    // bytes.
    read.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_EQ(pixels, image.rgba);
    EXPECT_EQ(decode_image(*png), image);
  }
}

TEST(EncodePng, RefusesPixelsThatDoNotFitTheSize) {
  std::vector<std::uint8_t> bytes(4 * 4 * 4);
  // The buffer holds 64 bytes: 4 x 3 needs 48 and 4 x 5 needs 80, so both surplus and shortage are
  // refused. The 0 x 0 view agrees with its empty buffer, yet is refused too.
  for (ImageView view : {ImageView{4, 3, bytes}, ImageView{0, 0, {}}, ImageView{4, 5, bytes}}) {
    auto png = encode_png(view);
    ASSERT_FALSE(png);
    EXPECT_TRUE(png.error().is<ImageError::InvalidInput>());
  }
  EXPECT_EQ(encode_png(ImageView{4, 3, bytes}).error().to_string(),
            "PNG: 4 x 3 pixels need 48 bytes, not 64");
}

struct JpegFacts {
  bool baseline = false;
  bool progressive = false;
  std::vector<int> sampling;    // per component, 0x11 for 1 x 1
  std::vector<int> luma_table;  // table 0, in file (zig-zag) order
};

// Walks the segments after the two-byte start marker; a fact whose segment never appears keeps its
// empty or false default.
JpegFacts jpeg_facts(const std::vector<std::uint8_t>& jpeg) {
  JpegFacts facts;
  for (std::size_t at = 2; at + 4 <= jpeg.size();) {
    if (jpeg[at] != 0xff) break;
    const int marker = jpeg[at + 1];
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    const std::uint8_t* body = &jpeg[at + 4];
    if (marker == 0xc0 || marker == 0xc2) {
      (marker == 0xc0 ? facts.baseline : facts.progressive) = true;
      // Precision, height and width fill body[0] to body[4], then comes the component count. Each
      // component takes three bytes, the sampling factors in the second.
      for (int c = 0; c < body[5]; ++c) facts.sampling.push_back(body[6 + 3 * c + 1]);
    }
    if (marker == 0xdb) {
      // One segment may carry several tables of 1 + 64 bytes: a length of 132 leaves 130, so t
      // takes 0 and 65.
      for (std::size_t t = 0; t + 65 <= length - 2; t += 65) {
        if ((body[t] & 0x0f) == 0 && (body[t] >> 4) == 0)
          facts.luma_table.assign(body + t + 1, body + t + 65);
      }
    }
    // Entropy-coded data follows the scan header and has no length to skip by, so the walk ends
    // here.
    if (marker == 0xda) break;
    // The length includes its own two bytes but not the marker's two.
    at += 2 + length;
  }
  return facts;
}

TEST(EncodeJpeg, BaselineFullChromaWithTheScaledStandardTables) {
  const Image image = pattern(40, 24);
  struct Case {
    int quality;
    int first, second, sixth;  // zig-zag places 0, 1 and 5 of the standard 16, 11, 10
  };
  // quality 88 scales by 24%: (16 * 24 + 50) / 100 = 4, 11 -> 3, 10 -> 2; 100 gives ones;
  // out-of-range qualities are clamped.
  for (const Case& c : {Case{88, 4, 3, 2}, Case{100, 1, 1, 1}, Case{250, 1, 1, 1}, Case{50, 16, 11, 10}}) {
    // Quality 50 scales by 100% and leaves 16, 11, 10 as they are; 100 scales by 0%, and the zeros
    // are raised to 1.
    auto jpeg = encode_jpeg(image, c.quality);
    ASSERT_TRUE(jpeg) << jpeg.error().to_string();
    const JpegFacts facts = jpeg_facts(*jpeg);
    EXPECT_TRUE(facts.baseline) << c.quality;
    EXPECT_FALSE(facts.progressive);
    EXPECT_EQ(facts.sampling, (std::vector<int>{0x11, 0x11, 0x11})) << c.quality;
    ASSERT_EQ(facts.luma_table.size(), 64u);
    EXPECT_EQ(facts.luma_table[0], c.first) << c.quality;
    EXPECT_EQ(facts.luma_table[1], c.second) << c.quality;
    EXPECT_EQ(facts.luma_table[5], c.sixth) << c.quality;
  }
}

TEST(EncodeJpeg, DecodesToTheColoursOpaque) {
  Image flat{16, 16, {}};
  // Alpha 10 is nearly transparent, so blending or premultiplying would darken or shift the colour
  // well past the tolerance of 2.
  for (int i = 0; i < 256; ++i) flat.rgba.insert(flat.rgba.end(), {200, 100, 50, 10});
  auto jpeg = encode_jpeg(flat, 95);
  ASSERT_TRUE(jpeg);
  auto back = decode_image(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_TRUE(testing::near(testing::pixel(*back, 5, 5), {200, 100, 50, 255}, 2))
      << testing::describe(testing::pixel(*back, 5, 5));
  // 2 x 2 needs 16 bytes and the buffer has 1024.
  EXPECT_TRUE(encode_jpeg(ImageView{2, 2, flat.rgba}, 90).error().is<ImageError::InvalidInput>());
}

}  // namespace
}  // namespace cw::image
