#include "backdrop_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "cw/render/color.hpp"
#include "template_plan.hpp"

namespace cw::tool {

namespace {

// How much of a glow's colour its centre takes.
constexpr double glow_strength = 0.55;

std::array<double, 3> rgb(std::string_view colour) {
  auto c = render::parse_hex_color(colour).value_or(render::Color{0, 0, 0, 1});
  return {c.r, c.g, c.b};
}

// Rounds half away from zero, as lround does, without its call per channel.
std::uint8_t byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
}

}  // namespace

image::Image backdrop_picture(const session::BuiltinTemplate& record, std::uint32_t width,
                              std::uint32_t height) {
  image::Image out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const auto base = rgb(record.background_colour);
  struct Light {
    GlowCircle circle;
    std::array<double, 3> colour;
  };
  const std::array<Light, 2> lights{
      Light{glow_circle(record.glow_1, width, height), rgb(record.glow_1.colour)},
      Light{glow_circle(record.glow_2, width, height), rgb(record.glow_2.colour)}};
  auto put = [&](std::uint8_t* p, const std::array<double, 3>& c) {
    p[0] = byte(c[0]);
    p[1] = byte(c[1]);
    p[2] = byte(c[2]);
    p[3] = 255;
  };
  // Every row starts as the background; only the span a glow reaches is
  // worked out.
  std::vector<std::uint8_t> base_row(std::size_t{width} * 4);
  for (std::uint32_t x = 0; x < width; ++x) put(base_row.data() + std::size_t{x} * 4, base);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = out.rgba.data() + out.offset(0, y);
    std::copy(base_row.begin(), base_row.end(), row);
    double from = width, to = 0;
    for (const Light& light : lights) {
      const double r = light.circle.radius, dy = y + 0.5 - light.circle.y;
      if (!(r > 0) || std::abs(dy) >= r) continue;
      const double half = std::sqrt(r * r - dy * dy);
      from = std::min(from, light.circle.x - half);
      to = std::max(to, light.circle.x + half);
    }
    const auto x0 = static_cast<std::uint32_t>(std::clamp(std::floor(from), 0.0, double(width)));
    const auto x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(to), 0.0, double(width)));
    for (std::uint32_t x = x0; x < x1; ++x) {
      std::array<double, 3> c = base;
      bool lit = false;
      for (const Light& light : lights) {
        const double r = light.circle.radius;
        if (!(r > 0)) continue;
        const double dx = x + 0.5 - light.circle.x, dy = y + 0.5 - light.circle.y;
        const double d2 = (dx * dx + dy * dy) / (r * r);
        if (d2 >= 1) continue;
        const double d = std::sqrt(d2);
        const double fall = (1 - d) * (1 - d);  // soft edge, bright core
        const double w = glow_strength * fall * (3 - 2 * fall);
        for (int k = 0; k < 3; ++k) c[k] = 1 - (1 - c[k]) * (1 - light.colour[k] * w);
        lit = true;
      }
      if (lit) put(row + std::size_t{x} * 4, c);
    }
  }
  return out;
}

image::Image solid_picture(std::string_view colour, std::uint32_t width, std::uint32_t height) {
  image::Image out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const auto c = rgb(colour);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = byte(c[0]);
    out.rgba[i + 1] = byte(c[1]);
    out.rgba[i + 2] = byte(c[2]);
    out.rgba[i + 3] = 255;
  }
  return out;
}

}  // namespace cw::tool
