/*
 * Draws a colour setting stored as hex text and makes random colours. color_row turns the text
 * into channels for the button and, after a change, back through hex_of; random_color passes the
 * clock's time to random_color_at, which ends in hex_of too.
 */
#include "sidebar/color_row.hpp"

#include <algorithm>
#include <cmath>

#include "cw/render/color.hpp"
#include "cw/ui/color_button.hpp"
#include "fmt/format.h"

namespace cw::studio {

namespace {

unsigned byte_of(float c) {
  // Truncated, so 0.999 gives fe.
  return static_cast<unsigned>(std::clamp(std::floor(static_cast<double>(c) * 255.0), 0.0, 255.0));
}

}  // namespace

std::string hex_of(float r, float g, float b) {
  return fmt::format("#{:02x}{:02x}{:02x}", byte_of(r), byte_of(g), byte_of(b));
}

ui::Response color_row(ui::Ui& ui, std::string_view label, std::string& color) {
  ui::Rgb rgb{0, 0, 0};
  // Text that does not parse shows as black and stays stored as it is until the user changes the
  // colour.
  if (auto parsed = render::parse_hex_color(color)) rgb = {parsed->r, parsed->g, parsed->b};
  const ui::Response row = ui::labelled_color_button(ui, label, rgb);
  if (row.changed) color = hex_of(rgb[0], rgb[1], rgb[2]);
  return row;
}

std::optional<std::uint64_t> unix_nanoseconds(std::chrono::system_clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  if (ns < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ns);
}

std::string random_color_at(std::optional<std::uint64_t> nanoseconds) {
  std::uint64_t h = 14;
  if (nanoseconds) {
    const std::uint64_t x = *nanoseconds * 6364136223846793005ULL + 1442695040888963404ULL;
    h = (x >> 33) % 360;
  }
  // Adding 0.2 at the end keeps the channels between 0.2 and 0.8. Without a time the hue is 14: x
  // is 0.14, the channels are 0.8, 0.34 and 0.2, and the result is "#cc5633".
  const double c = 0.6;
  const double hue = static_cast<double>(h);
  const double x = c * (1 - std::abs(std::fmod(hue / 60, 2) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 60) {
    r = c, g = x;
  } else if (h < 120) {
    r = x, g = c;
  } else if (h < 180) {
    g = c, b = x;
  } else if (h < 240) {
    g = x, b = c;
  } else if (h < 300) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  return hex_of(static_cast<float>(r + 0.2), static_cast<float>(g + 0.2), static_cast<float>(b + 0.2));
}

std::string random_color() {
  return random_color_at(unix_nanoseconds(std::chrono::system_clock::now()));
}

}  // namespace cw::studio
