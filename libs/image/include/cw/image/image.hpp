// Still images: PNG, JPEG, WebP and GIF (first frame) decoded to 8-bit RGBA,
// PNG and JPEG encoded, and a triangle-filter resize.
//
// Pixels are 8-bit RGBA with straight (not premultiplied) alpha, 4 bytes a
// pixel, rows top to bottom without padding. Every function is a pure function
// of its inputs: any thread may call any of them at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cw/core/files.hpp"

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

// A progressive JPEG of more scans than this is refused: each scan is a pass
// over the whole picture, and a small file can hold thousands of empty ones.
// Real files hold about ten.
inline constexpr int kMaxJpegScans = 256;

struct ImageError {
  enum class Kind {
    Io,             // the file could not be read (`path`, `os_error` or `message`)
    UnknownFormat,  // the bytes are none of the formats read here
    TooLarge,       // a side is 0 or over kMaxSide, or more pixels than the budget (`width`, `height`)
    Corrupt,        // the codec refused the data (`message` is its text)
    Unsupported,    // a valid file of a form not read here (animated WebP…)
    InvalidInput,   // bad arguments to an encoder or the resizer
    Encode,         // the encoder failed (`message` is its text)
  };
  Kind kind = Kind::Corrupt;
  std::string format;  // "PNG", "JPEG", "WebP", "GIF", or empty
  std::string message;
  std::filesystem::path path;  // set by decode_image_file
  int os_error = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t max_pixels = 0;  // TooLarge by the caller's budget: the budget

  // One line naming the cause: "PNG: IDAT: CRC error",
  // "PNG: image is 20000 x 10 pixels; each side must be 1 to 16384",
  // "JPEG: image is 9000 x 9000 pixels, more than the 67108864 allowed here",
  // "/a/b.png: No such file or directory (os error 2)".
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const ImageError&, const ImageError&) = default;
};

template <typename T>
using Result = std::expected<T, ImageError>;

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
// refusal of the file layer (a named pipe, a link not followed) is `Io` with
// `os_error` 0 and the refusal in `message`.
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

}  // namespace cw::image
