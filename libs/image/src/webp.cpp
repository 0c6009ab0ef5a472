// WebP through libwebp: still images, lossy or lossless, with or without alpha.
#include <webp/decode.h>

#include "codecs.hpp"

namespace cw::image::detail {

// The header is parsed first, so that animations and sizes outside the limits are turned away
// before blank() allocates any pixels; the decoder then writes straight into the image's own
// buffer.
Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  static const std::string kWebp = "WebP";
  WebPBitstreamFeatures features;
  if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
      status != VP8_STATUS_OK) {
    return std::unexpected(ImageError::corrupt(kWebp, status == VP8_STATUS_NOT_ENOUGH_DATA
                                                          ? "the data ends before the header does"
                                                          : "not a valid header"));
  }
  if (features.has_animation) {
    return std::unexpected(ImageError::unsupported(kWebp, "animated images are not read"));
  }
  // The sizes are signed ints: -1 cast to 64 bits unsigned would look like an enormous side, so
  // only positive values go on to check_size.
  if (features.width <= 0 || features.height <= 0)
    return std::unexpected(ImageError::corrupt(kWebp, "no image size"));
  if (auto ok = check_size(kWebp, static_cast<std::uint64_t>(features.width),
                           static_cast<std::uint64_t>(features.height), limits);
      !ok) {
    return std::unexpected(ok.error());
  }
  Image image =
      blank(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
  // Rows are packed with four bytes per pixel, so 100 pixels take a stride of 400. libwebp returns
  // null when decoding fails or the buffer is too small.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.rgba.data(), image.rgba.size(),
                         static_cast<int>(image.width * 4)) == nullptr) {
    return std::unexpected(ImageError::corrupt(kWebp, "the image data is damaged or cut short"));
  }
  return image;
}

}  // namespace cw::image::detail
