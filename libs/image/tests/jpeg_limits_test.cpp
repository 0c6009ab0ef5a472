// Small JPEG files that declare far more than they hold: each is refused
// from its header or at the first sign of damage, never decoded whole.
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs stdio's declarations first.
#include <jpeglib.h>

#include <gtest/gtest.h>

#include "cw/image/image.hpp"
#include "cw/testing/files.hpp"
#include "huge_png.hpp"
#include "image_fixtures.hpp"

namespace cw::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A flat grey picture as a progressive JPEG of one component: a DC scan, then
// one scan of all AC coefficients (its data is a few end-of-band runs).
Bytes progressive_grey(std::uint32_t side) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = side;
  cinfo.image_height = side;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  static jpeg_scan_info script[2] = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
  cinfo.scan_info = script;
  cinfo.num_scans = 2;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(side, 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// Where the marker FF `code` first stands at or after `from` (markers only:
// FF 00 and restart markers inside scan data do not count).
std::size_t find_marker(const Bytes& b, std::uint8_t code, std::size_t from = 2) {
  for (std::size_t i = from; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == code) return i;
  return std::string::npos;
}

std::size_t segment_end(const Bytes& b, std::size_t marker) {
  return marker + 2 + (std::size_t{b[marker + 2]} << 8 | b[marker + 3]);
}

// The file with the part from the end of its first scan up to its end marker
// (the AC scan and the tables before it) repeated `times` times.
Bytes with_repeated_last_scan(const Bytes& file, int times) {
  const std::size_t first_scan = find_marker(file, 0xDA);
  std::size_t after_first = segment_end(file, first_scan);
  while (!(file[after_first] == 0xFF && file[after_first + 1] != 0x00)) ++after_first;
  const std::size_t eoi = file.size() - 2;
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(after_first));
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(after_first),
               file.begin() + static_cast<std::ptrdiff_t>(eoi));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The file's headers up to and with its first scan header, then `tail`.
Bytes headers_then(const Bytes& file, const Bytes& tail) {
  const std::size_t scan = find_marker(file, 0xDA);
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(segment_end(file, scan)));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

void set_frame_size(Bytes& file, std::uint16_t width, std::uint16_t height) {
  const std::size_t sof = find_marker(file, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  file[sof + 5] = static_cast<std::uint8_t>(height >> 8), file[sof + 6] = static_cast<std::uint8_t>(height);
  file[sof + 7] = static_cast<std::uint8_t>(width >> 8), file[sof + 8] = static_cast<std::uint8_t>(width);
}

Bytes ffmpeg_jpeg(const std::string& source) {
  cw::testing::TempFolder dir;
  EXPECT_EQ(testing::make_image(source, {}, dir / "a.jpg"), "");
  return testing::read_bytes(dir / "a.jpg");
}

TEST(JpegLimits, RefusesDamageThatWouldDecodeAsGrey) {
  const Bytes small = ffmpeg_jpeg("color=c=red:s=8x8");
  ASSERT_TRUE(decode_image(small));
  Bytes huge_header = headers_then(small, {0xFF, 0xD9});
  set_frame_size(huge_header, 16384, 16384);

  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  const Case cases[] = {
      // A few hundred bytes declaring 16384 x 16384: refused before any pixel is made.
      {"header only", huge_header,
       "JPEG: " + std::to_string(huge_header.size()) + " bytes cannot hold a picture of 16384 x 16384"},
      // The scan's data is only the end marker.
      {"empty scan", headers_then(small, {0xFF, 0xD9}),
       "JPEG: Corrupt JPEG data: premature end of data segment"},
      // The data stops inside the scan.
      {"cut scan", Bytes(small.begin(), small.end() - 6), "JPEG: the data ends before the image does"},
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_TRUE(image.error().is<ImageError::Corrupt>()) << c.name;
    EXPECT_EQ(image.error().to_string(), c.message) << c.name;
  }
}

TEST(JpegLimits, RefusesMoreScansThanTheLimit) {
  const Bytes file = progressive_grey(256);
  ASSERT_TRUE(decode_image(file));
  // The last scan once more or many times over codes nothing new; the first
  // count stays within the limit, the second does not.
  auto within = decode_image(with_repeated_last_scan(file, kMaxJpegScans - 1));
  ASSERT_TRUE(within) << within.error().to_string();
  EXPECT_EQ(within->width, 256u);
  auto many = decode_image(with_repeated_last_scan(file, 3000));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().to_string(), "JPEG: more than 256 scans");
}

TEST(JpegLimits, TheCallersPixelBudgetRefusesFromTheHeader) {
  cw::testing::TempFolder dir;
  for (const char* file : {"a.jpg", "a.png", "a.gif"}) {
    ASSERT_EQ(testing::make_image("color=c=blue:s=300x200", {}, dir / file), "") << file;
    EXPECT_TRUE(decode_image_file(dir / file, Links::NoFollow, {.max_pixels = 60000})) << file;
    auto refused = decode_image_file(dir / file, Links::NoFollow, {.max_pixels = 59999});
    ASSERT_FALSE(refused) << file;
    const auto* too_large = refused.error().get_if<ImageError::TooLarge>();
    ASSERT_NE(too_large, nullptr) << file;
    EXPECT_EQ(too_large->max_pixels, 59999u);
    EXPECT_TRUE(
        refused.error().to_string().ends_with("image is 300 x 200 pixels, more than the 59999 allowed here"))
        << refused.error().to_string();
  }
  // A progressive file is refused before its whole-picture buffers exist.
  auto progressive = decode_image(progressive_grey(4096), {.max_pixels = 4096 * 4095});
  ASSERT_FALSE(progressive);
  EXPECT_TRUE(progressive.error().is<ImageError::TooLarge>());
}

// The frames' bound refuses a picture from its header alone: a file that
// ends after it (no pixel data for a decoder to read) is refused for its
// size, as the whole file is; one pixel less is read.
TEST(ProjectLimits, RefuseFromTheHeaderAndSayTheBound) {
  struct Case {
    std::string png;
    std::string error;  // empty: decodes
  };
  const std::string bound = " pixels, more than the 8192 x 8192 (67108864 pixels) a project can show";
  const std::vector<Case> cases = {
      {testing::huge_png(16384, 16384, true), "the picture is 16384 x 16384" + bound},
      {testing::huge_png(16384, 16384), "the picture is 16384 x 16384" + bound},
      {testing::huge_png(16000, 12000, true), "the picture is 16000 x 12000" + bound},
      {testing::huge_png(8193, 8192, true), "the picture is 8193 x 8192" + bound},
      {testing::huge_png(16385, 10, true), "the picture is 16385 x 10 pixels; each side must be 1 to 16384"},
      {testing::huge_png(8192, 16), ""},
  };
  for (const Case& c : cases) {
    auto got = decode_image(c.png, kProjectLimits);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error().to_string();
      continue;
    }
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(too_large_text("the picture", got.error()), c.error);
  }
  EXPECT_EQ(too_large_text("x", ImageError::corrupt("PNG", "bad")), std::nullopt);
}

}  // namespace
}  // namespace cw::image
