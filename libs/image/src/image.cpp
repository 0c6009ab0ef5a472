
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "codecs.hpp"
#include "cw/image/image.hpp"

namespace cw::image {

namespace detail {

ImageError corrupt(std::string format, std::string message) {
  return {.kind = ImageError::Kind::Corrupt, .format = std::move(format), .message = std::move(message)};
}

ImageError encode_failed(std::string format, std::string message) {
  return {.kind = ImageError::Kind::Encode, .format = std::move(format), .message = std::move(message)};
}

ImageError invalid_input(std::string format, std::string message) {
  return {.kind = ImageError::Kind::InvalidInput, .format = std::move(format), .message = std::move(message)};
}

Result<void> check_size(const std::string& format, std::uint64_t width, std::uint64_t height,
                        const DecodeLimits& limits) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(
        ImageError{.kind = ImageError::Kind::TooLarge, .format = format, .width = width, .height = height});
  }
  if (width * height > limits.max_pixels) {
    return std::unexpected(ImageError{.kind = ImageError::Kind::TooLarge,
                                      .format = format,
                                      .width = width,
                                      .height = height,
                                      .max_pixels = limits.max_pixels});
  }
  return {};
}

Image blank(std::uint32_t width, std::uint32_t height) {
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
}

Result<void> check_view(const std::string& format, const ImageView& image, std::uint64_t limit) {
  if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit) {
    return std::unexpected(invalid_input(
        format,
        fmt::format("image is {} x {} pixels; each side must be 1 to {}", image.width, image.height, limit)));
  }
  const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return std::unexpected(
        invalid_input(format, fmt::format("{} x {} pixels need {} bytes, not {}", image.width, image.height,
                                          expected, image.rgba.size())));
  }
  return {};
}

}  // namespace detail

std::string ImageError::to_string() const {
  std::string text;
  switch (kind) {
    case Kind::Io:
      text = os_error != 0 ? fmt::format("{} (os error {})", std::strerror(os_error), os_error) : message;
      break;
    case Kind::UnknownFormat:
      text = "not a PNG, JPEG, WebP or GIF image";
      break;
    case Kind::TooLarge:
      text = max_pixels != 0
                 ? fmt::format("image is {} x {} pixels, more than the {} allowed here", width, height,
                               max_pixels)
                 : fmt::format("image is {} x {} pixels; each side must be 1 to {}", width, height, kMaxSide);
      break;
    case Kind::Corrupt:
    case Kind::Unsupported:
    case Kind::InvalidInput:
    case Kind::Encode:
      text = message;
      break;
  }
  if (!format.empty() && kind != Kind::Io && kind != Kind::UnknownFormat) text = format + ": " + text;
  if (!path.empty()) text = path.string() + ": " + text;
  return text;
}

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
  if (bytes.size() < at + magic.size()) return false;
  return std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes, DecodeLimits limits) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return detail::decode_png(bytes, limits);
  if (starts_with(bytes, "\xff\xd8\xff")) return detail::decode_jpeg(bytes, limits);
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return detail::decode_webp(bytes, limits);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return detail::decode_gif(bytes, limits);
  return std::unexpected(ImageError{.kind = ImageError::Kind::UnknownFormat});
}

Result<Image> decode_image(std::string_view bytes, DecodeLimits limits) {
  return decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      limits);
}

Result<Image> decode_image_file(const std::filesystem::path& path, Links links, DecodeLimits limits) {
  auto bytes = read_file(path, links);
  if (!bytes) {
    const int code = bytes.error().errno_value();
    return std::unexpected(ImageError{.kind = ImageError::Kind::Io,
                                      .message = code == 0 ? bytes.error().code.message() : std::string(),
                                      .path = path,
                                      .os_error = code});
  }
  auto image = decode_image(std::string_view(*bytes), limits);
  if (!image) {
    auto error = std::move(image.error());
    error.path = path;
    return std::unexpected(std::move(error));
  }
  return image;
}

}  // namespace cw::image
