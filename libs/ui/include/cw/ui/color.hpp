// The GUI's colours. No GUI toolkit header appears here: only the facade's
// sources talk to the toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace cw::ui {

// The GUI's colour: red, green, blue and alpha bytes with the colour channels
// premultiplied by alpha. Palettes and bitmaps are held this way; the facade
// converts to the toolkit's straight colours in one place.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  // From the hexadecimal of the four stored bytes, 0xRRGGBBAA.
  static constexpr Color from_rgba_hex(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  }
  // The four bytes as one value, red in the high byte.
  [[nodiscard]] constexpr std::uint32_t to_u32() const {
    return std::uint32_t{r} << 24 | std::uint32_t{g} << 16 | std::uint32_t{b} << 8 | a;
  }
  friend bool operator==(Color, Color) = default;
};

inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kTransparent{0, 0, 0, 0};

// The colour with straight (not premultiplied) channels: each channel becomes
// min(255, channel × 255 / alpha + 0.5), fraction dropped, unless alpha is 0 or 255.
Color unmultiplied(Color c);

// Every channel, alpha too, times `f`, rounded and held to 0 … 255 (a
// premultiplied colour faded or darkened).
Color scaled(Color c, float f);

// Mixes two premultiplied colours by t in linear light: both are decoded from
// sRGB, mixed component by component and encoded back.
Color mix_linear(Color off, Color on, float t);

// "#rrggbbaa" for messages and tests.
std::string to_hex(Color c);

}  // namespace cw::ui
