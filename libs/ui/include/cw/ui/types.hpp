// Geometry and colour values shared by the widgets, in the GUI's logical
// points. No GUI toolkit header appears here: only the facade (ui.hpp) talks
// to the toolkit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace cw::ui {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  static Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  static Rect from_center_size(Vec2 c, Vec2 size) {
    return {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
  }
  [[nodiscard]] float width() const { return max.x - min.x; }
  [[nodiscard]] float height() const { return max.y - min.y; }
  [[nodiscard]] Vec2 size() const { return {width(), height()}; }
  [[nodiscard]] Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  [[nodiscard]] bool contains(Vec2 p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
  [[nodiscard]] Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
            {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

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

// Mixes two premultiplied colours by t in linear light: both are decoded from
// sRGB, mixed component by component and encoded back.
Color mix_linear(Color off, Color on, float t);

// "#rrggbbaa" for messages and tests.
std::string to_hex(Color c);

}  // namespace cw::ui
