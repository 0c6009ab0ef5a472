// Still images: PNG, JPEG, WebP and GIF (first frame) decoded to 8-bit RGBA,
// PNG and JPEG encoded, and a triangle-filter resize.
//
// Pixels are 8-bit RGBA with straight (not premultiplied) alpha, 4 bytes a
// pixel, rows top to bottom without padding. Every function is a pure function
// of its inputs: any thread may call any of them at any time.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/error_head.hpp"
#include "cw/core/files.hpp"
#include "cw/core/sys_error.hpp"

namespace cw::image {

// Longest side accepted by the decoders and the resizer. A file declaring more
// is refused before any pixel memory is allocated.
inline constexpr std::uint32_t kMaxSide = 16384;

// What a decode may make: at most `max_pixels` pixels (width × height). A
// file declaring more is refused (TooLarge, `max_pixels` set) from its header,
// before any pixel memory is allocated. Callers that show outside pictures
// pass a budget of their own; the default takes every size kMaxSide allows.
struct DecodeLimits {
  std::uint64_t max_pixels = std::uint64_t{kMaxSide} * kMaxSide;
};

// The most pixels of a picture a project shows (8192 x 8192, 256 MiB of
// RGBA): the frames decode an outside picture (background, overlay, cursor)
// only within it, so a photo, cover or imported picture past it is refused
// before it is kept: kept, it would never be drawn. Pass kProjectLimits to
// a decode that checks such a picture; it reads the size from the header
// and allocates nothing for a larger one.
inline constexpr std::uint32_t kMaxProjectSide = 8192;
inline constexpr std::uint64_t kMaxProjectPixels = std::uint64_t{kMaxProjectSide} * kMaxProjectSide;
inline constexpr DecodeLimits kProjectLimits{kMaxProjectPixels};

// A progressive JPEG of more scans than this is refused: each scan is a pass
// over the whole picture, and a small file can hold thousands of empty ones.
// Real files hold about ten.
inline constexpr int kMaxJpegScans = 256;

struct ImageErrorCases {
  // The file could not be read: the file layer's error (an errno value, or
  // its refusal: a named pipe, a link not followed). "{system text} (os error
  // N)", or the refusal's text.
  struct Io {
    SysError cause;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // "not a PNG, JPEG, WebP or GIF image": the bytes are none of the formats read here.
  struct UnknownFormat {
    friend bool operator==(const UnknownFormat&, const UnknownFormat&) = default;
  };
  // A side is 0 or over kMaxSide, or more pixels than the caller's budget
  // (`max_pixels` then set): "{format}: image is W x H pixels; each side must
  // be 1 to 16384", "{format}: image is W x H pixels, more than the N allowed here".
  struct TooLarge {
    std::string format;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t max_pixels = 0;
    friend bool operator==(const TooLarge&, const TooLarge&) = default;
  };
  // The codec refused the data: "{format}: {message}" (the codec's text).
  struct Corrupt {
    std::string format;
    std::string message;
    friend bool operator==(const Corrupt&, const Corrupt&) = default;
  };
  // A valid file of a form not read here (animated WebP…): "{format}: {message}".
  struct Unsupported {
    std::string format;
    std::string message;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  // Bad arguments to an encoder or the resizer: "{format}: {message}".
  struct InvalidInput {
    std::string format;
    std::string message;
    friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
  };
  // The encoder failed: "{format}: {message}" (the encoder's text).
  struct Encode {
    std::string format;
    std::string message;
    friend bool operator==(const Encode&, const Encode&) = default;
  };

  using Case = std::variant<Io, UnknownFormat, TooLarge, Corrupt, Unsupported, InvalidInput, Encode>;
};

struct ImageError : ErrorHead<ImageErrorCases> {
  using ErrorHead::ErrorHead;
  std::filesystem::path path{};  // set by decode_image_file

  static ImageError io(SysError cause) { return Io{std::move(cause)}; }
  static ImageError unknown_format() { return UnknownFormat{}; }
  static ImageError too_large(std::string format, std::uint64_t width, std::uint64_t height,
                              std::uint64_t max_pixels = 0) {
    return TooLarge{std::move(format), width, height, max_pixels};
  }
  static ImageError corrupt(std::string format, std::string message) {
    return Corrupt{std::move(format), std::move(message)};
  }
  static ImageError unsupported(std::string format, std::string message) {
    return Unsupported{std::move(format), std::move(message)};
  }
  static ImageError invalid_input(std::string format, std::string message) {
    return InvalidInput{std::move(format), std::move(message)};
  }
  static ImageError encode(std::string format, std::string message) {
    return Encode{std::move(format), std::move(message)};
  }

