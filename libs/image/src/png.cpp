// PNG through libpng. libpng reports errors by longjmp: every function that
// calls into it keeps only trivially destructible locals between setjmp and
// the calls, and owns its buffers in a frame above.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include "codecs.hpp"

namespace cw::image::detail {

namespace {

const std::string kPng = "PNG";

struct PngState {
  std::span<const std::uint8_t> input;
  std::size_t read_at = 0;
  std::vector<std::uint8_t>* output = nullptr;
  char message[256] = {};
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->input.size() - state->read_at < count) png_error(png, "unexpected end of data");
  std::memcpy(out, state->input.data() + state->read_at, count);
  state->read_at += count;
}

void write_bytes(png_structp png, png_bytep data, png_size_t count) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  state->output->insert(state->output->end(), data, data + count);
}

void flush_nothing(png_structp) {}

// Reads the header into (width, height), then the pixels into `image`, which
// the caller allocates in between through `allocate`. Returns false on a
// libpng error (the text is in state.message).
template <typename Allocate>
bool read_png(PngState& state, Allocate&& allocate, Image& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, read_bytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Damaged ancillary chunks are skipped, as libpng does by default; the
  // user limits stay at libpng's own, the size check below is ours.
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!allocate(width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.rgba.data() + image.offset(0, y);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool write_png(PngState& state, const ImageView& image, PngCompression compression,
               std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, write_bytes, flush_nothing);
  switch (compression) {
    case PngCompression::Fast:
      png_set_compression_level(png, 1);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
      break;
    case PngCompression::Default:
      png_set_compression_level(png, 6);
      break;
  }
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // libpng reports the size only after every chunk before the image data;
  // the header chunk, which must come first, is checked before that.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    auto be32 = [&](std::size_t at) {
      return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
             std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    if (auto ok = check_size(kPng, be32(16), be32(20), limits); !ok) return std::unexpected(ok.error());
  }
  PngState state;
  state.input = bytes;
  Image image;
  std::vector<png_bytep> rows;
  std::optional<ImageError> refused;
  auto allocate = [&](png_uint_32 width, png_uint_32 height) {
    if (auto ok = check_size(kPng, width, height, limits); !ok) {
      refused = ok.error();
      return false;
    }
    image = blank(width, height);
    rows.resize(height);
    return true;
  };
  if (!read_png(state, allocate, image, rows))
    return std::unexpected(ImageError::corrupt(kPng, state.message));
  if (refused) return std::unexpected(std::move(*refused));
  return image;
}

}  // namespace cw::image::detail

namespace cw::image {

Result<std::vector<std::uint8_t>> encode_png(ImageView image, PngCompression compression) {
  // PNG allows sides up to 2^31 - 1; libpng's own write limit is 1,000,000.
  if (auto ok = detail::check_view(detail::kPng, image, 1000000); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> out;
  out.reserve(image.rgba.size() / 2 + 1024);
  detail::PngState state;
  state.output = &out;
  std::vector<png_bytep> rows(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.rgba.data() + std::size_t{y} * image.width * 4);
  }
  if (!detail::write_png(state, image, compression, rows)) {
    return std::unexpected(
        ImageError::encode(detail::kPng, state.message[0] != 0 ? state.message : "out of memory"));
  }
  return out;
}

}  // namespace cw::image
