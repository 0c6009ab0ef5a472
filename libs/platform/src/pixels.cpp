#include "cw/platform/pixels.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <limits>
#include <new>

#include "cw/platform/x11.hpp"

namespace cw::platform {

std::optional<DibSection> create_dib_section(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
  DibSection dib;
  dib.width = width;
  dib.height = height;
  try {
    dib.pixels.assign(static_cast<std::size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return dib;
}

ScreenImage dib_to_image(const DibSection& dib) {
  ScreenImage image;
  image.width = static_cast<std::uint32_t>(dib.width);
  image.height = static_cast<std::uint32_t>(dib.height);
  image.pixels.resize(dib.pixels.size());
  for (std::size_t i = 0; i + 3 < dib.pixels.size(); i += 4) {
    image.pixels[i] = dib.pixels[i + 2];
    image.pixels[i + 1] = dib.pixels[i + 1];
    image.pixels[i + 2] = dib.pixels[i];
    image.pixels[i + 3] = 255;
  }
  return image;
}

namespace {

// One channel of a pixel value scaled to 8 bits, by its mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  unsigned long value = (pixel & mask) >> shift;
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  unsigned long max = (1ul << bits) - 1;
  return static_cast<std::uint8_t>(value * 255 / max);
}

}  // namespace

std::optional<ScreenImage> capture_screen_rect(std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  auto connection = X11Connection::open();
  if (!connection) return std::nullopt;
  Display* d = connection->get();
  int screen = DefaultScreen(d);
  std::int64_t right = std::int64_t{x} + width;
  std::int64_t bottom = std::int64_t{y} + height;
  // The root window only hands out pixels inside the screen.
  if (x < 0 || y < 0 || right > DisplayWidth(d, screen) || bottom > DisplayHeight(d, screen))
    return std::nullopt;
  auto dib = create_dib_section(width, height);
  if (!dib) return std::nullopt;
  X11ErrorTrap trap(d);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (trap.sync() != 0 || image == nullptr) {
    if (image != nullptr) XDestroyImage(image);
    return std::nullopt;
  }
  // Copy into the DIB layout: B, G, R, x per pixel, top row first.
  for (std::int32_t row = 0; row < height; ++row) {
    std::uint8_t* out =
        dib->pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4;
    for (std::int32_t column = 0; column < width; ++column) {
      unsigned long pixel = XGetPixel(image, column, row);
      out[column * 4] = channel(pixel, image->blue_mask);
      out[column * 4 + 1] = channel(pixel, image->green_mask);
      out[column * 4 + 2] = channel(pixel, image->red_mask);
      out[column * 4 + 3] = 0;
    }
  }
  XDestroyImage(image);
  return dib_to_image(*dib);
}

}  // namespace cw::platform