  // One line naming the cause, after the path when there is one: "PNG: IDAT: CRC error",
  // "PNG: image is 20000 x 10 pixels; each side must be 1 to 16384",
  // "JPEG: image is 9000 x 9000 pixels, more than the 67108864 allowed here",
  // "/a/b.png: No such file or directory (os error 2)".
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const ImageError&, const ImageError&) = default;
};

template <typename T>
using Result = std::expected<T, ImageError>;

// The user's line for a picture refused for its size (TooLarge), with
// `what` ("the photo") as its subject: "the photo is 16384 x 16384 pixels,
// more than the 8192 x 8192 (67108864 pixels) a project can show", or for a
// side out of range "the photo is 20000 x 10 pixels; each side must be 1 to
// 16384". None for any other error.
std::optional<std::string> too_large_text(std::string_view what, const ImageError& error);

// Borrowed pixels: `rgba` holds width * height * 4 bytes.
struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  // The pixel at (x, y) starts at this byte.
  [[nodiscard]] std::size_t offset(std::uint32_t x, std::uint32_t y) const {
    return (std::size_t{y} * width + x) * 4;
  }
  [[nodiscard]] ImageView view() const { return {width, height, rgba}; }
  operator ImageView() const { return view(); }  // NOLINT: an image is a view of itself
  friend bool operator==(const Image&, const Image&) = default;
};

// Decodes PNG, JPEG, WebP or a GIF's first frame, told apart by their first
// bytes. PNG: every bit depth and colour type, 16-bit samples scaled to 8, no
// gamma applied. JPEG: grey, YCbCr, RGB and (Adobe) CMYK; a file cut short is
// an error, and so is any sign of damaged data libjpeg only warns about (a
// marker inside the scan data, a bad code, an inconsistent progression),
// compressed data too small to hold the declared size, and more than
// kMaxJpegScans scans. GIF: the first frame on a transparent canvas of the
// screen's size. Animated WebP is refused (Unsupported).
Result<Image> decode_image(std::span<const std::uint8_t> bytes, DecodeLimits limits = {});
Result<Image> decode_image(std::string_view bytes, DecodeLimits limits = {});
// Reads the file (a regular file; a link at its last component is followed
// only with Links::Follow) and decodes it. Every error carries the path; a
// failure to read, or a refusal of the file layer (a named pipe, a link not
// followed), is `Io`.
Result<Image> decode_image_file(const std::filesystem::path& path, Links links = Links::Follow,
                                DecodeLimits limits = {});

enum class PngCompression {
  Fast,     // zlib level 1, one row filter: several times quicker, a little larger
  Default,  // zlib level 6, adaptive filters
};

// An 8-bit RGBA, non-interlaced PNG holding only IHDR, IDAT and IEND.
Result<std::vector<std::uint8_t>> encode_png(ImageView image,
                                             PngCompression compression = PngCompression::Fast);

// A baseline JPEG of three components, each sampled 1 x 1 (no chroma
// subsampling), with the standard tables scaled for `quality` (1..100, clamped).
// Alpha is dropped: the colour of every pixel is written as it is.
Result<std::vector<std::uint8_t>> encode_jpeg(ImageView image, int quality);

// Scales to width x height (each 1..kMaxSide) with a separable triangle
// (linear) filter whose support widens with the reduction, on straight alpha:
// a horizontal pass, rounded to 8 bits, then a vertical one. A side that
// stays the same is copied exactly.
Result<Image> resize_triangle(ImageView image, std::uint32_t width, std::uint32_t height);
// The same passes with a three-lobe Lanczos filter (sharper; it may ring,
// values clamped to 0 … 255), for small pictures made from large ones.
Result<Image> resize_lanczos3(ImageView image, std::uint32_t width, std::uint32_t height);

// Shrinks to width x height (each 1 up to the source's side) by averaging,
// on straight alpha, the source pixels whose block falls into each target
// pixel (blocks of floor(i · W / w) to floor((i + 1) · W / w), at least one
// pixel), rounded to the nearest value. Quicker than the triangle filter
// for large reductions; an enlargement is refused (InvalidInput).
Result<Image> resize_box(ImageView image, std::uint32_t width, std::uint32_t height);

}  // namespace cw::image
