
/*
 * Picks a decoder from a picture's first bytes, and holds the size checks and error texts around
 * the codecs. Bytes from a file or from memory end up in the span overload of decode_image, which
 * hands them to one format's decoder together with the caller's limits. The GIF and JPEG decoders
 * call back into check_size before they ask blank for pixels. Failures travel back as ImageError
 * values; only the file path adds a path to them, and they become text only when to_string or
 * too_large_text is called.
 */
#include <cstring>

#include <fmt/format.h>

#include "codecs.hpp"
#include "cw/image/image.hpp"

namespace cw::image {

namespace detail {

Result<void> check_size(const std::string& format, std::uint64_t width, std::uint64_t height,
                        const DecodeLimits& limits) {
  // The sides come first, so the product below is at most 16384 * 16384 = 268435456 and cannot
  // overflow. This refusal leaves `max_pixels` at 0, which is how the text functions tell it from
  // a budget refusal.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(ImageError::too_large(format, width, height));
  }
  if (width * height > limits.max_pixels) {
    return std::unexpected(ImageError::too_large(format, width, height, limits.max_pixels));
  }
  return {};
}

Image blank(std::uint32_t width, std::uint32_t height) {
  // Zero bytes include alpha, so pixels a decoder never writes stay fully transparent.
  return Image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
}

Result<void> check_view(const std::string& format, const ImageView& image, std::uint64_t limit) {
  if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit) {
    return std::unexpected(ImageError::invalid_input(
        format,
        fmt::format("image is {} x {} pixels; each side must be 1 to {}", image.width, image.height, limit)));
  }
  // Widened before multiplying: 40000 x 40000 x 4 is 6400000000, past 32 bits. The sizes must
  // match exactly, so a buffer that is too long is refused like one that is too short.
  const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return std::unexpected(
        ImageError::invalid_input(format, fmt::format("{} x {} pixels need {} bytes, not {}", image.width,
                                                      image.height, expected, image.rgba.size())));
  }
  return {};
}

}  // namespace detail

std::string ImageError::to_string() const {
  // One overload for each case of the variant; a case added without one fails to compile at the
  // visit.
  struct Display {
    std::string operator()(const Io& e) const { return e.cause.cause_text(); }
    std::string operator()(const UnknownFormat&) const { return "not a PNG, JPEG, WebP or GIF image"; }
    std::string operator()(const TooLarge& e) const {
      return with_format(e.format, e.max_pixels != 0
                                       ? fmt::format("image is {} x {} pixels, more than the {} allowed here",
                                                     e.width, e.height, e.max_pixels)
                                       : fmt::format("image is {} x {} pixels; each side must be 1 to {}",
                                                     e.width, e.height, kMaxSide));
    }
    std::string operator()(const Corrupt& e) const { return with_format(e.format, e.message); }
    std::string operator()(const Unsupported& e) const { return with_format(e.format, e.message); }
    std::string operator()(const InvalidInput& e) const { return with_format(e.format, e.message); }
    std::string operator()(const Encode& e) const { return with_format(e.format, e.message); }

    static std::string with_format(const std::string& format, std::string text) {
      // An empty format leaves out the prefix along with its colon.
      return format.empty() ? text : format + ": " + text;
    }
  };
  std::string text = std::visit(Display{}, value);
  if (!path.empty()) text = path.string() + ": " + text;
  return text;
}

std::optional<std::string> too_large_text(std::string_view what, const ImageError& error) {
  // Null for every other case, so a caller can pass any error and fall back to to_string on
  // nullopt.
  const auto* e = error.get_if<ImageError::TooLarge>();
  if (e == nullptr) return std::nullopt;
  if (e->max_pixels == 0)
    return fmt::format("{} is {} x {} pixels; each side must be 1 to {}", what, e->width, e->height, kMaxSide);
  // The budget is recognised by its value alone: any caller whose limit is 67108864 pixels gets
  // the project wording.
  if (e->max_pixels == kMaxProjectPixels)
    return fmt::format("{} is {} x {} pixels, more than the {} x {} ({} pixels) a project can show", what,
                       e->width, e->height, kMaxProjectSide, kMaxProjectSide, kMaxProjectPixels);
  return fmt::format("{} is {} x {} pixels, more than the {} allowed here", what, e->width, e->height,
                     e->max_pixels);
}

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
  // The length test keeps the compare inside the bytes; "WEBP" at 8 needs at least 12 of them.
  // Short or empty input simply matches nothing.
  if (bytes.size() < at + magic.size()) return false;
  return std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes, DecodeLimits limits) {
  // A match settles the format: damage further on is reported by that decoder, not as an unknown
  // format.
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return detail::decode_png(bytes, limits);
  if (starts_with(bytes, "\xff\xd8\xff")) return detail::decode_jpeg(bytes, limits);
  // RIFF also wraps other kinds of data, such as WAV sound, so the form name after the 4-byte
  // length has to match too.
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return detail::decode_webp(bytes, limits);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return detail::decode_gif(bytes, limits);
  return std::unexpected(ImageError::unknown_format());
}

Result<Image> decode_image(std::string_view bytes, DecodeLimits limits) {
  return decode_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      limits);
}

Result<Image> decode_image_file(const std::filesystem::path& path, Links links, DecodeLimits limits) {
  auto bytes = read_file(path, links);
  if (!bytes) {
    ImageError error = ImageError::io(std::move(bytes.error()));
    // Set on both failure branches, because neither the file layer's error nor decode_image puts a
    // path in the ImageError.
    error.path = path;
    return std::unexpected(std::move(error));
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
