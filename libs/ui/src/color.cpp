#include "cw/ui/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace cw::ui {

Color scaled(Color c, float f) {
  auto ch = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(v) * f), 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color unmultiplied(Color c) {
  if (c.a == 0 || c.a == 255) return c;
  auto ch = [&](std::uint8_t v) {
    double x = static_cast<double>(v) * 255.0 / c.a + 0.5;
    return static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, x)));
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
