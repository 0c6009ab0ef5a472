// Pixels of the screen.
//
// A `DibSection` is the 32-bit drawing surface the capture code reads: height
// rows of width pixels, top row first, each pixel blue, green, red and an
// unused fourth byte. `capture_screen_rect` fills one from the root window
// (XGetImage) and hands out the pixels as RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cw::platform {

struct DibSection {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes: B, G, R, x
  [[nodiscard]] std::int64_t length() const { return static_cast<std::int64_t>(pixels.size()); }
};

// A zero-filled surface of width x height, or nothing when either is not
// positive or the size does not fit memory.
std::optional<DibSection> create_dib_section(std::int32_t width, std::int32_t height);

// A screenshot: width x height pixels, rows top to bottom, R, G, B, 255.
struct ScreenImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The pixels of the DIB as RGBA with alpha 255.
ScreenImage dib_to_image(const DibSection& dib);

// The rectangle at (x, y) of the screen, or nothing when the width or height
// is not positive, the rectangle does not lie within the screen, or the
// display cannot be read.
std::optional<ScreenImage> capture_screen_rect(std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height);

}  // namespace cw::platform
