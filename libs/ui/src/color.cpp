#include "cw/ui/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace cw::ui {

Color scaled(Color c, float f) {
  auto ch = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(v) * f), 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

namespace {

// floor(v × 255 / a + 0.5) is floor((510 v + a) / 2a); the division is a
// multiply by 2^32 / 2a rounded up and a shift, exact for every v and a
// (the numerator stays below 2^17 and the reciprocal's error below 2^-32).
struct Reciprocals {
  std::array<std::uint64_t, 256> of{};
  constexpr Reciprocals() {
    for (std::uint64_t a = 1; a < 256; ++a) of[a] = (std::uint64_t{1} << 32) / (2 * a) + 1;
  }
};
constexpr Reciprocals kReciprocals;

}  // namespace

Color unmultiplied(Color c) {
  if (c.a == 0 || c.a == 255) return c;
  const std::uint64_t m = kReciprocals.of[c.a];
  auto ch = [&](std::uint8_t v) {
    const std::uint64_t x = ((510 * std::uint64_t{v} + c.a) * m) >> 32;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(x, 255));
  };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

namespace {

float linear_from_srgb(std::uint8_t v) {
  float s = static_cast<float>(v) / 255.0f;
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t srgb_from_linear(float l) {
  float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(s * 255.0f + 0.5f, 0.0f, 255.0f));
}

}  // namespace

Color mix_linear(Color off, Color on, float t) {
  // A switch at rest is at one end: no need to go through linear light.
  if (t <= 0) return off;
  if (t >= 1) return on;
  auto mix = [&](std::uint8_t a, std::uint8_t b) {
    return srgb_from_linear(linear_from_srgb(a) * (1 - t) + linear_from_srgb(b) * t);
  };
  float alpha = (off.a / 255.0f) * (1 - t) + (on.a / 255.0f) * t;
  return {mix(off.r, on.r), mix(off.g, on.g), mix(off.b, on.b),
          static_cast<std::uint8_t>(std::clamp(alpha * 255.0f + 0.5f, 0.0f, 255.0f))};
}

std::string to_hex(Color c) {
  return fmt::format("#{:08x}", c.to_u32());
}

}  // namespace cw::ui
