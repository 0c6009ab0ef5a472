// A PNG of one colour that declares a huge size in a few kilobytes.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace cw::image::testing {

// A PNG of one colour that declares `width` x `height` pixels in a few
// kilobytes (a palette of one entry, one bit a pixel): what a host can send
// that would take a gigabyte once decoded. Written row by row with libpng.
// With `header_only`, the file ends after its header chunk: no decoder can
// read its pixels, only its size.
inline std::string huge_png(std::uint32_t width, std::uint32_t height, bool header_only = false) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      [](png_structp) {});
  png_set_user_limits(png, width, height);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_color grey{0x80, 0x80, 0x80};
  png_set_PLTE(png, info, &grey, 1);
  png_write_info(png, info);
  if (header_only) {
    png_destroy_write_struct(&png, &info);
    return out.substr(0, 8 + 25);  // the signature and IHDR
  }
  const std::vector<png_byte> row((width + 7) / 8, 0);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace cw::image::testing
